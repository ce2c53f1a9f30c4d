#pragma once

#include "NameFile.h"

#include <optional>
#include <vector>

namespace knobcellar::names
{

/** What the importer is told, when it should not guess. */
struct ImportOptions
{
    std::optional<bool> hasHeader;          // unset: detected
    std::optional<juce::juce_wchar> separator;   // ',', ';' or '\t'; unset: detected
};

/** A name as the plug-in will read it from the written file. */
struct ImportedName
{
    int parameter = 0;
    int line = 0;         // the export's line where its row starts
    juce::String name;
};

/** What the importer did to one cell to make it a name. */
struct ImportChange
{
    enum class Kind { quotesRemoved, lineBreaksMadeSpaces, cut, nulRemoved };
    Kind kind;
    int parameter = 0, line = 0;
};

/** A spreadsheet's export, read: the names and what was done to get them. */
struct SpreadsheetImport
{
    NameFileEncoding encoding = NameFileEncoding::empty;
    juce::juce_wchar separator = 0;   // 0: one column
    int columns = 1;                  // the cells most rows have
    int headerLine = 0;               // 0: no header
    bool headerDetected = false;      // rather than named by an option
    juce::StringArray headerCells;
    int nameColumn = 0;               // counted from 0
    int rows = 0;                     // rows of cells in the export
    int blankRowsSkipped = 0, blankRowsDropped = 0, rowsPastTheLast = 0;
    std::vector<ImportedName> names;
    std::vector<ImportChange> changes;
};

/** Reads an export's bytes: UTF-8 with or without a byte-order mark, UTF-16
    with one, or Windows-1252; fields separated by commas, semicolons or TABs,
    quoted as RFC 4180 quotes them (a field in double quotes, a quote inside
    it doubled, line breaks inside it part of the cell). */
SpreadsheetImport importSpreadsheet (const void* data, size_t size, const ImportOptions& options);

/** The name file that gives those names, in the plug-in's own form: records
    "k,name" (a TAB when the name holds one), UTF-8, with a final line break
    only when it names every parameter. */
juce::String nameFileText (const std::vector<ImportedName>& names);

} // namespace knobcellar::names
