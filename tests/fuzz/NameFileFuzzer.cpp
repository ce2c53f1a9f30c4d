// libFuzzer target for the name-file reader. Every input is a name file's
// bytes; the reader's table must match the plain reference exactly and keep
// the table's invariants. scripts/fuzz builds and runs it.

#include "NameFile.h"
#include "NameFileReference.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Whether `s` is well-formed UTF-8. JUCE's own check lets some malformed
// sequences through (a lead byte with an ASCII byte after it, say), and its
// character functions count those in different ways, so a character count is
// only meaningful for well-formed names.
bool isWellFormed (const juce::String& s)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (s.toRawUTF8());

    while (*p != 0)
    {
        const int extra = *p < 0x80 ? 0 : *p >= 0xc2 && *p <= 0xdf ? 1 : *p >= 0xe0 && *p <= 0xef ? 2 : *p >= 0xf0 && *p <= 0xf4 ? 3 : -1;

        if (extra < 0)
            return false;

        for (int i = 1; i <= extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += 1 + extra;
    }

    return true;
}

void checkInvariants (const juce::StringArray& names)
{
    if (names.size() > maxRecords)
        fail ("more entries than parameters", names, {});

    // A name is trimmed before it is cut to 31 characters and not after, so
    // only a cut name may end in white space.
    for (const auto& name : names)
        if (isWellFormed (name)
            && (name.length() > knobcellar::maxNameLength || name != name.trimStart()
                || (name.length() < knobcellar::maxNameLength && name != name.trimEnd())))
        {
            std::fprintf (stderr, "entry \"%s\" (%d characters)\n", name.toRawUTF8(), name.length());
            fail ("an entry is too long or not trimmed", names, {});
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

    // From bytes in memory, at full length and stopped early.
    const auto text = knobcellar::decodeNameFileText (data, size);
    const auto parsed = knobcellar::parseNameTable (text, maxRecords);
    checkInvariants (parsed);

    if (parsed != expected)
        fail ("parseNameTable (decodeNameFileText)", parsed, expected);

    // The table a reader stopped after `count` records must give.
    const auto expectedFirst = [&expected] (int count)
    {
        juce::StringArray first (expected);
        first.removeRange (count, first.size());
        return first;
    };

    const auto firstThree = knobcellar::parseNameTable (text, 3);
    const auto expectedThree = expectedFirst (3);

    if (firstThree != expectedThree)
        fail ("parseNameTable stopped after 3 records", firstThree, expectedThree);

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
    const auto expectedFive = expectedFirst (5);

    if (readFive != expectedFive)
        fail ("readNameTable of 5 records", readFive, expectedFive);

    return 0;
}
