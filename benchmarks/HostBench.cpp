// Benchmarks through a VST3 host (JUCE's VST3 hosting, as in the host tests):
// creating instances, their resident memory, addressing a parameter as a
// script does, and the idle CPU of a loaded instance; each beside the
// framework floors built as plug-ins.
//
//   KnobcellarHostBench                  runs everything and prints the table
//   KnobcellarHostBench --memory BUNDLE  (child) resident memory of 1 and 10 instances
//   KnobcellarHostBench --idle BUNDLE    (child) CPU of one instance, idle and moving

#include "BenchSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Runs in two roles. Without arguments it times creation and addressing in its own process, and
// starts copies of itself to measure memory and idle CPU, because resident size and process CPU
// time belong to a whole process. A child measures one bundle and prints a "result" line, which
// the parent parses back into samples. The index of a bundle in bundleVariants identifies it in
// the samples, medians and ratios, and the ratios that have a goal travel in a map that is read
// after the benchmarks have filled it.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant", "-Wunused-parameter")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <map>

#include <dlfcn.h>

using namespace knobcellar::bench;
namespace Vst = Steinberg::Vst;

namespace
{

// Leaves through std::exit, so the destructors of the callers' locals do not run. In a child this
// means that no result line is printed, and the parent's resultOf then fails in turn.
[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "error: %s\n", message.toRawUTF8());
    std::exit (1);
}

struct BundleVariant
{
    const char* label;
    const char* path;
    // Chooses only the wording of a row label in benchmarkIdle. Whether a parameter really moves
    // is decided in IdleRun from the controller's parameter count.
    bool hasParameters;
};

// Knobcellar first, then the floors; (d) is what the targets compare against.
const std::vector<BundleVariant> bundleVariants {
    { "Knobcellar (shipped name file)",                 KNOBCELLAR_BUNDLE,                  true },
    { "(c) floor: value-tree state, no parameters",     KNOBCELLAR_FLOOR_STATE_BUNDLE,      false },
    { "(d) floor: 2,048 default-named params in state", KNOBCELLAR_FLOOR_STATE_BANK_BUNDLE, true },
    { "(e) floor: 2,048 params by addParameter",        KNOBCELLAR_FLOOR_BANK_BUNDLE,       true },
};
// Positions in bundleVariants, to be kept in step with its order. The benchmarks also use the
// plain indices 1 for (c) and 3 for (e), so moving an entry would mislabel ratios without any
// error.
constexpr size_t knobcellarVariant = 0, stateBankVariant = 2;

/** A plug-in bundle as JUCE's VST3 hosting opens it. */
class HostedBundle
{
public:
    explicit HostedBundle (const juce::File& bundleToOpen) : bundle (bundleToOpen)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
            fail ("no VST3 plug-in in " + bundle.getFullPathName() + " (build it first)");

        // Only the first plug-in type in the bundle is used; createInstance makes its instances
        // from this description.
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);

        // A failed creation ends the program here, so callers can use the returned pointer without
        // a null check.
        if (instance == nullptr)
            fail ("cannot create " + description.name + ": " + error);

        return instance;
    }

    // Public because ConnectedEditController needs the bundle's path to find the module's binary.
    const juce::File bundle;

private:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

/** An edit controller connected to a hosted instance, for calling it as a
    host calls it on a script's behalf. JUCE's VST3 component does not answer
    for IEditController (its controller is a class of its own) and the hosted
    instance keeps its controller private, so this makes one more controller of
    the class the component names, from the module's own factory, and connects
    it to the instance's component, as a host connects its controller. */
class ConnectedEditController
{
public:
    ConnectedEditController (juce::AudioPluginInstance& instance, const juce::File& bundle)
    {
        // The visitor is how JUCE hands out the VST3 interface behind an instance. If the instance
        // is not a VST3 client the callback is not made, found stays null and the check below ends
        // the program.
        struct : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
            Vst::IComponent* found = nullptr;
        } visitor;

        instance.getExtensions (visitor);
        // Borrowed: no reference is added here and none is released in the destructor, so the
        // hosted instance must outlive this object.
        component = visitor.found;

        Steinberg::TUID controllerClass {};

