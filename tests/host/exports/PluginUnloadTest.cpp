// Loads the built VST3 library the way a host that unloads plug-ins does:
// dlopen, ModuleEntry, the factory, an instance created and destroyed,
// ModuleExit, dlclose; and checks that the library leaves the process each
// time and that repeating it does not make the process grow.
//
// Only the VST3 SDK's interface headers, no JUCE: nothing in this process
// but the plug-in itself holds JUCE's code or its static state.

#include "Sanitized.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using namespace Steinberg;

// The environment variable wins over the path compiled in, and an empty one counts as unset. If
// the path cannot be resolved, for instance because the library is not there, it is returned as
// built, and dlopen then reports the reason.
std::string builtLibrary()
{
    const char* fromEnvironment = std::getenv ("KNOBCELLAR_VST3");
    const std::string bundle = fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment
                                                                                   : KNOBCELLAR_VST3_BUNDLE;
    const std::string library = bundle + "/Contents/x86_64-linux/Knobcellar.so";
    char resolved[PATH_MAX];
    // /proc/self/maps shows the resolved path.
    return realpath (library.c_str(), resolved) != nullptr ? std::string (resolved) : library;
}

// Reads to the end of the stream instead of asking for a size first, because files under /proc
// report a size of 0. A file that cannot be opened gives an empty string.
std::string readFile (const char* path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searches the whole text for the path, so a single segment still mapped is enough to answer yes.
bool isMapped (const std::string& library)
{
    return readFile ("/proc/self/maps").find (library) != std::string::npos;
}

// The kernel writes one line for each mapping, so line breaks are counted.
size_t countMappings()
{
    const auto maps = readFile ("/proc/self/maps");
    return (size_t) std::count (maps.begin(), maps.end(), '\n');
}

// Each thread of the process has an entry named by its number in this folder; "." and ".." are
// left out by their first character. The result is 0 if the folder cannot be opened.
int countThreads()
{
    int threads = 0;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (tasks))
            threads += entry->d_name[0] != '.' ? 1 : 0;
        closedir (tasks);
    }
    return threads;
}

// Takes the number from the line that starts with "VmRSS:". strtol starts after those six
// characters, skips the blanks and stops at the unit, so "VmRSS: 5120 kB" gives 5120. Without such
// a line the result is -1.
long residentKiB()
{
    std::istringstream status (readFile ("/proc/self/status"));
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);
    return -1;
}

// Holds the one reference that a factory call or queryInterface hands over, and gives it back at
// the end of the scope. The pointer starts as null, so a call that failed leaves nothing to
// release. Do not copy a filled one: both copies would release the same reference.
template <typename Interface>
struct Released
{
    ~Released() { if (object != nullptr) object->release(); }
    Interface* object = nullptr;
};

