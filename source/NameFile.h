#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace knobcellar
{

/** The leaf name of the file that names the parameters. */
inline constexpr const char* nameFileName = "KnobcellarConfig.csv";

/** Names longer than this many characters (code points) are cut. */
inline constexpr int maxNameLength = 31;

/** Where a plug-in whose code lies in `image` finds its name file: the bundle's
    Contents/Resources copy (the image's directory's sibling "Resources") when it
    is a file, otherwise the file of that name beside `executable`, which may not
    exist. Only computes a path. */
juce::File locateNameFile (const juce::File& image, const juce::File& executable);

enum class NameFileEncoding { empty, utf8, utf8WithByteOrderMark, utf16LittleEndian, utf16BigEndian, windows1252 };

/** What the reading found out about a name file's bytes, for the names tool.
    Lines are counted only as far as records were visited. */
struct NameFileFacts
{
    NameFileEncoding encoding = NameFileEncoding::empty;
    juce::int64 firstInvalidUtf8Byte = -1;   // the offset of the byte that made it Windows-1252
    int firstInvalidUtf8Value = 0, firstInvalidUtf8Line = 0;
    juce::int64 bytesAfterNul = -1;          // when a NUL ends the text
    int lineCount = 0;
};

/** One record of a name file: a line at or after the first non-blank one. */
struct NameRecord
{
    int number = 0;       // record k names parameter number k
    int lineNumber = 0;
    juce::String name;    // the name field, trimmed and cut to maxNameLength
    juce::String line;    // the whole line, when lines are asked for
    int separator = -1;   // its index in `line`: the first TAB, else the first comma, else -1
};

/** Reads a name file's bytes in bounded memory and visits records 1 to
    `maxRecords`. When the bytes prove not to be UTF-8 after records were
    visited, they are read again as Windows-1252: `visit` sees record 1 again.
    It may take what it wants of each record. */
NameFileFacts forEachNameRecord (juce::InputStream& bytes, int maxRecords, bool keepLines,
                                 const std::function<void (NameRecord&)>& visit);

/** The name table of a name file's bytes: the names of records 1 to
    `maxRecords`. A read that fails part way gives what was read; the reading
    throws nothing (should an allocation fail, the table is empty). */
juce::StringArray readNameTable (juce::InputStream& bytes, int maxRecords);

/** The same, from a file. A missing or unreadable file, a directory, or anything
    else that is not a regular file (a FIFO, a device) gives an empty table. */
juce::StringArray readNameTable (const juce::File& file, int maxRecords);

} // namespace knobcellar
