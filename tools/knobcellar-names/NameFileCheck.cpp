#include "NameFileCheck.h"

#include "NameFile.h"
#include "ParameterIds.h"
#include "SpreadsheetSigns.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>

namespace knobcellar::names
{
namespace
{

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

/** The parameter number an ID field claims: "7" for 7 (or for 8 in a file that
    counts from 0), "param6" for 7. Other ID fields claim nothing. */
std::optional<int> claimedParameter (const juce::String& id, bool countsFromZero)
{
    const auto isNumber = [] (const juce::String& s)
    {
        return s.isNotEmpty() && s.length() <= 9 && s.containsOnly ("0123456789");
    };

    if (isNumber (id))
        return id.getIntValue() + (countsFromZero ? 1 : 0);

    if (id.startsWith ("param") && isNumber (id.substring (5)))
        return id.substring (5).getIntValue() + 1;

    return std::nullopt;
}

/** Consecutive records whose ID fields are all off from their position by the
    same amount: one warning for the lot. */
struct ShiftedIds
{
    int offset = 0;
    int firstRecord = 0, lastRecord = 0;
    int firstLine = 0, lastLine = 0;
    juce::String firstId, lastId;

    bool isEmpty() const { return offset == 0; }

    /** What the IDs stand for, when that is not plain from their text. */
    juce::String claimed (bool many) const
    {
        const auto first = firstRecord + offset, last = lastRecord + offset;

        if (firstId == juce::String (first))
            return {};

        const auto numbers = many ? "parameters " + juce::String (first) + " to " + juce::String (last)
                                  : "parameter " + juce::String (first);
        return " (" + numbers + (firstId.startsWith ("param") ? juce::String() : juce::String (", counting from 0")) + ")";
    }

    Warning toWarning() const
    {
        const auto decides = ": the ID is never read; the order of the records decides";

        if (firstRecord == lastRecord)
            return { firstLine, "ID " + firstId + claimed (false) + ", but this is record " + juce::String (firstRecord)
                                    + ", so it names parameter " + juce::String (firstRecord)
                                    + " (" + parameterIdFor (firstRecord) + ")" + decides };

        return { firstLine, "IDs " + firstId + " to " + lastId + claimed (true) + " on lines " + juce::String (firstLine)
                                + " to " + juce::String (lastLine) + ", but these are records "
                                + juce::String (firstRecord) + " to " + juce::String (lastRecord)
                                + ", so they name parameters " + juce::String (firstRecord) + " to "
                                + juce::String (lastRecord) + decides
                                + (offset > 0 ? " (is a record missing above line "
                                              : " (is there an extra line above line ")
                                + juce::String (firstLine) + "?)" };
    }
};

juce::String unquoted (const juce::String& field)
{
    return isQuotedField (field) ? field.substring (1, field.length() - 1).replace ("\"\"", "\"") : field;
}

/** Where a spreadsheet's export split the record: at a semicolon before the
    plug-in's separator, else at that separator. */
int exportSeparator (const NameRecord& record)
{
    const auto semicolon = record.line.indexOfChar (';');
    return semicolon >= 0 && (record.separator < 0 || semicolon < record.separator) ? semicolon : record.separator;
}

/** A name as a message shows it: in quotes, or, when it is in quotes itself,
    said so. */
juce::String shown (const juce::String& name)
{
    return isQuotedField (name) ? quoted (unquoted (name)) + " with the quote marks around it" : quoted (name);
}

juce::String idField (const NameRecord& record, int separator)
{
    return separator < 0 ? juce::String() : record.line.substring (0, separator).trim();
}

juce::String nameField (const NameRecord& record, int separator)
{
    return (separator < 0 ? record.line : record.line.substring (separator + 1)).trim();
}

/** Records of one kind, warned of once: at the first, naming how many more. */
struct RecordRun
{
    const NameRecord* first = nullptr;
    int more = 0, lastLine = 0;

    void add (const NameRecord& record)
    {
        if (first == nullptr)
            first = &record;
        else
            ++more;

        lastLine = record.lineNumber;
    }