        // The component names the class of its matching controller, and the factory needs that ID
        // below.
        if (component == nullptr || component->getControllerClassId (controllerClass) != Steinberg::kResultTrue)
            fail ("the instance has no VST3 component or controller class");

        auto* factory = moduleFactory (bundle);

        // The order matters, and the first failure stops the chain: the controller must exist
        // before it is initialised, and both connection points must be in hand before they are
        // connected. The connection is made from the controller's side, and the destructor undoes
        // that same side.
        if (factory == nullptr
            || factory->createInstance (controllerClass, Vst::IEditController_iid, (void**) &controller) != Steinberg::kResultOk
            || controller->initialize (nullptr) != Steinberg::kResultOk
            || component->queryInterface (Vst::IConnectionPoint_iid, (void**) &componentConnection) != Steinberg::kResultOk
            || controller->queryInterface (Vst::IConnectionPoint_iid, (void**) &controllerConnection) != Steinberg::kResultOk
            || controllerConnection->connect (componentConnection) != Steinberg::kResultOk)
            fail ("cannot connect an edit controller to " + bundle.getFullPathName());

        // The factory was needed only to make the controller, so the reference obtained from
        // moduleFactory is given back here.
        if (factory != nullptr)
            factory->release();
    }

    ~ConnectedEditController()
    {
        // Teardown runs backwards: disconnect while both connection points are still held, release
        // them, and terminate the controller before giving up its last reference here. The
        // component must still be alive at this point.
        controllerConnection->disconnect (componentConnection);
        controllerConnection->release();
        componentConnection->release();
        controller->terminate();
        controller->release();
    }

    Vst::IEditController& get() const { return *controller; }

    /** The VST3 ID of the parameter at `index`. */
    Vst::ParamID idOf (int index) const
    {
        // An index is only a position in the controller's list, while the setters and getters take
        // the ID. Callers look the ID up once, before they set values repeatedly.
        Vst::ParameterInfo info {};
        controller->getParameterInfo (index, info);
        return info.id;
    }

