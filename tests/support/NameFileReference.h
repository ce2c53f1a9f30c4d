#pragma once

// The name-file rules written out plainly over code points, as the yardstick
// that the plug-in's streaming reader must match exactly. Nothing here is
// fast; everything follows the written rules in their order.

#include "PrintNames.h"

#include <juce_core/juce_core.h>

#include <cwctype>
#include <string>
#include <vector>

namespace knobcellar::test
{

/** Windows-1252 as JUCE maps it: 0x80 to 0x9F by the code page (its five
    unassigned bytes as U+0007), every other byte the character of its code. */
inline char32_t windows1252Character (juce::uint8 byte)
{
    static const char16_t high[32] { 0x20AC, 0x0007, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0007, 0x017D, 0x0007,
                                     0x0007, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0007, 0x017E, 0x0178 };
    return byte >= 0x80 && byte < 0xa0 ? high[byte - 0x80] : byte;
}

/** Decodes well-formed UTF-8 (Unicode's table 3-7); false if the bytes are not. */
inline bool decodeUtf8 (const std::vector<juce::uint8>& bytes, std::u32string& text)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = bytes[i++];
        const int extra = lead < 0x80 ? 0 : lead < 0xc2 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : -1;

        if (extra < 0 || i + (size_t) extra > bytes.size())
            return false;

        const juce::uint8 leadBits[] { 0x7f, 0x1f, 0x0f, 0x07 };
        char32_t c = lead & leadBits[extra];

        for (int k = 0; k < extra; ++k)
        {
            if ((bytes[i] & 0xc0) != 0x80)
                return false;

            c = c << 6 | (bytes[i++] & 0x3f);
        }

        const char32_t smallest[] { 0, 0x80, 0x800, 0x10000 };

        if (c < smallest[extra] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;

        text += c;
    }

    return true;
}

/** The text of a name file's bytes: decoding rules 1 to 5. */
inline std::u32string referenceText (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    std::u32string text;

    if (size == 1)                                                              // 2. one byte
    {
        text += b[0];
    }
    else if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
    {                                                                           // 3. UTF-16
        std::vector<char32_t> units;

        for (size_t i = 2; i + 1 < size; i += 2)
            units.push_back ((char32_t) (b[0] == 0xfe ? b[i] << 8 | b[i + 1] : b[i + 1] << 8 | b[i]));

        const auto isHigh = [] (char32_t u) { return u >= 0xd800 && u <= 0xdbff; };
        const auto isLow  = [] (char32_t u) { return u >= 0xdc00 && u <= 0xdfff; };

        for (size_t i = 0; i < units.size(); ++i)
        {
            if (isHigh (units[i]) && i + 1 < units.size() && isLow (units[i + 1]))
            {
                text += 0x10000 + ((units[i] - 0xd800) << 10) + (units[i + 1] - 0xdc00);
                ++i;
            }
            else
            {
                text += isHigh (units[i]) || isLow (units[i]) ? 0xfffd : units[i];   // a lone surrogate
            }
        }
    }
    else                                                                        // 4. UTF-8, else Windows-1252
    {
        const size_t bom = size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf ? 3 : 0;
        const std::vector<juce::uint8> rest (b + bom, b + size);
        std::vector<juce::uint8> upToNul (rest.begin(), std::find (rest.begin(), rest.end(), 0));

        // Validity is judged on the bytes before the first NUL, which ends the text anyway.
        if (! decodeUtf8 (upToNul, text))
        {
            text.clear();

            for (auto byte : rest)
                text += windows1252Character (byte);
        }
    }

    return text.substr (0, text.find (U'\0'));                                  // 5. NUL ends the text
}

/** The lines of a text: LF, CR LF and a lone CR end a line; the text after the
    last break is one more line; an empty text has none. */
inline std::vector<std::u32string> referenceLines (const std::u32string& text)
{
    std::vector<std::u32string> lines;

    if (text.empty())
        return lines;

    lines.emplace_back();

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;

        if (text[i] == U'\r' || text[i] == U'\n')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }

    return lines;
}

inline bool isWhiteSpace (char32_t c) { return std::iswspace ((wint_t) c) != 0; }

inline std::u32string trimmed (const std::u32string& s)
{
    size_t start = 0, end = s.size();

    while (start < end && isWhiteSpace (s[start]))   ++start;
    while (end > start && isWhiteSpace (s[end - 1])) --end;

    return s.substr (start, end - start);
}

/** The name of a record: after its first TAB, else after its first comma,
    else all of it; trimmed, then cut to 31 characters. */
inline std::u32string referenceName (const std::u32string& record)
{
    auto separator = record.find (U'\t');

    if (separator == std::u32string::npos)
        separator = record.find (U',');

    const auto field = separator == std::u32string::npos ? record : record.substr (separator + 1);
    return trimmed (field).substr (0, 31);
}

/** The name table of a name file's bytes: blank lines before the first
    non-blank one are skipped; that line and every one after it is a record,
    up to `maxRecords` of them. */
inline juce::StringArray referenceNameTable (const void* bytes, size_t numBytes, int maxRecords)
{
    const auto lines = referenceLines (referenceText (bytes, numBytes));
    size_t first = 0;

    while (first < lines.size() && trimmed (lines[first]).empty())
        ++first;

    juce::StringArray names;

    for (auto k = first; k < lines.size() && names.size() < maxRecords; ++k)
        names.add (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (referenceName (lines[k]).c_str()))));

    return names;
}

} // namespace knobcellar::test
