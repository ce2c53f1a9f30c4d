#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace knobcellar::names
{

/** What the raw bytes of a name file say about how its text was decoded: the
    facts that the decoded text no longer shows. */
struct NameFileBytes
{
    enum class Encoding { empty, utf8, utf8WithByteOrderMark, utf16LittleEndian, utf16BigEndian, windows1252 };

    Encoding encoding = Encoding::empty;

    /** When the bytes are not valid UTF-8: the offset in the file of the first
        byte that breaks it, its value, and the line (1-based) it stands on. */
    std::optional<size_t> firstInvalidUtf8Byte;
    juce::uint8 firstInvalidUtf8Value = 0;
    int firstInvalidUtf8Line = 0;

    /** When a NUL ends the text early: how many bytes of the file follow it. */
    std::optional<size_t> bytesAfterNul;
};

/** Works out the facts above for `bytes`, whose decoded text (as the plug-in
    decodes it) is `text`. */
NameFileBytes examineNameFileBytes (const juce::MemoryBlock& bytes, const juce::String& text);

/** "UTF-8", "Windows-1252" and so on. */
juce::String describe (NameFileBytes::Encoding encoding);

} // namespace knobcellar::names
