#include "SpreadsheetImport.h"

#include "ParameterIds.h"
#include "SpreadsheetSigns.h"

#include <algorithm>
#include <map>

namespace knobcellar::names
{
namespace
{

using Text = std::u32string;

/** Well-formed UTF-8 (Unicode's table 3-7); false if the bytes are not. */
bool decodeUtf8 (const juce::uint8* b, size_t size, Text& text)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = b[i++];
        const int extra = lead < 0x80 ? 0 : lead < 0xc2 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : -1;

        if (extra < 0 || i + (size_t) extra > size)
            return false;

        const juce::uint8 leadBits[] { 0x7f, 0x1f, 0x0f, 0x07 };
        char32_t c = lead & leadBits[extra];

        for (int k = 0; k < extra; ++k, ++i)
        {
            if ((b[i] & 0xc0) != 0x80)
                return false;

            c = c << 6 | (b[i] & 0x3f);
        }

        const char32_t smallest[] { 0, 0x80, 0x800, 0x10000 };

        if (c < smallest[extra] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;

        text += c;
    }

    return true;
}

/** UTF-16 after its byte-order mark; a lone surrogate is U+FFFD. */
Text decodeUtf16 (const juce::uint8* b, size_t size, bool bigEndian)
{
    Text text;
    const auto unitAt = [&] (size_t i) { return (char32_t) (bigEndian ? b[i] << 8 | b[i + 1] : b[i + 1] << 8 | b[i]); };

    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const auto unit = unitAt (i);

        if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < size)
        {
            if (const auto low = unitAt (i + 2); low >= 0xdc00 && low <= 0xdfff)
            {
                text += 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
                continue;
            }
        }

        text += unit >= 0xd800 && unit <= 0xdfff ? 0xfffd : unit;
    }

    return text;
}

Text decode (const juce::uint8* b, size_t size, NameFileEncoding& encoding)
{
    if (size == 0)
        return {};

    if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
    {
        encoding = b[0] == 0xff ? NameFileEncoding::utf16LittleEndian : NameFileEncoding::utf16BigEndian;
        return decodeUtf16 (b + 2, size - 2, b[0] == 0xfe);
    }

    const bool hasMark = size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf;
    const auto* start = b + (hasMark ? 3 : 0);
    const auto length = size - (hasMark ? 3 : 0);
    Text text;

    if (decodeUtf8 (start, length, text))
    {
        encoding = hasMark ? NameFileEncoding::utf8WithByteOrderMark : NameFileEncoding::utf8;
        return text;
    }

    encoding = NameFileEncoding::windows1252;
    text.clear();

    for (size_t i = 0; i < length; ++i)
        text += (char32_t) juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (start[i]);

    return text;
}

struct Cell
{
    Text text;
    bool quoted = false;
};

struct Row
{
    int line = 0;
    std::vector<Cell> cells;

    bool isBlank() const
    {
        for (auto& cell : cells)
            for (auto c : cell.text)
                if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c))
                    return false;

        return true;
    }
};

bool isBreak (char32_t c) { return c == '\r' || c == '\n'; }

/** The rows of an export, as RFC 4180 reads them with `separator` (0: one
    cell a row). A quoted cell ends at a quote that is not doubled; what
    follows it up to the separator belongs to the cell, as spreadsheets take
    it. A cell whose quote never closes runs to the end of the text. */
std::vector<Row> parseRows (const Text& text, char32_t separator)
{
    std::vector<Row> rows;
    int line = 1;
    size_t i = 0;
    const auto n = text.size();

    // A line break at i: CR LF, CR or LF, as one.
    const auto skipBreak = [&]
    {
        i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2u : 1u;
        ++line;
    };

    while (i < n)
    {
        Row row { line, {} };

        for (;;)
        {
            Cell cell;

            if (text[i] == '"')
            {
                cell.quoted = true;

                for (++i; i < n; )
                {
                    if (text[i] == '"')
                    {
                        if (i + 1 < n && text[i + 1] == '"')
                        {
                            cell.text += '"';
                            i += 2;
                            continue;
                        }

                        ++i;
                        break;
                    }

                    if (isBreak (text[i]))
                    {
                        cell.text += '\n';
                        skipBreak();
                        continue;
                    }

                    cell.text += text[i++];
                }
            }

            while (i < n && (separator == 0 || text[i] != separator) && ! isBreak (text[i]))
                cell.text += text[i++];

            row.cells.push_back (std::move (cell));

            if (i < n && separator != 0 && text[i] == separator)
            {
                ++i;

                if (i < n)
                    continue;

                row.cells.emplace_back();   // a separator ends the text: one more, empty cell
            }

            break;
        }

        if (i < n)
            skipBreak();

        rows.push_back (std::move (row));
    }

    return rows;
}

/** How many cells most rows have (of two counts as common, the larger), and
    how many rows have that many: how well a separator fits the export. */