    juce::String others() const
    {
        return more == 0 ? juce::String()
                         : " (and " + juce::String (more) + (more == 1 ? " more record" : " more records")
                               + ", the last on line " + juce::String (lastLine) + ")";
    }
};

const juce::String convertInstead = "knobcellar-names --import converts a spreadsheet's export";

/** What a spreadsheet's CSV or text export leaves that the plug-in reads
    otherwise: a header line, fields in RFC 4180 quotes, semicolons between
    the fields. Gives the header's line, or 0. */
int warnSpreadsheetSigns (const std::vector<NameRecord>& records, std::vector<Warning>& warnings)
{
    if (records.empty() || ! records.front().line.containsNonWhitespaceChars())
        return 0;

    const auto& first = records.front();
    int headerLine = 0;
    juce::StringArray laterIds;

    for (size_t i = 1; i < records.size() && laterIds.size() < 10; ++i)
        if (const auto separator = exportSeparator (records[i]); separator >= 0)
            laterIds.add (unquoted (idField (records[i], separator)));

    const auto firstSeparator = exportSeparator (first);

    if (looksLikeHeader (unquoted (idField (first, firstSeparator)), unquoted (nameField (first, firstSeparator)), laterIds))
    {
        headerLine = first.lineNumber;
        warnings.push_back ({ headerLine, "this looks like a header line (column titles), but the plug-in reads no header: "
                                          "parameter 1 is named " + shown (first.name) + ", and every record below it names the "
                                          "parameter after the one it is meant for; delete this line, or " + convertInstead });
    }

    RecordRun inQuotes, semicolons;

    for (const auto& record : records)
    {
        const auto separator = exportSeparator (record);
        const auto name = nameField (record, separator);

        if (separator >= 0 && separator != record.separator)
            semicolons.add (record);

        if (record.lineNumber == headerLine)
            continue;

        const auto numQuotes = name.length() - name.removeCharacters ("\"").length();

        if (name.startsWithChar ('"') && numQuotes % 2 == 1)
            warnings.push_back ({ record.lineNumber, "a double quote opens here and does not close on this line: a "
                                                     "spreadsheet cell with a line break in it, which the plug-in reads as "
                                                     "separate records; put the cell on one line, or " + convertInstead });
        else if (name.startsWithChar ('"') || record.line.trimStart().startsWithChar ('"'))
            inQuotes.add (record);
    }

    if (inQuotes.first != nullptr)
        warnings.push_back ({ inQuotes.first->lineNumber,
                              "the fields are in double quotes, as a spreadsheet writes CSV, but the plug-in keeps quote "
                              "marks: parameter " + juce::String (inQuotes.first->number) + " is named "
                                  + shown (inQuotes.first->name) + inQuotes.others()
                                  + "; remove the quotes, or " + convertInstead });

    if (semicolons.first != nullptr)
        warnings.push_back ({ semicolons.first->lineNumber,
                              "a semicolon separates the fields, as in a spreadsheet's export for many languages, but the "
                              "plug-in splits only at a TAB or a comma: parameter " + juce::String (semicolons.first->number)
                                  + " is named " + shown (semicolons.first->name) + semicolons.others()
                                  + "; export with a comma as the field separator, or " + convertInstead });

    return headerLine;
}

} // namespace

juce::String describe (NameFileEncoding encoding)
{
    switch (encoding)
    {
        case NameFileEncoding::empty:                 return "empty";
        case NameFileEncoding::utf8:                  return "UTF-8";
        case NameFileEncoding::utf8WithByteOrderMark: return "UTF-8 with byte-order mark";
        case NameFileEncoding::utf16LittleEndian:     return "UTF-16 little-endian";
        case NameFileEncoding::utf16BigEndian:        return "UTF-16 big-endian";
        case NameFileEncoding::windows1252:           return "Windows-1252";
    }

    return {};
}

NameFileCheck checkNameFile (juce::InputStream& bytes)
{
    NameFileCheck check;
    std::vector<NameRecord> records;   // those that name parameters
    int ignoredRecords = 0, firstIgnoredLine = 0, lastIgnoredLine = 0;

    // The plug-in's own reading, every record with its line.
    check.facts = forEachNameRecord (bytes, INT_MAX, true, [&] (const NameRecord& record)
    {
        if (record.number == 1)
        {
            records.clear();
            ignoredRecords = 0;
        }

        if (record.number <= numParameters)
            records.push_back (record);
        else if (record.line.containsNonWhitespaceChars())
        {
            firstIgnoredLine = ignoredRecords++ == 0 ? record.lineNumber : firstIgnoredLine;
            lastIgnoredLine = record.lineNumber;
        }
    });

    const auto& facts = check.facts;
    const auto lastLine = juce::jmax (1, facts.lineCount);
    auto& warnings = check.warnings;
    const auto warn = [&warnings] (int line, const juce::String& message) { warnings.push_back ({ line, message }); };

    if (facts.encoding == NameFileEncoding::windows1252)
        warn (facts.firstInvalidUtf8Line,
              "not valid UTF-8 (byte 0x"
                  + juce::String::toHexString (facts.firstInvalidUtf8Value).toUpperCase().paddedLeft ('0', 2)
                  + "), so the whole file was read as Windows-1252: if names show wrong letters, save the file as UTF-8");

    if (facts.bytesAfterNul >= 0)
        warn (lastLine, "a NUL byte ends the text here: the rest of the file ("
                            + juce::String (facts.bytesAfterNul) + " bytes) is ignored");

    const auto headerLine = warnSpreadsheetSigns (records, warnings);

    bool countsFromZero = false;
    ShiftedIds shifted;

    const auto endShift = [&]
    {
        // After a header, the IDs are one ahead of their records: the header's warning says so.
        const auto followsHeader = headerLine > 0 && shifted.firstRecord == 2 && shifted.offset == -1;

        if (! shifted.isEmpty() && ! followsHeader)
            warnings.push_back (shifted.toWarning());

        shifted = {};
    };

    for (const auto& record : records)
    {
        const auto k = record.number;
        check.named.push_back ({ k, record.lineNumber, record.name });
        const auto parameter = "parameter " + juce::String (k);

        if (! record.line.containsNonWhitespaceChars())
        {
            endShift();

            if (record.line.isEmpty() && record.lineNumber == lastLine)
                warn (record.lineNumber, "the file ends with a line break, so the empty line after it is record "
                                             + juce::String (k) + ": " + parameter
                                             + " gets an empty name (remove that last line break, or name "
                                             + parameter + " here)");
            else
                warn (record.lineNumber, "blank line after the first record: it is record " + juce::String (k)
                                             + " all the same, so " + parameter
                                             + " gets an empty name and the records below it each name one parameter later");
            continue;
        }

        const auto& line = record.line;
        const auto field = (record.separator < 0 ? line : line.substring (record.separator + 1)).trim();

        if (field.isEmpty())
            warn (record.lineNumber, "the name field is empty: " + parameter + " gets an empty name");

        if (field.length() > maxNameLength)
            warn (record.lineNumber, "name of " + juce::String (field.length()) + " characters cut to "
                                         + juce::String (maxNameLength) + ": " + parameter + " is named "
                                         + quoted (record.name));

        const auto firstComma = line.indexOfChar (',');

        if (record.separator >= 0 && line[record.separator] == '\t' && firstComma >= 0 && firstComma < record.separator)
            warn (record.lineNumber, "a comma before the first TAB: the TAB is the separator, so "
                                         + quoted (line.substring (0, record.separator)) + " is the ID field and "
                                         + parameter + " is named " + quoted (record.name));

        const auto id = record.separator < 0 ? juce::String() : line.substring (0, record.separator).trim();

        if (k == 1)
            countsFromZero = id == "0";

        const auto claimed = claimedParameter (id, countsFromZero);
        const auto offset = claimed ? *claimed - k : 0;

        if (offset != 0 && offset == shifted.offset && shifted.lastRecord == k - 1)
        {
            shifted.lastRecord = k;
            shifted.lastLine = record.lineNumber;
            shifted.lastId = id;
        }
        else
        {
            endShift();

            if (offset != 0)
                shifted = { offset, k, k, record.lineNumber, record.lineNumber, id, id };
        }
    }

    endShift();

    if (ignoredRecords == 1)
        warn (firstIgnoredLine, "a record past " + juce::String (numParameters) + " is ignored: the plug-in has "
                                    + juce::String (numParameters) + " parameters");
    else if (ignoredRecords > 1)
        warn (firstIgnoredLine, juce::String (ignoredRecords) + " records past " + juce::String (numParameters)
                                    + " (lines " + juce::String (firstIgnoredLine) + " to " + juce::String (lastIgnoredLine)
                                    + ") are ignored: the plug-in has " + juce::String (numParameters) + " parameters");

    // Duplicates among the names a host will show, default names included. The
    // file names parameters 1 to n, so a default name is always the later one.
    std::map<juce::String, int> firstWithName;
    const auto numNamed = (int) check.named.size();

    for (int k = 1; k <= numParameters; ++k)
    {
        const auto name = k <= numNamed ? check.named[(size_t) k - 1].name : defaultNameFor (k);

        if (name.isEmpty())
            continue;

        const auto [earlier, isFirst] = firstWithName.emplace (name, k);

        if (isFirst)
            continue;

        const auto other = earlier->second;

        if (k <= numNamed)
            warn (check.named[(size_t) k - 1].lineNumber,
                  "parameter " + juce::String (k) + " is named " + quoted (name) + ", like parameter "
                      + juce::String (other) + " (line " + juce::String (check.named[(size_t) other - 1].lineNumber) + ")");
        else
            warn (check.named[(size_t) other - 1].lineNumber,
                  "parameter " + juce::String (other) + " is named " + quoted (name)
                      + ", the default name that parameter " + juce::String (k) + " keeps");
    }

    std::stable_sort (warnings.begin(), warnings.end(),
                      [] (const Warning& a, const Warning& b) { return a.lineNumber < b.lineNumber; });
    return check;
}

} // namespace knobcellar::names