private:
    /** The factory of the module that the host has already loaded from `bundle`. */
    static Steinberg::IPluginFactory* moduleFactory (const juce::File& bundle)
    {
        // The folder that the VST3 bundle layout sets aside for 64-bit x86 Linux binaries, so this
        // works on that platform alone.
        const auto modules = bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");

        if (modules.isEmpty())
            return nullptr;

        // RTLD_NOLOAD yields a handle only if the module is already in the process. The controller
        // therefore comes from the same loaded module as the instance, and a module that the host
        // has not loaded gives null instead of being loaded afresh.
        auto* handle = dlopen (modules[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

        if (handle == nullptr)
            return nullptr;

        using GetFactory = Steinberg::IPluginFactory* (*)();
        // GetPluginFactory is the entry point that a VST3 module exports by that name. If the
        // symbol is absent the result is null, which the constructor reports as a failure.
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        auto* factory = getFactory != nullptr ? getFactory() : nullptr;
        dlclose (handle); // the host's own reference keeps the module loaded
        return factory;
    }

    Vst::IComponent* component = nullptr;
    // This and the two connection points are owned references, each released once in the
    // destructor, unlike the borrowed component above.
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
};

juce::File thisProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

/** Starts this program as a child with `mode` and `bundle`. */
std::unique_ptr<juce::ChildProcess> startChild (const char* mode, const char* bundle)
{
    auto child = std::make_unique<juce::ChildProcess>();

    // Only standard output is captured, so a child has to deliver its figures there and not on the
    // error stream.
    if (! child->start (juce::StringArray { thisProgram().getFullPathName(), mode, bundle }, juce::ChildProcess::wantStdOut))
        fail ("cannot start " + thisProgram().getFullPathName());

    return child;
}

/** The numbers on the child's last line "result x y ...". */
std::vector<double> resultOf (juce::ChildProcess& child)
{
    // Blocks until the child has closed its output, so this is where the parent waits for the run
    // to finish.
    const auto output = child.readAllProcessOutput();
    const auto lines = juce::StringArray::fromLines (output.trim());
    // Looking only at the last line lets a plug-in or library print other text earlier. The trim
    // above removes the final line break, which would otherwise leave an empty last line.
    const auto last = lines.isEmpty() ? juce::String() : lines[lines.size() - 1];

    if (! last.startsWith ("result "))
        fail ("a child run failed:\n" + output);

    // "result 1.5 2.5" becomes { 1.5, 2.5 }. The count is not checked here; callers read with
    // at(), so a short line throws instead of reading past the end.
    std::vector<double> numbers;

    for (const auto& token : juce::StringArray::fromTokens (last.fromFirstOccurrenceOf ("result ", false, false), false))
        numbers.push_back (token.getDoubleValue());

    return numbers;
}

//==============================================================================
// Child runs

/** Resident memory with 1 and then 10 instances of `bundle`. */
int runMemoryChild (const char* bundlePath)
{
    HostedBundle bundle { juce::File (bundlePath) };
    // Declared after the bundle so that the instances are destroyed before the format object that
    // made them.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    const auto residentNow = []
    {
        // Hands freed heap pages back first, so that temporary allocations made while loading are
        // not counted as memory the instances hold.
        malloc_trim (0);
        return procStatusBytes ("VmRSS");
    };

    instances.push_back (bundle.createInstance());
    const auto withOne = residentNow();

    // The first instance stays alive, so the second reading differs from the first by nine further
    // instances. What the host and the module take once is in both readings and cancels out.
    while (instances.size() < 10)
        instances.push_back (bundle.createInstance());

    const auto withTen = residentNow();
    // Bytes, in the order that benchmarkMemory reads them. This has to be the last line on
    // standard output, because resultOf looks nowhere else.
    std::printf ("result %.0f %.0f\n", withOne, withTen);
    return 0;
}

/** CPU of the process with one instance: over a window while nothing happens,
    then over one while one parameter changes 30 times a second through the
    edit controller. The message loop sleeps until its next timer or message,
    so the host itself costs next to nothing. */
class IdleRun final : private juce::Timer
{
public:
    // One child thus runs for about 3 + 10 + 10 = 23 seconds. The heading in benchmarkIdle is
    // built from the same constants.
    static constexpr int settleMs = 3000, windowMs = 10000;

    explicit IdleRun (const char* bundlePath)
        : bundle (juce::File (bundlePath)),
          instance (bundle.createInstance()),
          controller (std::make_unique<ConnectedEditController> (*instance, bundle.bundle)),
          parameterCount (controller->get().getParameterCount())
    {
        // A floor without a bank has only the wrapper's bypass: nothing to move.
        if (parameterCount > 6)
            movingId = controller->idOf (6);

        // Nothing is measured until the message loop runs. The delayed callbacks hold a plain
        // pointer to this object, so it must live until the loop has stopped, as it does in
        // runIdleChild.
        juce::Timer::callAfterDelay (settleMs, [this] { startIdleWindow(); });
    }

    ~IdleRun() override
    {
        // The timer goes first because its callback uses the controller, and the controller goes
        // before the instance because it holds that instance's component without owning it.
        stopTimer();
        controller.reset();
        instance.reset();
    }

    double idleCpu = 0, movingCpu = 0;

private:
    void startIdleWindow()
    {
        windowStart (idleStart);
        juce::Timer::callAfterDelay (windowMs, [this]
        {
            // The idle figure is read before the timer starts, so the cost of the ticks falls
            // entirely into the second window.
            idleCpu = windowEnd (idleStart);
            windowStart (movingStart);
            // Started for every bundle, even one with nothing to move, so that the cost of the
            // ticks themselves is in each variant's second figure.
            startTimerHz (30);
            juce::Timer::callAfterDelay (windowMs, [this]
            {
                stopTimer();
                movingCpu = windowEnd (movingStart);
                // Ends the loop that runIdleChild is waiting in, once both figures are set.
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        });
    }

    struct Window
    {
        double cpu = 0;
        std::chrono::steady_clock::time_point wall;
    };

    static void windowStart (Window& w)
    {
        // Counts all threads of the process, since a plug-in or the framework may do its idle work
        // away from the message thread.
        w.cpu = processCpuSeconds();
        w.wall = std::chrono::steady_clock::now();
    }

    /** CPU per wall-clock second over the window, in percent of one core. */
    static double windowEnd (const Window& w)
    {
        // Divides by the measured time, not by windowMs, because a delayed callback can arrive
        // late. For example, 0.05 CPU seconds over 10 seconds give 0.5 %; several busy threads
        // could exceed 100 %.
        return 100.0 * (processCpuSeconds() - w.cpu) / secondsSince (w.wall);
    }

    void timerCallback() override
    {
        // The counter steps through 0.01, 0.02 up to 0.99, then 0.00 and round again, so each tick
        // sends a value that differs from the one before. A ten-second window holds about 300 of
        // them.
        if (parameterCount > 6)
            controller->get().setParamNormalized (movingId, (++moves % 100) / 100.0);
    }

    // The order of these members matters: the instance is made from the bundle, the controller
    // from both, and the parameter count from the controller.
    HostedBundle bundle;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<ConnectedEditController> controller;
    const int parameterCount;
    Vst::ParamID movingId = 0;
    int moves = 0;
    Window idleStart, movingStart;
};

int runIdleChild (const char* bundlePath)
{
    // The figures are copied out so that the run, with its plug-in, is torn down before the result
    // is printed and cannot print anything after it.
    double idle = 0, moving = 0;

    {
        IdleRun run (bundlePath);
        juce::MessageManager::getInstance()->runDispatchLoop();
        idle = run.idleCpu;
        moving = run.movingCpu;
    }

    std::printf ("result %.4f %.4f\n", idle, moving);
    return 0;
}

//==============================================================================
// The main run

void benchmarkCreation()
{
    std::vector<std::unique_ptr<HostedBundle>> bundles;
    // Declared after the bundles, so the instances are destroyed first.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> keptAlive;

    for (const auto& v : bundleVariants)
    {
        bundles.push_back (std::make_unique<HostedBundle> (juce::File (v.path)));
        keptAlive.push_back (bundles.back()->createInstance()); // keeps the module loaded
    }

    const auto measure = [&] (size_t v)
    {
        // The reset is inside the timed work, so a sample covers destruction as well as creation.
        // Only this thread's CPU time counts, not what other threads do meanwhile.
        return timeOnce ([&] { bundles[v]->createInstance().reset(); });
    };

    interleave (bundles.size(), 2, measure); // warm-up
    const auto samples = interleave (bundles.size(), 30, measure);

    printHeading ("3. Creating and destroying an instance through the VST3 host (thread CPU ms; 30 interleaved rounds)");
    std::vector<Figures> f;

    for (size_t v = 0; v < bundles.size(); ++v)
    {
        f.push_back (summarise (samples[v]));
        printRow (bundleVariants[v].label, f.back(), 1e3, "ms");
    }

    // Medians are compared so that a single slow round does not move the ratio.
    printRatio ("Knobcellar / (d)", f[knobcellarVariant].median / f[stateBankVariant].median);
    printRatio ("Knobcellar / (c)", f[knobcellarVariant].median / f[1].median);
    printRatio ("Knobcellar / (e)", f[knobcellarVariant].median / f[3].median);
}

void benchmarkMemory (std::map<std::string, double>& targets)
{
    constexpr int rounds = 3;
    // The lambda fills these on the side, because interleave keeps only the one number it returns.
    std::vector<std::vector<double>> withOne (bundleVariants.size()), withTen (bundleVariants.size());
    const auto perInstance = interleave (bundleVariants.size(), rounds, [&] (size_t v)
    {
        // Each sample gets a new process, so memory left behind by one variant cannot colour the
        // next. resultOf waits for the child, so these runs follow one another.
        auto child = startChild ("--memory", bundleVariants[v].path);
        const auto r = resultOf (*child);
        withOne[v].push_back (r.at (0));
        withTen[v].push_back (r.at (1));
        // Nine instances lie between the readings: 60 MiB with one and 150 MiB with ten give 90 /
        // 9 = 10 MiB each.
        return (r.at (1) - r.at (0)) / 9.0;
    });

    printHeading ("3. Resident memory of a host process with 1 and 10 instances, one child process each (MiB; "
                  + std::to_string (rounds) + " interleaved rounds)");
    std::vector<Figures> f;
    const auto mib = 1.0 / (1 << 20);

    for (size_t v = 0; v < bundleVariants.size(); ++v)
    {
        printRow (std::string (bundleVariants[v].label) + ", 1 instance", summarise (withOne[v]), mib, "MiB");
        printRow (std::string (bundleVariants[v].label) + ", 10 instances", summarise (withTen[v]), mib, "MiB");
        f.push_back (summarise (perInstance[v]));
        printRow (std::string (bundleVariants[v].label) + ", per instance", f.back(), mib, "MiB");
    }

    printRatio ("Knobcellar / (d), per instance", f[knobcellarVariant].median / f[stateBankVariant].median);
    printRatio ("(d) / (e), per instance: the value-tree state's share", f[stateBankVariant].median / f[3].median);
    printRatio ("(c) / (d), per instance: all but the bank", f[1].median / f[stateBankVariant].median);
    targets["memory_per_instance"] = f[knobcellarVariant].median / f[stateBankVariant].median;
}

void benchmarkAddressing()
{
    HostedBundle knobcellar { juce::File (bundleVariants[knobcellarVariant].path) };
    HostedBundle stateBank { juce::File (bundleVariants[stateBankVariant].path) };
    auto knobcellarInstance = knobcellar.createInstance();
    auto stateBankInstance = stateBank.createInstance();
    // The controllers come after the instances so that they are destroyed first, while the
    // components they borrow still exist.
    ConnectedEditController knobcellarController (*knobcellarInstance, knobcellar.bundle);
    ConnectedEditController stateBankController (*stateBankInstance, stateBank.bundle);

    // The same ID, name and range as makeDefaultParameter (7) gives, but belonging to no
    // processor, so this variant times the parameter object on its own.
    juce::AudioParameterFloat parameterObject (juce::ParameterID { "param6", 0 }, "Parameter 7",
                                               juce::NormalisableRange<float> (0.0f, 1.0f, 0.000001f), 0.0f);
    juce::AudioProcessorParameter& parameter = parameterObject; // setValue and getValue are public here
    std::atomic<float> plainValue { 0.0f };
    // Volatile, so the compiler must carry out each addition and cannot drop the loops as having
    // no effect. All four variants pay for it alike.
    volatile double sink = 0;

    constexpr int callsPerSample = 20000;
    const auto viaController = [&sink] (ConnectedEditController& c)
    {
        auto& controller = c.get();
        // Looked up once per batch, so its cost is spread over 20,000 calls.
        const auto id = c.idOf (6);

        for (int i = 0; i < callsPerSample; ++i)
        {
            // Alternates 0.75 and 0.25, so that each call really changes the value and no shortcut
            // for an unchanged one can apply.
            controller.setParamNormalized (id, (i & 1) != 0 ? 0.25 : 0.75);
            sink = sink + controller.getParamNormalized (id);
        }
    };

    const std::vector<std::pair<const char*, std::function<void()>>> variants {
        { "Knobcellar: IEditController set + get",     [&] { viaController (knobcellarController); } },
        { "(d) floor: IEditController set + get",      [&] { viaController (stateBankController); } },
        { "juce::AudioParameterFloat setValue + getValue", [&]
          {
              for (int i = 0; i < callsPerSample; ++i)
              {
                  parameter.setValue ((i & 1) != 0 ? 0.25f : 0.75f);
                  sink = sink + parameter.getValue();
              }
          } },
        { "std::atomic<float> store + load", [&]
          {
              for (int i = 0; i < callsPerSample; ++i)
              {
                  plainValue.store ((i & 1) != 0 ? 0.25f : 0.75f);
                  sink = sink + plainValue.load();
              }
          } },
    };

    // A single call is too short to time by itself, so a whole batch is timed and divided: 0.002 s
    // for 20,000 calls is 1e-7 s, printed as 100 ns.
    const auto measure = [&] (size_t v) { return timeOnce (variants[v].second) / callsPerSample; };
    interleave (variants.size(), 2, measure); // warm-up
    const auto samples = interleave (variants.size(), 30, measure);

    printHeading ("4. Setting then reading one parameter, per call (thread CPU ns; 30 interleaved rounds of "
                  + std::to_string (callsPerSample) + " calls)");
    std::vector<Figures> f;

    for (size_t v = 0; v < variants.size(); ++v)
    {
        f.push_back (summarise (samples[v]));
        printRow (variants[v].first, f.back(), 1e9, "ns");
    }

    printRatio ("Knobcellar controller / (d) controller", f[0].median / f[1].median);
    printRatio ("Knobcellar controller / setValue + getValue", f[0].median / f[2].median);
    printRatio ("Knobcellar controller / atomic", f[0].median / f[3].median);
}

void benchmarkIdle (std::map<std::string, double>& targets)
{
    // The variants of a round run side by side, each in its own process: CPU
    // time is counted per process, and this keeps the run short.
    constexpr int rounds = 3;
    std::vector<std::vector<double>> idle (bundleVariants.size()), moving (bundleVariants.size());

    for (int round = 0; round < rounds; ++round)
    {
        // All children of a round are started before the first one is read. Reading blocks on each
        // in turn while the rest carry on, so a round lasts roughly as long as one child.
        std::vector<std::unique_ptr<juce::ChildProcess>> children;

        for (const auto& v : bundleVariants)
            children.push_back (startChild ("--idle", v.path));

        for (size_t v = 0; v < children.size(); ++v)
        {
            const auto r = resultOf (*children[v]);
            idle[v].push_back (r.at (0));
            moving[v].push_back (r.at (1));
        }
    }

    printHeading ("5. CPU of the process with one instance, " + std::to_string (IdleRun::windowMs / 1000)
                  + " s windows after " + std::to_string (IdleRun::settleMs / 1000) + " s settling (% of one core; "
                  + std::to_string (rounds) + " rounds)");
    std::vector<Figures> fIdle, fMoving;

    for (size_t v = 0; v < bundleVariants.size(); ++v)
    {
        fIdle.push_back (summarise (idle[v]));
        printRow (std::string (bundleVariants[v].label) + ", idle", fIdle.back(), 1.0, "%");
    }

    for (size_t v = 0; v < bundleVariants.size(); ++v)
    {
        fMoving.push_back (summarise (moving[v]));
        printRow (std::string (bundleVariants[v].label)
                      + (bundleVariants[v].hasParameters ? ", 30 changes/s" : ", 30 timer ticks/s, nothing to move"),
                  fMoving.back(), 1.0, "%");
    }

    const auto idleRatio = fIdle[knobcellarVariant].median / fIdle[stateBankVariant].median;
    const auto movingRatio = fMoving[knobcellarVariant].median / fMoving[stateBankVariant].median;
    printRatio ("Knobcellar / (d), idle", idleRatio);
    printRatio ("Knobcellar / (d), 30 changes/s", movingRatio);
    printRatio ("(d) 30 changes/s / (d) idle", fMoving[stateBankVariant].median / fIdle[stateBankVariant].median);
    printRatio ("(e) 30 changes/s / (e) idle", fMoving[3].median / fIdle[3].median);
    targets["idle_cpu"] = std::max (idleRatio, movingRatio); // the worse of the two
}

int runAll()
{
    std::map<std::string, double> targets;
    benchmarkCreation();
    benchmarkMemory (targets);
    benchmarkAddressing();
    benchmarkIdle (targets);

    std::printf ("\n");
    // The goal is only printed beside the ratio; missing it does not change the exit code. at()
    // relies on the benchmarks above having stored both keys.
    printTarget ("memory_per_instance", targets.at ("memory_per_instance"), 1.2);
    printTarget ("idle_cpu", targets.at ("idle_cpu"), 1.2);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager, which the hosting, the timers and the dispatch loop need. It
    // is declared first so that it outlasts everything the runs create.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc == 3 && juce::String (argv[1]) == "--memory")
        return runMemoryChild (argv[2]);

    if (argc == 3 && juce::String (argv[1]) == "--idle")
        return runIdleChild (argv[2]);

    if (argc != 1)
        fail ("usage: KnobcellarHostBench [--memory BUNDLE | --idle BUNDLE]");

    return runAll();
}
