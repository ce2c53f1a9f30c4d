// libFuzzer target for the name-file reader. Every input is a name file's
// bytes; the reader's table must match the plain reference exactly and keep
// the table's invariants. scripts/fuzz builds and runs it, with the reader
// reading in chunks of 3 bytes.

#include "NameFile.h"
#include "NameFileReference.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace
{

constexpr int maxRecords = 2048;

[[noreturn]] void fail (const char* what, const juce::StringArray& got, const juce::StringArray& expected)
{
    std::fprintf (stderr, "name table mismatch: %s\n  got %d entries, expected %d\n",
                  what, got.size(), expected.size());

    for (int i = 0; i < juce::jmax (got.size(), expected.size()); ++i)
        if (got[i] != expected[i] || i >= got.size() || i >= expected.size())
        {
            std::fprintf (stderr, "  first difference at entry %d: got \"%s\", expected \"%s\"\n",
                          i + 1, got[i].toRawUTF8(), expected[i].toRawUTF8());
            break;
        }

    std::abort();
}

void checkInvariants (const juce::StringArray& names)
{
    if (names.size() > maxRecords)
        fail ("more entries than parameters", names, {});

    // Every name is well-formed UTF-8 (a lone surrogate became U+FFFD), and is
    // trimmed before it is cut to 31 characters and not after, so only a cut
    // name may end in white space.
    for (const auto& name : names)
    {
        const auto* utf8 = name.toRawUTF8();
        std::u32string decoded;

        if (! knobcellar::test::decodeUtf8 ({ utf8, utf8 + std::strlen (utf8) }, decoded)
            || name.length() > knobcellar::maxNameLength || name != name.trimStart()
            || (name.length() < knobcellar::maxNameLength && name != name.trimEnd()))
        {
            std::fprintf (stderr, "entry \"%s\" (%d characters)\n", utf8, name.length());
            fail ("an entry is malformed, too long or not trimmed", names, {});
        }
    }
}

// The file every input is written to, to read it back as the plug-in does.
const juce::File& scratchFile()
{
    static const juce::File file = []
    {
        const juce::File shm ("/dev/shm");
        const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        // One file per user and process: fuzzing jobs may run side by side,
        // and a file another user left under a reused process number is not
        // ours to write.
        return folder.getChildFile ("knobcellar-fuzz-" + juce::String ((int) ::getuid()) + "-" + juce::String ((int) ::getpid())
                                    + "-" + knobcellar::nameFileName);
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto expected = knobcellar::test::referenceNameTable (data, size, maxRecords);

    // From bytes in memory, read in the fuzz build's tiny chunks.
    juce::MemoryInputStream bytes (data, size, false);
    const auto parsed = knobcellar::readNameTable (bytes, maxRecords);
    checkInvariants (parsed);

    if (parsed != expected)
        fail ("readNameTable (memory)", parsed, expected);

    // The table a reader stopped after `count` records must give.
    const auto expectedFirst = [&expected] (int count)
    {
        juce::StringArray first (expected);
        first.removeRange (count, first.size());
        return first;
    };

    bytes.setPosition (0);
    const auto firstThree = knobcellar::readNameTable (bytes, 3);

    if (firstThree != expectedFirst (3))
        fail ("readNameTable stopped after 3 records", firstThree, expectedFirst (3));

    // Every record, with its line, as the names tool reads them.
    juce::StringArray toolNames;
    bytes.setPosition (0);
    knobcellar::forEachNameRecord (bytes, std::numeric_limits<int>::max(), true, [&] (const knobcellar::NameRecord& record)
    {
        if (record.number == 1)
            toolNames.clearQuick();

        if (record.number <= maxRecords)
            toolNames.add (record.name);
    });

    if (toolNames != expected)
        fail ("forEachNameRecord with lines", toolNames, expected);

    // From a file, twice: reading keeps no state.
    const auto& file = scratchFile();

    // Written with plain stdio: JUCE's file streams sync to disk on closing,
    // which would cost far more than the rest of a run.
    {
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

        if (out == nullptr || std::fwrite (data, 1, size, out) != size || std::fclose (out) != 0)
        {
            std::fprintf (stderr, "could not write %s: %s\n", file.getFullPathName().toRawUTF8(), std::strerror (errno));
            std::abort();
        }
    }

    const auto read = knobcellar::readNameTable (file, maxRecords);

    if (read != expected)
        fail ("readNameTable", read, expected);

    const auto readAgain = knobcellar::readNameTable (file, maxRecords);

    if (readAgain != read)
        fail ("a second readNameTable", readAgain, read);

    // Short inputs reach the last-record cut only with fewer records.
    const auto readFive = knobcellar::readNameTable (file, 5);

    if (readFive != expectedFirst (5))
        fail ("readNameTable of 5 records", readFive, expectedFirst (5));

    return 0;
}
