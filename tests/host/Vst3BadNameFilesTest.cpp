// Name files that users could leave in the bundle, each loaded through the
// built VST3: every one gives the names the record rules give, or the default
// names, and none crashes or hangs the host.

#include "FileModesEnforced.h"
#include "HostedNames.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace Vst3BadNameFilesTest
{

namespace test = knobcellar::test;
using test::Vst3BundleCopy;

namespace
{

std::string repeat (const std::string& s, size_t times)
{
    std::string result;
    result.reserve (s.size() * times);

    while (times-- > 0)
        result += s;

    return result;
}

std::string numberedRecords (int count, const char* separator, const char* prefix)
{
    std::string text;

    for (int k = 1; k <= count; ++k)
        text += std::to_string (k) + separator + prefix + std::to_string (k) + "\n";

    return text;
}

struct LoadResult
{
    juce::StringArray names;
    double seconds = 0;
    juce::int64 peakBytes = 0;
};

// Creates one instance from the bundle copy and reads its names, timing the
// creation and measuring the process's peak memory during it.
LoadResult loadNames (const Vst3BundleCopy& copy)
{
    test::resetPeakResidentBytes();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto instance = copy.load();
    LoadResult result;
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    result.peakBytes = test::peakResidentBytes();

    if (instance != nullptr)
        result.names = test::hostedParameterNames (*instance);

    return result;
}

struct BadFile
{
    const char* what;
    // Lays out the bundle's name file (and anything beside it), and returns the
    // name table the rules give for it: empty for default names.
    std::function<juce::StringArray (const juce::File& nameFile, const juce::File& folder)> make;
    bool reportCost = false;
};

juce::StringArray writeAndExpect (const juce::File& nameFile, const std::string& bytes)
{
    test::writeBytes (nameFile, bytes);
    return test::tableFor (bytes);
}

std::string randomBytes (int count, juce::int64 seed)
{
    juce::Random random (seed);
    std::string bytes ((size_t) count, '\0');

    for (auto& b : bytes)
        b = (char) random.nextInt (256);

    return bytes;
}

// 200 MB whose first records are named in UTF-8, then short lines, then
// `tail`. A last byte that is not UTF-8 makes the whole file Windows-1252, so
// the names change too.
constexpr juce::int64 bigFileBytes = 200 * 1024 * 1024;

juce::StringArray writeBigFile (const juce::File& nameFile, const std::string& tail)
{
    const auto head = numberedRecords (2100, ",", "Caf\xC3\xA9 ");
    const auto fillerLine = std::string (99, 'x') + "\n";

    juce::FileOutputStream out (nameFile);
    out.write (head.data(), head.size());

    const auto filler = repeat (fillerLine, 10000);
    const auto fillerTotal = bigFileBytes - (juce::int64) head.size() - (juce::int64) tail.size();

    for (juce::int64 written = 0; written < fillerTotal;)
    {
        const auto chunk = (size_t) juce::jmin ((juce::int64) filler.size(), fillerTotal - written);
        out.write (filler.data(), chunk);
        written += (juce::int64) chunk;
    }

    out.write (tail.data(), tail.size());
    out.flush();

    // The filler is ASCII and comes after record 2,048: the head and the last
    // byte alone decode the records that count in the same way.
    return test::tableFor (head + tail);
}

const std::vector<BadFile> badFiles {
    { "random binary", [] (auto& file, auto&) { return writeAndExpect (file, randomBytes (64 * 1024, 6)); } },
    { "random binary with a UTF-16 mark", [] (auto& file, auto&) { return writeAndExpect (file, "\xFF\xFE" + randomBytes (64 * 1024 + 1, 7)); } },
    { "200 MB of UTF-8", [] (auto& file, auto&) { return writeBigFile (file, "\n"); }, true },
    { "200 MB of Windows-1252", [] (auto& file, auto&) { return writeBigFile (file, "\xFF"); }, true },
    { "100,000 records", [] (auto& file, auto&) { return writeAndExpect (file, numberedRecords (100000, "\t", "Record ")); }, true },
    { "one very long line", [] (auto& file, auto&) { return writeAndExpect (file, "1," + std::string (10 * 1024 * 1024, 'n')); } },
    { "a very long line then records", [] (auto& file, auto&) { return writeAndExpect (file, std::string (1024 * 1024, ',') + "\n2,Second\n"); } },
    { "odd-length UTF-16", [] (auto& file, auto&) { return writeAndExpect (file, std::string ("\xFF\xFE" "1\0,\0A\0\n\0B\0" "C", 13)); } },
    { "odd-length UTF-16, big-endian", [] (auto& file, auto&) { return writeAndExpect (file, std::string ("\xFE\xFF" "\0" "1\0,\0A\0\n\0B" "\0", 13)); } },
    { "a UTF-8 BOM alone", [] (auto& file, auto&) { return writeAndExpect (file, "\xEF\xBB\xBF"); } },
    { "a UTF-16 BOM alone", [] (auto& file, auto&) { return writeAndExpect (file, "\xFF\xFE"); } },
    { "a directory", [] (auto& file, auto&) { file.createDirectory(); return juce::StringArray(); } },
    { "a dangling link", [] (auto& file, auto& folder) { test::makeLink (file, folder.getChildFile ("nowhere.csv").getFullPathName()); return juce::StringArray(); } },
    { "a link loop", [] (auto& file, auto& folder)
        {
            const auto other = folder.getChildFile ("loop.csv");
            test::makeLink (other, file.getFullPathName());
            test::makeLink (file, other.getFullPathName());
            return juce::StringArray();
        } },
    { "a link to a directory", [] (auto& file, auto& folder) { test::makeLink (file, folder.getFullPathName()); return juce::StringArray(); } },
    // Neither is a regular file: reading either would never end.
    { "a FIFO nobody writes to", [] (auto& file, auto&) { ::mkfifo (file.getFullPathName().toRawUTF8(), 0644); return juce::StringArray(); } },
    { "a link to /dev/zero", [] (auto& file, auto&) { test::makeLink (file, "/dev/zero"); return juce::StringArray(); } },
};

} // namespace

TEST (Vst3BadNameFiles, EachGivesTheRuleNamesOrDefaults)
{
    for (const auto& bad : badFiles)
    {
        SCOPED_TRACE (bad.what);
        Vst3BundleCopy copy;
        const auto nameFile = copy.resourcesNameFile();
        nameFile.deleteFile();
        const auto expected = test::bankNamesFor (bad.make (nameFile, copy.folder));

        const auto loaded = loadNames (copy);
        ASSERT_EQ (loaded.names.size(), test::bankSize);
        EXPECT_EQ (loaded.names, expected) << test::firstDifference (loaded.names, expected);

        if (bad.reportCost)
            std::printf ("[   INFO   ] %s: %.1f MB file, instance created in %.3f s, process peak %.0f MB\n", bad.what,
                         (double) nameFile.getSize() / (1024.0 * 1024.0), loaded.seconds,
                         (double) loaded.peakBytes / (1024.0 * 1024.0));
    }
}

// The case a user meets when the file's mode shuts the host out. Root reads
// any file, so the guard takes that power from this thread for the load.
TEST (Vst3BadNameFiles, UnreadableFileGivesDefaultNames)
{
    Vst3BundleCopy copy;
    const auto nameFile = copy.resourcesNameFile();
    test::writeBytes (nameFile, "1,Secret\n");
    // The same file, readable, names the first parameter: the default names
    // below come from the mode alone.
    ASSERT_EQ (loadNames (copy).names[0], "Secret");
    ASSERT_EQ (::chmod (nameFile.getFullPathName().toRawUTF8(), 0), 0);

    const test::ScopedFileModesEnforced modesEnforced;
    ASSERT_TRUE (modesEnforced.failure.isEmpty()) << modesEnforced.failure;
    ASSERT_FALSE (test::canOpenForReading (nameFile)) << "this process reads a file of mode 000 even so";

    const auto names = loadNames (copy).names;
    EXPECT_EQ (names, test::bankNamesFor ({})) << test::firstDifference (names, test::bankNamesFor ({}));
}

// Editors save by writing a new file and renaming it over the old one; the
// file may also be gone for a moment. Every instance sees one whole file.
TEST (Vst3BadNameFiles, FileReplacedWhileInstancesAreCreated)
{
    Vst3BundleCopy copy;
    const auto nameFile = copy.resourcesNameFile();
    const auto first = numberedRecords (100, ",", "First ");
    const auto second = numberedRecords (3000, "\t", "Second ");
    const juce::StringArray possible[] { test::bankNamesFor (test::tableFor (first)),
                                         test::bankNamesFor (test::tableFor (second)),
                                         test::bankNamesFor ({}) };
    test::writeBytes (nameFile, first);

    std::atomic<bool> stop { false };
    std::atomic<int> replacements { 0 };

    std::thread replacer ([&]
    {
        const auto staged = copy.folder.getChildFile ("staged.csv");

        while (! stop)
        {
            // Each state lasts a moment, so that instances meet all three.
            for (const auto* bytes : { &first, &second })
            {
                test::writeBytes (staged, *bytes);
                staged.moveFileTo (nameFile);
                ++replacements;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            nameFile.deleteFile();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    int seen[3] {};

    for (int i = 0; i < 20; ++i)
    {
        auto instance = copy.load();
        ASSERT_NE (instance, nullptr);
        const auto names = test::hostedParameterNames (*instance);
        const auto match = std::find (std::begin (possible), std::end (possible), names);
        ASSERT_NE (match, std::end (possible)) << "instance " << i << " has names of no whole file: "
                                               << test::firstDifference (names, possible[0]);
        ++seen[match - std::begin (possible)];
    }

    stop = true;
    replacer.join();
    std::printf ("[   INFO   ] 20 instances during %d replacements: %d named from the first file, %d from the second, %d default\n",
                 replacements.load(), seen[0], seen[1], seen[2]);
}

} // namespace Vst3BadNameFilesTest
