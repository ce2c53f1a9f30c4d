#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar::names
{

/** Whether a cell reads as a record's number: digits ("7"), or a parameter
    identifier ("param6"). */
bool isRecordNumber (const juce::String& cell);

/** Whether a cell is a column title a spreadsheet puts above a column of
    names or numbers: "Name", "Parameter name", "ID" and the like. */
bool isColumnTitle (const juce::String& cell);

/** Whether a first row of cells (an ID cell, which may be empty, and a name
    cell) heads the rows below it: its name is a column title, or its ID is
    text without digits while the IDs of the rows after it are numbers. */
bool looksLikeHeader (const juce::String& firstId, const juce::String& firstName,
                      const juce::StringArray& laterIds);

/** A field as RFC 4180 writes one: the whole field in double quotes, a quote
    inside it doubled. */
bool isQuotedField (const juce::String& field);

} // namespace knobcellar::names
