// libFuzzer target for knobcellar-names --import. Every input is a
// spreadsheet export's bytes; for each it ends, and the name file it writes
// reads back, with the plug-in's reader (3 bytes at a time) and with the
// plain reference, as exactly the names it reported.

#include "NameFile.h"
#include "NameFileReference.h"
#include "SpreadsheetImport.h"

#include <cstdio>
#include <cstdlib>

namespace
{

using namespace knobcellar::names;

// The loop runs to the longer list's size, and JUCE's `StringArray` gives an empty string past the
// end. The size tests therefore catch an extra entry that is itself empty, which comparing the
// text alone would miss.
[[noreturn]] void fail (const char* what, const juce::StringArray& got, const juce::StringArray& reported)
{
    std::fprintf (stderr, "import: %s\n  read back %d names, reported %d\n", what, got.size(), reported.size());

    for (int i = 0; i < juce::jmax (got.size(), reported.size()); ++i)
        if (got[i] != reported[i] || i >= got.size() || i >= reported.size())
        {
            std::fprintf (stderr, "  first difference at parameter %d: read \"%s\", reported \"%s\"\n",
                          i + 1, got[i].toRawUTF8(), reported[i].toRawUTF8());
            break;
        }

    std::abort();
}

void check (const uint8_t* data, size_t size, const ImportOptions& options)
{
    const auto imported = importSpreadsheet (data, size, options);
    juce::StringArray reported;

    for (size_t i = 0; i < imported.names.size(); ++i)
    {
        const auto& entry = imported.names[i];

        // Parameters must run from 1 without gaps: the entry at `i` = 2 has to be parameter 3.
        // Only then does a position in `reported` stand for the same parameter as a position in
        // the tables read back.
        if (entry.parameter != (int) i + 1 || entry.name.length() > knobcellar::maxNameLength
             || entry.name != entry.name.trim() || entry.line < 1)
        {
            std::fprintf (stderr, "entry %d \"%s\" (line %d)\n", entry.parameter, entry.name.toRawUTF8(), entry.line);
            // Both lists are empty here, so `fail` shows no difference; the entry printed just
            // before is the useful detail.
            fail ("an entry is out of order, too long or not trimmed", {}, {});
        }

        reported.add (entry.name);
    }

    // Both readers below stop at 2048 records, so a longer list could never match what they
    // return.
    if (reported.size() > 2048)
        fail ("more names than parameters", {}, reported);

    for (auto& change : imported.changes)
        if (change.parameter < 1 || change.parameter > reported.size())
            fail ("a change names a parameter that has no name", {}, reported);

    const auto text = nameFileText (imported.names);
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    // `false` makes the stream read `text`'s own bytes without copying them, so `text` must
    // outlive it.
    juce::MemoryInputStream stream (bytes, numBytes, false);
    const auto read = knobcellar::readNameTable (stream, 2048);

    if (read != reported)
        fail ("the plug-in's reader", read, reported);

    const auto reference = knobcellar::test::referenceNameTable (bytes, numBytes, 2048);

    if (reference != reported)
        fail ("the reference", reference, reported);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The same bytes go through three option sets; the first mismatch aborts the process, so later
    // sets run only if earlier ones pass.
    check (data, size, {});
    check (data, size, { false, std::nullopt });
    check (data, size, { true, ';' });
    return 0;
}
