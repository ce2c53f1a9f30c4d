// The reading of a file that POSIX file modes make unreadable: Windows has no
// such modes, so this part of the reading tests is built elsewhere only.

#include "FileModesEnforced.h"
#include "NameFile.h"
#include "ParameterIds.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace NameFileReadingPosixTest
{

TEST (NameFileReading, AnUnreadableFileGivesAnEmptyTable)
{
    knobcellar::test::TemporaryFolder folder;
    const auto file = knobcellar::test::writeBytes (folder / "locked.csv", "1,Secret");
    ASSERT_EQ (knobcellar::readNameTable (file, knobcellar::numParameters), juce::StringArray { "Secret" }) << "while readable";
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Root reads any file: the guard takes that power from this thread.
    const knobcellar::test::ScopedFileModesEnforced modesEnforced;
    ASSERT_TRUE (modesEnforced.failure.isEmpty()) << modesEnforced.failure;
    ASSERT_FALSE (knobcellar::test::canOpenForReading (file)) << "this process reads a file of mode 000 even so";

    EXPECT_TRUE (knobcellar::readNameTable (file, knobcellar::numParameters).isEmpty());
}

} // namespace NameFileReadingPosixTest
