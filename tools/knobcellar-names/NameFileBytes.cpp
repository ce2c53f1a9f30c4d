#include "NameFileBytes.h"

namespace knobcellar::names
{
namespace
{

/** Offset of the first byte that is not part of well-formed UTF-8 (no overlong
    forms, no surrogates, nothing past U+10FFFF); NUL counts as valid. */
std::optional<size_t> findInvalidUtf8 (const juce::uint8* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80) { ++i; continue; }

        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf;   // allowed range of the second byte

        if      (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
        else if (lead == 0xf4)                 { extra = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else                                   return i;

        for (int k = 1; k <= extra; ++k)
        {
            if (i + (size_t) k >= size)
                return i;

            const auto b = bytes[i + (size_t) k];
            const auto min = k == 1 ? low : (juce::uint8) 0x80;
            const auto max = k == 1 ? high : (juce::uint8) 0xbf;

            if (b < min || b > max)
                return i;
        }

        i += (size_t) extra + 1;
    }

    return std::nullopt;
}

/** The 1-based line of byte `offset` of single-byte text: LF, CR LF or a lone CR
    ends a line. */
int lineOfByte (const juce::uint8* bytes, size_t offset)
{
    int line = 1;

    for (size_t i = 0; i < offset; ++i)
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= offset || bytes[i + 1] != '\n')))
            ++line;

    return line;
}

} // namespace

NameFileBytes examineNameFileBytes (const juce::MemoryBlock& block, const juce::String& text)
{
    NameFileBytes facts;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    if (size == 0)
        return facts;

    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        facts.encoding = bytes[0] == 0xff ? NameFileBytes::Encoding::utf16LittleEndian
                                          : NameFileBytes::Encoding::utf16BigEndian;

        for (size_t i = 2; i + 1 < size; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return facts.bytesAfterNul = size - i - 2, facts;

        return facts;
    }

    const bool hasByteOrderMark = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;
    const auto* content = bytes + (hasByteOrderMark ? 3 : 0);
    const auto contentSize = size - (hasByteOrderMark ? 3 : 0);

    const auto* nul = static_cast<const juce::uint8*> (std::memchr (content, 0, contentSize));
    const auto textSize = nul != nullptr ? (size_t) (nul - content) : contentSize;

    if (nul != nullptr)
        facts.bytesAfterNul = contentSize - textSize - 1;

    facts.encoding = hasByteOrderMark ? NameFileBytes::Encoding::utf8WithByteOrderMark
                                      : NameFileBytes::Encoding::utf8;
    const auto invalid = findInvalidUtf8 (content, contentSize);

    if (! invalid)
        return facts;

    facts.firstInvalidUtf8Byte = (size_t) (content - bytes) + *invalid;
    facts.firstInvalidUtf8Value = content[*invalid];
    facts.firstInvalidUtf8Line = lineOfByte (content, *invalid);

    // Bad bytes only after the NUL may or may not have changed the reading: the
    // text itself tells (a text of plain ASCII reads the same either way).
    const bool readAsWindows1252 = *invalid < textSize
                                    || text != juce::String::fromUTF8 (reinterpret_cast<const char*> (content), (int) textSize);

    if (readAsWindows1252)
        facts.encoding = NameFileBytes::Encoding::windows1252;

    return facts;
}

juce::String describe (NameFileBytes::Encoding encoding)
{
    switch (encoding)
    {
        case NameFileBytes::Encoding::empty:                 return "empty";
        case NameFileBytes::Encoding::utf8:                  return "UTF-8";
        case NameFileBytes::Encoding::utf8WithByteOrderMark: return "UTF-8 with byte-order mark";
        case NameFileBytes::Encoding::utf16LittleEndian:     return "UTF-16 little-endian";
        case NameFileBytes::Encoding::utf16BigEndian:        return "UTF-16 big-endian";
        case NameFileBytes::Encoding::windows1252:           return "Windows-1252";
    }

    return {};
}

} // namespace knobcellar::names