std::pair<size_t, int> fitOf (const std::vector<Row>& rows)
{
    std::map<size_t, int> counts;

    for (auto& row : rows)
        if (! row.isBlank())
            ++counts[row.cells.size()];

    std::pair<size_t, int> mode { 1, 0 };

    for (auto [cells, count] : counts)
        if (count >= mode.second)
            mode = { cells, count };

    return mode;
}

juce::String toString (const Text& text)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
}

bool isNameTitle (const juce::String& cell)
{
    static const juce::StringArray titles { "name", "names", "parameter name", "parameter names", "label", "title" };
    return titles.contains (cell.trim().toLowerCase());
}

} // namespace

SpreadsheetImport importSpreadsheet (const void* data, size_t size, const ImportOptions& options)
{
    SpreadsheetImport result;
    const auto text = decode (static_cast<const juce::uint8*> (data), size, result.encoding);

    std::vector<Row> rows;
    int bestFit = 0;
    result.columns = 1;

    for (const char32_t candidate : { U'\t', U';', U',' })
    {
        if (options.separator && (char32_t) *options.separator != candidate)
            continue;

        auto candidateRows = parseRows (text, candidate);
        const auto [cells, fit] = fitOf (candidateRows);

        // A separator fits when it splits most rows alike, into two or more cells.
        if (options.separator || (cells > 1 && fit > bestFit))
        {
            bestFit = fit;
            result.separator = (juce::juce_wchar) candidate;
            result.columns = (int) cells;
            rows = std::move (candidateRows);
        }
    }

    if (! options.separator && bestFit == 0)
    {
        result.separator = 0;
        rows = parseRows (text, 0);
    }

    result.rows = (int) rows.size();
    size_t first = 0;

    while (first < rows.size() && rows[first].isBlank())
        ++first;

    result.blankRowsSkipped = (int) first;
    auto last = rows.size();

    while (last > first && rows[last - 1].isBlank())
        --last;

    result.blankRowsDropped = (int) (rows.size() - last);

    if (first == last)
        return result;

    const auto cellText = [] (const Row& row, size_t column)
    {
        return column < row.cells.size() ? toString (row.cells[column].text).trim() : juce::String();
    };

    // Two or more cells a row: ID and name, the plug-in's own order.
    result.nameColumn = result.columns > 1 ? 1 : 0;
    const auto& top = rows[first];
    juce::StringArray laterIds;

    for (auto r = first + 1; r < last && laterIds.size() < 10; ++r)
        if (rows[r].cells.size() > 1)
            laterIds.add (cellText (rows[r], 0));

    const auto isHeader = options.hasHeader.value_or (
        looksLikeHeader (top.cells.size() > 1 ? cellText (top, 0) : juce::String(),
                         cellText (top, (size_t) result.nameColumn), laterIds));

    if (isHeader)
    {
        result.headerLine = top.line;
        result.headerDetected = ! options.hasHeader.has_value();

        for (size_t column = 0; column < top.cells.size(); ++column)
            result.headerCells.add (cellText (top, column));

        // A column titled as names holds them, wherever it stands.
        for (int column = 0; column < result.headerCells.size(); ++column)
            if (isNameTitle (result.headerCells[column]))
            {
                result.nameColumn = column;
                break;
            }

        ++first;
    }

    for (auto r = first; r < last; ++r)
    {
        const auto parameter = (int) result.names.size() + 1;

        if (parameter > numParameters)
        {
            result.rowsPastTheLast = (int) (last - r);
            break;
        }

        const auto& row = rows[r];
        const auto change = [&] (ImportChange::Kind kind) { result.changes.push_back ({ kind, parameter, row.line }); };
        Cell cell = (size_t) result.nameColumn < row.cells.size() ? row.cells[(size_t) result.nameColumn] : Cell();

        if (cell.quoted)
            change (ImportChange::Kind::quotesRemoved);

        // NUL is no character a name can hold (it would end the plug-in's text).
        if (cell.text.find (U'\0') != Text::npos)
        {
            cell.text.erase (std::remove (cell.text.begin(), cell.text.end(), U'\0'), cell.text.end());
            change (ImportChange::Kind::nulRemoved);
        }

        if (cell.text.find_first_of (U"\r\n") != Text::npos)
        {
            std::replace_if (cell.text.begin(), cell.text.end(), isBreak, U' ');
            change (ImportChange::Kind::lineBreaksMadeSpaces);
        }

        auto name = toString (cell.text).trim();

        // The plug-in cuts at 31 and trims only before it: trimmed again
        // here, the written name reads back as it is reported.
        if (name.length() > maxNameLength)
        {
            name = name.substring (0, maxNameLength).trimEnd();
            change (ImportChange::Kind::cut);
        }

        result.names.push_back ({ parameter, row.line, name });
    }

    return result;
}

juce::String nameFileText (const std::vector<ImportedName>& names)
{
    juce::String text;

    for (auto& entry : names)
        text << entry.parameter << (entry.name.containsChar ('\t') ? "\t" : ",") << entry.name
             << (entry.parameter < (int) names.size() || entry.parameter == numParameters ? "\n" : "");

    return text;
}

} // namespace knobcellar::names
