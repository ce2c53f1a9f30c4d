#include "HostedNames.h"

#include <gtest/gtest.h>

namespace InstalledBundleTest
{

using namespace knobcellar::test;

// Loads an installed bundle where it lies (tests/install/install_test.sh
// points KNOBCELLAR_INSTALLED_VST3 at it) and compares the names a host sees
// with the table of KNOBCELLAR_EXPECTED_NAMES, a name file kept outside it.
TEST (InstalledBundle, ShowsTheNamesOfTheExpectedFile)
{
    const auto bundle = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_INSTALLED_VST3", {});
    const juce::File expectedFile (juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_EXPECTED_NAMES", "/nonexistent"));

    if (bundle.isEmpty())
        GTEST_SKIP() << "run by tests/install/install_test.sh, which sets KNOBCELLAR_INSTALLED_VST3";

    juce::MemoryBlock expectedBytes;
    ASSERT_TRUE (expectedFile.loadFileAsData (expectedBytes)) << expectedFile.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle);
    ASSERT_EQ (descriptions.size(), 1) << bundle;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto expected = bankNamesFor (tableFor (std::string ((const char*) expectedBytes.getData(), expectedBytes.getSize())));
    const auto shown = hostedParameterNames (*instance);
    EXPECT_EQ (shown, expected) << firstDifference (shown, expected);
}

} // namespace InstalledBundleTest
