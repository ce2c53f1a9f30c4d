// Many instances, one after the other, in one host process: the way a host
// that rescans or reopens projects for hours uses the plug-in. Memory must
// come back each time. A thousand cycles take minutes, so the test runs only
// when KNOBCELLAR_ENDURANCE_CYCLES asks for it: scripts/endurance does.

#include "HostedNames.h"
#include "Sanitized.h"

#include <gtest/gtest.h>

namespace Vst3EnduranceTest
{

namespace test = knobcellar::test;

namespace
{

int cyclesToRun()
{
    return juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_ENDURANCE_CYCLES", "0").getIntValue();
}

} // namespace

TEST (Vst3Endurance, ThousandInstancesWithAFullNameFileKeepMemoryFlat)
{
    const int cycles = cyclesToRun();

    if (cycles <= 0)
        GTEST_SKIP() << "set KNOBCELLAR_ENDURANCE_CYCLES (scripts/endurance runs 1,000)";

    test::Vst3BundleCopy copy;
    juce::String text;

    for (int k = 1; k <= test::bankSize; ++k)
        text << k << ",Endurance " << k << "\n";

    ASSERT_TRUE (copy.resourcesNameFile().replaceWithText (text));

    constexpr int warmUpCycles = 10;
    ASSERT_GT (cycles, warmUpCycles);

    juce::int64 afterWarmUp = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        auto instance = copy.load();
        ASSERT_NE (instance, nullptr) << "cycle " << cycle;

        // Spot checks: the file named the bank, every time.
        if (cycle % 100 == 1)
        {
            ASSERT_EQ (instance->getParameters()[0]->getName (1024), "Endurance 1") << "cycle " << cycle;
            ASSERT_EQ (instance->getParameters()[test::bankSize - 1]->getName (1024), "Endurance 2048") << "cycle " << cycle;
        }

        instance.reset();

        if (cycle == warmUpCycles)
            afterWarmUp = test::residentBytes();
    }

    const auto afterAll = test::residentBytes();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    std::printf ("[   INFO   ] %d cycles in %.1f s: resident %.1f MB after %d, %.1f MB after %d\n", cycles, seconds,
                 (double) afterWarmUp / (1024.0 * 1024.0), warmUpCycles, (double) afterAll / (1024.0 * 1024.0), cycles);

   #ifdef KNOBCELLAR_SANITIZED
    // The sanitizers hold freed memory back (quarantine, shadow): resident
    // memory says nothing here; LeakSanitizer checks for leaks at exit.
    std::printf ("[   INFO   ] sanitized build: resident memory is not compared\n");
   #else
    // A leak of a few kilobytes per instance (a name table is about that) shows here.
    constexpr juce::int64 tolerance = 4 * 1024 * 1024;
    EXPECT_LT (afterAll - afterWarmUp, tolerance);
   #endif
}

} // namespace Vst3EnduranceTest
