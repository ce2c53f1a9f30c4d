/*
 * Examines the built VST3 bundle as a host would: first the files it must hold, then the
 * description JUCE's VST3 format gives for it, then the behaviour of loaded instances. Tests that
 * load the plug-in go through a Vst3BundleCopy of their own, and the names test deletes and
 * rewrites the name files inside that copy before it loads. Parameters are reached by position,
 * which is the parameter's number minus one, and their host-side IDs are worked out again here
 * rather than copied from the plug-in. The window test needs a display and is the one that may
 * skip itself.
 */
#include "Vst3Bundle.h"

#if ! JUCE_WINDOWS
 #include "VirtualDisplay.h"
#endif

#include <gtest/gtest.h>

#include <regex>

namespace Vst3HostTest
{

using knobcellar::test::Vst3BundleCopy;

namespace
{

// Counts the plug-in's own bank. A hosted instance lists one entry more, because the wrapper's
// bypass follows at index 2048.
constexpr int numParameters = 2048;

// What a VST3 host is given as a parameter's ID: the hash of its identifier
// with bit 31 cleared.
juce::String vst3IdFor (int parameterNumber)
{
    // Identifiers count from 0, so parameter 7 is hashed as "param6". hashCode() gives a signed
    // int; the cast makes the mask and the decimal text unsigned. A hash of -1 becomes 0xffffffff,
    // then 0x7fffffff after the mask, and is returned as "2147483647".
    const auto hash = (juce::uint32) juce::String ("param" + juce::String (parameterNumber - 1)).hashCode();
    return juce::String (hash & 0x7fffffffu);
}

// Keeps the host's order, so element n - 1 belongs to parameter n and the last element is the
// bypass. The 1024 is a length limit, far above the names used here, so that none is shortened on
// the way.
std::vector<juce::String> parameterNames (juce::AudioPluginInstance& instance)
{
    std::vector<juce::String> names;

    for (auto* p : instance.getParameters())
        names.push_back (p->getName (1024));

    return names;
}

} // namespace

TEST (Vst3Host, TheBuiltBundleIsComplete)
{
    const auto bundle = knobcellar::test::builtVst3Bundle();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    const auto executable = knobcellar::test::vst3Executable (bundle);
    EXPECT_TRUE (executable.existsAsFile()) << executable.getFullPathName();
    EXPECT_TRUE (bundle.getChildFile ("Contents/Resources/moduleinfo.json").existsAsFile());

    // The name file ships where the plug-in reads it: beside the DLL on Windows.
   #if JUCE_WINDOWS
    EXPECT_TRUE (executable.getSiblingFile ("KnobcellarConfig.csv").existsAsFile());
    // A copy in Resources would mislead on Windows: the plug-in ignores it there, so edits to it
    // would change nothing.
    EXPECT_FALSE (bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv").exists());
   #else
    EXPECT_TRUE (bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv").existsAsFile());
   #endif
}

TEST (Vst3Host, TheModuleInfoAgreesWithWhatTheLoadedPluginReports)
{
    Vst3BundleCopy copy;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, copy.bundle.getFullPathName());
    // The next line dereferences the first element, so a scan that finds nothing must end the test
    // here.
    ASSERT_EQ (found.size(), 1);
    const auto& description = *found[0];

    EXPECT_EQ (description.name, "Knobcellar");
    EXPECT_EQ (description.manufacturerName, "Knobcellar");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Tools");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 0);

    // moduleinfo.json is JSON5 with trailing commas; JUCE's parser wants plain JSON.
    auto text = copy.bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    // Matches a comma that has nothing but white space between it and a closing bracket or brace,
    // and keeps what follows the comma: "[1, 2, ]" becomes "[1, 2 ]". Commas between elements
    // stay.
    const std::regex trailingComma (R"(,(\s*[}\]]))");
    const auto moduleInfo = juce::JSON::parse (juce::String (std::regex_replace (text.toStdString(), trailingComma, "$1")));
    // A failed parse yields a void value, which is no object, so broken JSON stops here with its
    // text shown.
    ASSERT_TRUE (moduleInfo.isObject()) << text;

    EXPECT_EQ (moduleInfo["Name"].toString(), description.name);
    EXPECT_EQ (moduleInfo["Version"].toString(), description.version);
    EXPECT_EQ (moduleInfo["Factory Info"]["Vendor"].toString(), description.manufacturerName);

    const auto* classes = moduleInfo["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    bool foundAudioModule = false;

    // A VST3 factory can list the edit controller as a class of its own. Name, vendor and version
    // must agree for every class listed, but the sub-categories are compared just for the audio
    // module class. The flag catches a list without one.
    for (const auto& c : *classes)
    {
        EXPECT_EQ (c["Name"].toString(), description.name);
        EXPECT_EQ (c["Vendor"].toString(), description.manufacturerName);
        EXPECT_EQ (c["Version"].toString(), description.version);

        if (c["Category"].toString() == "Audio Module Class")
        {
            foundAudioModule = true;
            juce::StringArray subCategories;
            for (const auto& sub : *c["Sub Categories"].getArray())
                subCategories.add (sub.toString());
            // JSON keeps the sub-categories as a list while JUCE joins them with bars: "Fx" and
            // "Tools" compare as "Fx|Tools".
            EXPECT_EQ (subCategories.joinIntoString ("|"), description.category);
        }
    }

    EXPECT_TRUE (foundAudioModule);
}

TEST (Vst3Host, ShowsTheBankWithTheWrappersBypassLast)
{
    Vst3BundleCopy copy;
    auto instance = copy.load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Knobcellar");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getBusCount (true), 0);
    EXPECT_EQ (instance->getBusCount (false), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), numParameters + 1);
    EXPECT_EQ (parameters.getLast()->getName (100), "Bypass");

    for (int number = 1; number <= numParameters; ++number)
    {
        // The parameter ID is part of the hosted parameter class, not of the base class that
        // getParameters() returns. The assertions in this loop stop at the first wrong parameter
        // instead of reporting up to 2048 of them.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[number - 1]);
        ASSERT_NE (p, nullptr);
        ASSERT_EQ (p->getParameterID(), vst3IdFor (number)) << number;
        ASSERT_EQ (p->getName (1024), "Parameter " + juce::String (number)) << "the shipped file keeps default names";
        ASSERT_EQ (p->getValue(), 0.0f);
        ASSERT_EQ (p->getDefaultValue(), 0.0f);
    }
}

TEST (Vst3Host, ParameterSevenTakesAndShowsAValue)
{
    Vst3BundleCopy copy;
    auto instance = copy.load();
    ASSERT_NE (instance, nullptr);

    auto* seven = instance->getParameters()[6];
    seven->setValue (0.25f);
    // 0.25 has an exact binary form, so the value must come back bit for bit.
    EXPECT_EQ (seven->getValue(), 0.25f);
    EXPECT_EQ (seven->getText (seven->getValue(), 1024), "0.250000");

    // This value has more than six decimals, so it shows that the text is rounded and not cut:
    // 0.1234567 reads 0.123457.
    seven->setValue (0.1234567f);
    EXPECT_EQ (seven->getText (seven->getValue(), 1024), "0.123457");
}

TEST (Vst3Host, NamesComeFromTheFileTheBundleHolds)
{
    struct Layout { const char* where; bool inResources; bool besideExecutable; std::vector<juce::String> firstNames; };

    // Windows users keep the file beside the DLL (where the installer puts
    // it), and the plug-in reads only that one there.
    const Layout layouts[] {
       #if JUCE_WINDOWS
        { "Contents/Resources alone, which Windows ignores", true, false, { "Parameter 1", "Parameter 2", "Parameter 3" } },
        { "beside the DLL wins",   true,  true,  { "Beside", "Parameter 2", "Parameter 3" } },
       #else
        { "Contents/Resources",    true,  false, { "From Resources", "", "Parameter 3" } },
        { "Resources wins",        true,  true,  { "From Resources", "", "Parameter 3" } },
       #endif
        { "beside the executable", false, true,  { "Beside", "Parameter 2", "Parameter 3" } },
        { "no file at all",        false, false, { "Parameter 1", "Parameter 2", "Parameter 3" } },
    };

    for (const auto& layout : layouts)
    {
        Vst3BundleCopy copy;
        // Both places are emptied first, so that a layout holds just the files its flags ask for
        // and "no file at all" really has none.
        copy.resourcesNameFile().deleteFile();
        copy.nameFileBesideExecutable().deleteFile();

        // The two texts differ on purpose. This one ends in a line break, which makes an empty
        // second record, so parameter 2 gets an empty name. The other has no final break and uses
        // a TAB, so parameter 2 keeps its default. The names thus tell which file was read.
        if (layout.inResources)
            copy.resourcesNameFile().replaceWithText ("1,From Resources\n");

        if (layout.besideExecutable)
            copy.nameFileBesideExecutable().replaceWithText ("1\tBeside");

        auto instance = copy.load();
        ASSERT_NE (instance, nullptr) << layout.where;

        const auto names = parameterNames (*instance);
        // The size is checked before the first three names are sliced off and before the last one
        // of the bank is indexed.
        ASSERT_EQ (names.size(), (size_t) numParameters + 1) << layout.where;
        EXPECT_EQ (std::vector<juce::String> (names.begin(), names.begin() + 3), layout.firstNames) << layout.where;
        EXPECT_EQ (names[numParameters - 1], "Parameter 2048") << layout.where;
    }
}

TEST (Vst3Host, SavedStateCarriesNoParameterValues)
{
    Vst3BundleCopy copy;
    auto fresh = copy.load();
    auto changed = copy.load();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (changed, nullptr);

    // The two instances differ in this one value, so equal state blocks show that it was not
    // saved.
    changed->getParameters()[6]->setValue (0.75f);

    juce::MemoryBlock freshState, changedState;
    fresh->getStateInformation (freshState);
    changed->getStateInformation (changedState);
    EXPECT_EQ (changedState, freshState) << "only the wrapper's own bypass and program data are saved";

    fresh->setStateInformation (changedState.getData(), (int) changedState.getSize());
    EXPECT_EQ (fresh->getParameters()[6]->getValue(), 0.0f) << "restoring sets no parameter";
}

TEST (Vst3Host, OpensItsWindowAt640By425)
{
   #if JUCE_WINDOWS
    // Wine (ntdll exports its version) runs these tests without a display.
    if (juce::DynamicLibrary ntdll; ntdll.open ("ntdll.dll") && ntdll.getFunction ("wine_get_version") != nullptr)
        GTEST_SKIP() << "under Wine without a display: the window and its Direct2D drawing show only on a real Windows";
   #else
    juce::String reason;
    if (! knobcellar::test::ensureDisplay (reason))
    {
        // Where a display is required, its absence must fail the test, or a broken setup would
        // pass unnoticed as a skip.
        if (knobcellar::test::displayIsRequired())
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }
   #endif

    Vst3BundleCopy copy;
    auto instance = copy.load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // Put on the desktop, the host's window attaches the plug-in's own view.
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
    // The pointer owns the editor and is declared after the instance, so the editor is destroyed
    // first, as JUCE requires of an editor and its processor.
    ASSERT_NE (window, nullptr);
    window->addToDesktop (0);
    window->setVisible (true);

    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getWidth(), 640);
    EXPECT_EQ (window->getHeight(), 425);
}

} // namespace Vst3HostTest
