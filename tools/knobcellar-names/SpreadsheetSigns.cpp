/*
 * Classifies cell text by its form alone. The header test combines the title and number tests; the
 * quoted-field test stands on its own.
 */
#include "SpreadsheetSigns.h"

namespace knobcellar::names
{

bool isRecordNumber (const juce::String& cell)
{
    // "param6" leaves "6", while a bare "param" leaves nothing and is refused below. Nine digits
    // at most still fit a 32-bit int.
    const auto digits = cell.startsWith ("param") ? cell.substring (5) : cell;
    return digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
}

bool isColumnTitle (const juce::String& cell)
{
    // The titles people give these columns, in English; case does not matter.
    static const juce::StringArray titles { "name", "names", "parameter", "parameters", "parameter name",
                                            "parameter names", "label", "title", "id", "no", "no.", "number",
                                            "#", "index", "parameter number", "param" };
    return titles.contains (cell.trim().toLowerCase());
}

bool looksLikeHeader (const juce::String& firstId, const juce::String& firstName, const juce::StringArray& laterIds)
{
    if (isColumnTitle (firstName))
        return true;

    // Column titles hold no digits: "ID", "#", "Index".
    if (firstId.isEmpty() || firstId.containsAnyOf ("0123456789") || laterIds.isEmpty())
        return false;

    // One later ID that is empty or not a number is enough to refuse the header.
    for (auto& id : laterIds)
        if (! isRecordNumber (id))
            return false;

    return true;
}

bool isQuotedField (const juce::String& field)
{
    if (field.length() < 2 || ! field.startsWithChar ('"') || ! field.endsWithChar ('"'))
        return false;

    // Inside, every quote is one of a pair.
    const auto inside = field.substring (1, field.length() - 1);

    // For a""b the inner ++i steps onto the second quote; for a"b it meets b and fails, as does a
    // lone quote at the end.
    for (int i = 0; i < inside.length(); ++i)
        if (inside[i] == '"' && inside[++i] != '"')
            return false;

    return true;
}

} // namespace knobcellar::names
