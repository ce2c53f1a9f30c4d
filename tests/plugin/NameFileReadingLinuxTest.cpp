#include "NameFile.h"
#include "NameFileReference.h"
#include "ParameterBank.h"
#include "Sanitized.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace NameFileReadingLinuxTest
{

// The name-file reader in bounded memory, measured with what Linux offers a
// process about itself (/proc/self/status and clear_refs) and under an
// address-space limit (RLIMIT_AS) as Linux enforces it.

using knobcellar::numParameters;
using knobcellar::readNameTable;
namespace test = knobcellar::test;

namespace
{

/** A field of /proc/self/status in bytes (VmRSS, VmHWM, VmSize). */
juce::int64 statusBytes (const char* field)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf (field, false, false).upToFirstOccurrenceOf ("\n", false, false)
               .trim().getLargeIntValue() * 1024;
}

/** Starts a new peak-memory measurement; false where Linux cannot. */
bool resetPeakResidentBytes()
{
    return juce::File ("/proc/self/clear_refs").replaceWithText ("5") && statusBytes ("VmHWM:") <= statusBytes ("VmRSS:") + 1024 * 1024;
}

} // namespace

// A file of a few records and then a hole: its text ends at the hole's first
// NUL, so the reading ends there however large the file is.
TEST (NameFileReading, ASparseFileOver4GiBIsReadToItsFirstNul)
{
    test::TemporaryFolder folder;
    const auto file = test::writeBytes (folder / "sparse.csv", "1,First\n2,Second\n3,Third");

    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 5 << 30) != 0 || file.getSize() != (juce::int64) 5 << 30)
        GTEST_SKIP() << "cannot make a 5 GiB sparse file here";

    const bool measuresPeak = resetPeakResidentBytes();
    const auto before = statusBytes ("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const auto names = readNameTable (file, numParameters);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto extra = statusBytes ("VmHWM:") - before;

    EXPECT_EQ (names, (juce::StringArray { "First", "Second", "Third" }));
    std::printf ("[   INFO   ] 5 GiB sparse file read in %.6f s, peak %.1f MiB above the start\n", seconds, (double) extra / (1 << 20));

    if (measuresPeak)
    {
        EXPECT_LT (extra, 16 << 20);
    }
}

// A file larger than the address space the reading may use: the whole file
// must be read (its last byte makes it Windows-1252), in bounded memory.
TEST (NameFileReading, AFileLargerThanTheMemoryAllowedGivesItsNames)
{
   #ifdef KNOBCELLAR_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
   #endif

    std::string head;

    for (int k = 1; k <= numParameters + 10; ++k)
        head += std::to_string (k) + ",Caf\xC3\xA9 " + std::to_string (k) + "\n";

    constexpr juce::int64 fillerBytes = 96 << 20;
    const auto expected = test::referenceNameTable ((head + "\xFF").data(), head.size() + 1, numParameters);

    test::TemporaryFolder folder;
    const auto file = folder / "large.csv";
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write (head.data(), head.size());
        const std::string filler = test::repeat (std::string (63, 'x') + "\n", 16 * 1024);

        for (juce::int64 written = 0; written < fillerBytes; written += (juce::int64) filler.size())
            out.write (filler.data(), filler.size());

        out.writeByte ('\xFF');
    }

    const auto limit = statusBytes ("VmSize:") + (32 << 20);
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The child does nothing but the reading under the limit.
        const rlimit addressSpace { (rlim_t) limit, (rlim_t) limit };
        ::setrlimit (RLIMIT_AS, &addressSpace);
        const auto names = readNameTable (file, numParameters);
        ::_exit (names == expected ? 0 : names.isEmpty() ? 2 : 3);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the reading ended with signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "2: default names; 3: other names than the rules give";
    EXPECT_GT (file.getSize(), fillerBytes);
}

} // namespace NameFileReadingLinuxTest
