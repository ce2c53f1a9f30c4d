#include "NameFileCheck.h"

#include "NameFile.h"
#include "ParameterIds.h"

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

    bool countsFromZero = false;
    ShiftedIds shifted;

    const auto endShift = [&]
    {
        if (! shifted.isEmpty())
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
