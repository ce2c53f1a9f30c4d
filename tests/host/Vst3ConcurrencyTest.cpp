// The plug-in as a host and its scripts use it, all at once: the audio thread
// runs the processing callback, two script threads set every parameter, one
// reads them back, and the message thread opens and closes the editor and
// creates and destroys a second instance.

#include "HostedNames.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace Vst3ConcurrencyTest
{

namespace test = knobcellar::test;
using test::Vst3BundleCopy;

namespace
{

constexpr double runSeconds = 3.0;
constexpr double maxRunSeconds = 60.0;

// Writers give parameter index p only values whose millionths are p modulo
// 2,048, so a value read back shows that it was written, and to which
// parameter. 0 is the default.
float valueFor (int parameterIndex, int round)
{
    const auto millionths = parameterIndex + test::bankSize * (round % (1000000 / test::bankSize));
    return (float) millionths / 1000000.0f;
}

bool wasWritten (int parameterIndex, float value)
{
    const auto millionths = std::lround ((double) value * 1000000.0);
    return millionths == 0 || (millionths % test::bankSize == parameterIndex && millionths <= 1000000);
}

struct Outcome
{
    std::atomic<int> strangeValues { 0 }, firstStrangeParameter { -1 };
    std::atomic<float> firstStrangeValue { 0.0f };
    std::atomic<juce::int64> blocks { 0 }, writes { 0 }, reads { 0 };

    void check (int index, float value)
    {
        if (! wasWritten (index, value) && strangeValues++ == 0)
        {
            firstStrangeParameter = index;
            firstStrangeValue = value;
        }
    }
};

// A host keeps X errors from ending the process, as JUCE does only in its
// own applications: on a bare X server (no window manager) JUCE asks for
// window-manager atoms that do not exist.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The hosted parameters keep the values the host last set; restoring a saved
// state (which sets no parameter) makes JUCE's wrapper read every value back
// from the plug-in.
void refreshFromPlugin (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

} // namespace

TEST (Vst3Concurrency, AudioScriptsEditorAndASecondInstanceAtOnce)
{
    Vst3BundleCopy copy;
    auto instance = copy.load();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), test::bankSize);

    instance->prepareToPlay (48000.0, 512);

    const bool withEditor = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

    if (withEditor)
        ignoreXErrors();
    else
        std::printf ("[   INFO   ] no DISPLAY: the editor is not opened in this run\n");

    Outcome outcome;
    std::atomic<bool> stop { false };
    std::atomic<int> threadsRunning { 4 };
    std::vector<std::thread> threads;

    threads.emplace_back ([&]
    {
        juce::AudioBuffer<float> buffer (0, 512);
        juce::MidiBuffer midi;

        while (! stop)
        {
            instance->processBlock (buffer, midi);
            ++outcome.blocks;
        }

        --threadsRunning;
    });

    for (int writer = 0; writer < 2; ++writer)
        threads.emplace_back ([&, writer]
        {
            for (int round = writer; ! stop; round += 2)
                for (int p = 0; p < test::bankSize && ! stop; ++p)
                {
                    parameters.getUnchecked (p)->setValue (valueFor (p, round));
                    ++outcome.writes;
                }

            --threadsRunning;
        });

    threads.emplace_back ([&]
    {
        while (! stop)
            for (int p = 0; p < test::bankSize && ! stop; ++p)
            {
                auto* parameter = parameters.getUnchecked (p);
                const auto value = parameter->getValue();
                outcome.check (p, value);

                if (p % 256 == 0)
                    (void) parameter->getText (value, 1024);

                ++outcome.reads;
            }

        --threadsRunning;
    });

    int editorsOpened = 0, secondInstances = 0;
    // At least runSeconds; a slow (sanitized) build goes on until the reader has
    // been over the whole bank, within a bound.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto hasRunEnough = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        return elapsed >= maxRunSeconds * 1000.0
            || (elapsed >= runSeconds * 1000.0 && outcome.reads > test::bankSize);
    };

    while (! hasRunEnough())
    {
        if (withEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

            if (editor == nullptr)
            {
                ADD_FAILURE() << "the hosted instance gave no editor";
                break;
            }

            editor->addToDesktop (0);
            editor->setVisible (true);
            pumpMessages (50);
            editor->removeFromDesktop();
            editor.reset();
            ++editorsOpened;
        }

        {
            auto second = copy.load();

            if (second == nullptr)
            {
                ADD_FAILURE() << "no second instance";
                break;
            }

            EXPECT_EQ (second->getParameters()[test::bankSize - 1]->getName (1024), "Parameter 2048");
            EXPECT_EQ (second->getParameters()[0]->getValue(), 0.0f) << "a new instance starts at the defaults";
            ++secondInstances;
        }

        // A host restoring a state makes the wrapper take every value back
        // from the plug-in itself, rounded as the plug-in keeps it.
        refreshFromPlugin (*instance);
        pumpMessages (10);
    }

    stop = true;

    // Reading a value's text waits for the message thread: keep it running.
    while (threadsRunning > 0)
        pumpMessages (5);

    for (auto& thread : threads)
        thread.join();

    instance->releaseResources();
    pumpMessages (50);
    refreshFromPlugin (*instance);

    for (int p = 0; p < test::bankSize; ++p)
        outcome.check (p, parameters.getUnchecked (p)->getValue());

    std::printf ("[   INFO   ] %.0f s: %lld blocks, %lld writes, %lld reads, %d editors, %d second instances\n",
                 (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0,
                 (long long) outcome.blocks, (long long) outcome.writes, (long long) outcome.reads,
                 editorsOpened, secondInstances);

    EXPECT_EQ (outcome.strangeValues, 0) << "parameter index " << outcome.firstStrangeParameter
                                         << " read " << outcome.firstStrangeValue << ", which no one wrote";
    EXPECT_GT (outcome.blocks, 0);
    EXPECT_GT (outcome.reads, test::bankSize);
    EXPECT_GT (secondInstances, 0);
    EXPECT_TRUE (! withEditor || editorsOpened > 0);
}

} // namespace Vst3ConcurrencyTest