// One host session: returns what went wrong, or an empty string.
std::string loadUseAndUnload (const std::string& library)
{
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of
    // a session. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return std::string ("dlopen failed: ") + dlerror();

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*)();
    const auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

    std::string problem;
    // After either failure the session is skipped, ModuleExit with it, and control goes straight
    // to dlclose. ModuleExit is paired with a ModuleEntry that succeeded.
    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        problem = "an entry point is missing";
    else if (! moduleEntry (handle))
        problem = "ModuleEntry failed";

    if (problem.empty())
    {
        {
            // The block around these objects ends before moduleExit() is called, so their
            // references are gone while the module is still initialised. They are released in
            // reverse order of declaration: component, then factory.
            Released<IPluginFactory> factory { getFactory() };
            PClassInfo info {};
            bool found = false;

            // The loop stops as soon as a class matches, so info still describes that class when
            // createInstance uses its ID. A null factory leaves found false, and the branches that
            // would dereference it are not reached.
            for (int32 index = 0; ! found && factory.object != nullptr && index < factory.object->countClasses(); ++index)
                if (factory.object->getClassInfo (index, &info) == kResultOk
                    && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    found = true;

            Released<Vst::IComponent> component;
            if (! found)
                problem = "the factory offers no audio module class";
            else if (factory.object->createInstance (info.cid, INLINE_UID_OF (Vst::IComponent),
                                                     reinterpret_cast<void**> (&component.object)) != kResultOk
                     || component.object == nullptr)
                problem = "the factory made no component";
            else if (component.object->initialize (nullptr) != kResultOk)
                problem = "the component did not initialise";
            else
            {
                // The controller too, connected to the component, as hosts do.
                TUID controllerId {};
                // Declared inside this branch, the connection points are released first and the
                // controller next, all before the component.
                Released<Vst::IEditController> controller;
                Released<Vst::IConnectionPoint> componentPoint, controllerPoint;

                if (component.object->getControllerClassId (controllerId) != kResultOk
                    || factory.object->createInstance (controllerId, INLINE_UID_OF (Vst::IEditController),
                                                       reinterpret_cast<void**> (&controller.object)) != kResultOk
                    || controller.object == nullptr)
                    problem = "the factory made no controller";
                else if (controller.object->initialize (nullptr) != kResultOk)
                    problem = "the controller did not initialise";
                else
                {
                    // The results are not looked at; the pointers, null from the start, tell
                    // whether the interface was given.
                    component.object->queryInterface (INLINE_UID_OF (Vst::IConnectionPoint),
                                                      reinterpret_cast<void**> (&componentPoint.object));
                    controller.object->queryInterface (INLINE_UID_OF (Vst::IConnectionPoint),
                                                       reinterpret_cast<void**> (&controllerPoint.object));
                    if (componentPoint.object == nullptr || controllerPoint.object == nullptr)
                    {
                        problem = "component and controller cannot be connected";
                    }
                    else
                    {
                        // Connecting one side does not tell the other, so both calls are made.
                        // Both are undone before either object is terminated.
                        componentPoint.object->connect (controllerPoint.object);
                        controllerPoint.object->connect (componentPoint.object);

                        // The bank and the wrapper's bypass.
                        if (controller.object->getParameterCount() != 2049)
                            problem = "the controller shows " + std::to_string (controller.object->getParameterCount())
                                      + " parameters, not 2049";

                        componentPoint.object->disconnect (controllerPoint.object);
                        controllerPoint.object->disconnect (componentPoint.object);
                    }
                    // Reached only after a successful initialize(), as is the component's
                    // terminate() below. That one also runs when the controller could not be made
                    // or initialised.
                    controller.object->terminate();
                }

                component.object->terminate();
            }
        }

        if (! moduleExit())
            problem = "ModuleExit failed";
    }

    // Runs on every path once dlopen has succeeded. A result of 0 does not prove that the library
    // has left the process, since something may still hold it; that is why the test looks at the
    // mappings as well. A failure here replaces an earlier problem in the text returned.
    if (dlclose (handle) != 0)
        problem = std::string ("dlclose failed: ") + dlerror();
    return problem;
}

TEST (PluginUnload, EveryCycleUnmapsTheLibraryAndTheProcessStaysTheSameSize)
{
    const auto library = builtLibrary();
    // If something else had mapped the library already, dlclose would not remove it and the checks
    // below would blame the plug-in.
    ASSERT_FALSE (isMapped (library)) << library << " is mapped before the test loads it";
    const auto threadsBefore = countThreads();

    constexpr int cycles = 100;
    constexpr int settled = 10;  // allocators and caches of the process reach their size
    size_t mappingsSettled = 0;
    long residentSettled = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        const auto problem = loadUseAndUnload (library);
        ASSERT_EQ (problem, "") << "cycle " << cycle;
        ASSERT_FALSE (isMapped (library)) << "cycle " << cycle << ": " << library
                                          << " is still mapped after dlclose";
        // The plug-in's message thread is joined when its last object goes.
        ASSERT_EQ (countThreads(), threadsBefore) << "cycle " << cycle << " left a thread running";
        if (cycle == settled)
        {
            // The baseline is taken after the tenth unload, in the same state as the final
            // measurement, so the two can be compared.
            mappingsSettled = countMappings();
            residentSettled = residentKiB();
        }
    }

    const auto mappings = countMappings();
    const auto resident = residentKiB();
    std::printf ("after %d cycles: %zu mappings, %ld KiB resident; after %d: %zu mappings, %ld KiB resident\n",
                 settled, mappingsSettled, residentSettled, cycles, mappings, resident);

   #if ! KNOBCELLAR_SANITIZED
    // A cycle that left its library's allocations or a thread behind would
    // add a mapping or a megabyte or more each time: 90 cycles would show it.
    // The bounds leave room for the allocator's own growth.
    EXPECT_LE (mappings, mappingsSettled + 8) << "mappings grow with every load";
    // 16 * 1024 KiB over the 90 cycles after the baseline allows about 182 KiB a cycle, and 8
    // mappings allow far less than one a cycle. Slow growth of the allocator passes; a loss
    // repeated in each cycle at the rate named above does not.
    EXPECT_LE (resident, residentSettled + 16 * 1024) << "resident memory grows with every load";
   #endif
}

} // namespace
