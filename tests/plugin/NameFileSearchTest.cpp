#include "NameFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace NameFileSearchTest
{

using knobcellar::locateNameFile;
namespace test = knobcellar::test;

namespace
{

// A plug-in bundle laid out as on Linux: Name.vst3/Contents/x86_64-linux/Name.so
struct BundleTree
{
    BundleTree() { test::writeBytes (image, "not really a shared object"); }

    test::TemporaryFolder root;
    juce::File image      = root / "Name.vst3/Contents/x86_64-linux/Name.so";
    juce::File resources  = root / "Name.vst3/Contents/Resources/KnobcellarConfig.csv";
    juce::File besideImage = root / "Name.vst3/Contents/x86_64-linux/KnobcellarConfig.csv";

    juce::File locate() const { return locateNameFile (image, image); }
};

} // namespace

TEST (NameFileSearch, ContentsResourcesWinsOverTheFileBesideTheImage)
{
    BundleTree bundle;
    test::writeBytes (bundle.resources, "1,A");
    test::writeBytes (bundle.besideImage, "1,B");

    EXPECT_EQ (bundle.locate(), bundle.resources);
}

TEST (NameFileSearch, FallsBackBesideTheExecutable)
{
    {
        BundleTree bundle; // nothing anywhere: the path beside it, which does not exist
        EXPECT_EQ (bundle.locate(), bundle.besideImage);
        EXPECT_FALSE (bundle.locate().exists());
    }
    {
        BundleTree bundle; // a directory in Resources does not count
        bundle.resources.createDirectory();
        test::writeBytes (bundle.besideImage, "1,B");
        EXPECT_EQ (bundle.locate(), bundle.besideImage);
    }
    {
        BundleTree bundle; // the fallback follows the executable JUCE reports
        const auto executable = bundle.root / "elsewhere/Other.so";
        EXPECT_EQ (locateNameFile (bundle.image, executable), bundle.root / "elsewhere/KnobcellarConfig.csv");
    }
}

TEST (NameFileSearch, LinksInResourcesCountOnlyWhenTheyLeadToAFile)
{
    BundleTree bundle;
    const auto target = test::writeBytes (bundle.root / "shared/names.csv", "1,A");

    // Windows lets a process make symbolic links only with the privilege to
    // create them (JUCE asks for no unprivileged creation); without it there
    // is nothing to test.
    if (! test::makeLink (bundle.resources, target.getFullPathName()))
    {
       #if JUCE_WINDOWS
        GTEST_SKIP() << "this Windows process may not create symbolic links (it lacks SeCreateSymbolicLinkPrivilege)";
       #else
        FAIL() << "could not create a symbolic link at " << bundle.resources.getFullPathName();
       #endif
    }

    EXPECT_EQ (bundle.locate(), bundle.resources);

    target.deleteFile();
    EXPECT_EQ (bundle.locate(), bundle.besideImage);
}

TEST (NameFileSearch, AnImageOutsideABundleUsesItsParentsResourcesFolder)
{
    test::TemporaryFolder root;
    const auto image = test::writeBytes (root / "a/b/Name", "");

    EXPECT_EQ (locateNameFile (image, image), root / "a/b/KnobcellarConfig.csv");

    const auto candidate = test::writeBytes (root / "a/Resources/KnobcellarConfig.csv", "1,A");
    EXPECT_EQ (locateNameFile (image, image), candidate);
}

} // namespace NameFileSearchTest
