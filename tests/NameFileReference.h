#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar::test
{

/** Whether UTF-8 bytes, up to the first NUL, are well formed: each lead byte
    followed by as many continuation bytes as it announces. */
inline bool isWellFormedUtf8 (const juce::uint8* bytes, size_t size)
{
    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const int extra = bytes[i] < 0x80 ? 0 : bytes[i] < 0xc0 ? -1 : bytes[i] < 0xe0 ? 1 : bytes[i] < 0xf0 ? 2 : bytes[i] < 0xf8 ? 3 : -1;

        if (extra < 0 || i + (size_t) extra >= size)
            return false;

        for (int k = 1; k <= extra; ++k)
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += 1 + (size_t) extra;
    }

    return true;
}

/** A name file's text: JUCE's String::createStringFromData, except that bytes
    JUCE would take as UTF-8 although they are not well formed (its check does
    not look at continuation bytes) are Windows-1252, one character per byte,
    as the format says for all text that is not valid UTF-8. */
inline juce::String referenceNameFileText (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (numBytes >= 2 && ! juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                      && ! juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        const size_t bom = numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;

        // JUCE reads the byte past a lone UTF-8 mark; the text is empty.
        if (bom == numBytes)
            return {};

        if (! isWellFormedUtf8 (bytes + bom, numBytes - bom))
        {
            juce::String text;

            for (size_t i = bom; i < numBytes && bytes[i] != 0; ++i)
                text += juce::String::charToString (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]));

            return text;
        }
    }

    return juce::String::createStringFromData (data, (int) numBytes);
}

/** The name table of a name file's bytes, worked out the plain way, with JUCE's
    own decoding, line splitting and string operations and nothing else: the
    yardstick that the plug-in's reader must match exactly, however it is made
    faster.

    Blank lines before the first non-blank one are skipped; that line and every
    line after it is a record; the separator is the first TAB, else the first
    comma; the name is what follows it (the whole record without one), trimmed
    and cut to 31 characters; at most `maxRecords` records are used. */
inline juce::StringArray referenceNameTable (const void* bytes, size_t numBytes, int maxRecords)
{
    juce::StringArray lines;
    lines.addLines (referenceNameFileText (bytes, numBytes));

    int firstRecord = 0;

    while (firstRecord < lines.size() && lines[firstRecord].trim().isEmpty())
        ++firstRecord;

    juce::StringArray names;

    for (int k = 1; k <= maxRecords && firstRecord + k - 1 < lines.size(); ++k)
    {
        const auto& record = lines.getReference (firstRecord + k - 1);
        auto separator = record.indexOfChar ('\t');

        if (separator < 0)
            separator = record.indexOfChar (',');

        auto name = (separator < 0 ? record : record.substring (separator + 1)).trim();

        if (name.length() > 31)
            name = name.substring (0, 31);

        names.add (name);
    }

    return names;
}

} // namespace knobcellar::test
