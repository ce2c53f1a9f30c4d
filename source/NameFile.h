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

/** Turns the bytes of a name file into text: UTF-16 by its byte-order mark,
    otherwise UTF-8 (a BOM dropped), otherwise Windows-1252; the text ends at
    its first NUL. */
juce::String decodeNameFileText (const void* data, size_t numBytes);

/** One record of a name file: a line at or after the first non-blank one. */
struct NameRecord
{
    int number = 0;       // 1-based; record k names parameter number k
    int lineNumber = 0;   // 1-based line of the text the record stands on
    juce::String line;    // the record as written, without its line break
    int separator = -1;   // index in `line` of the first TAB, else the first comma, else -1
    juce::String name;    // the name field, trimmed and cut to maxNameLength
};

/** Calls `visit` for records 1, 2, ... of `text`, stopping after `maxRecords`
    or when `visit` returns false. Lines past the last record visited are never
    split off, so a huge file costs no more than its first records. */
void forEachNameRecord (const juce::String& text, int maxRecords,
                        const std::function<bool (const NameRecord&)>& visit);

/** The names of the first `maxRecords` records of `text`, in record order. */
juce::StringArray parseNameTable (const juce::String& text, int maxRecords);

/** The names of the first `maxRecords` records of a name file's bytes: the
    same as parseNameTable (decodeNameFileText (data, numBytes), maxRecords),
    without a copy of the whole text when it is UTF-8. */
juce::StringArray parseNameFileBytes (const void* data, size_t numBytes, int maxRecords);

/** Reads the name file at `file` into the name table (at most `maxRecords`
    entries). A missing or unreadable file, a directory, or anything else that is
    not a regular file (a FIFO, a device) gives an empty table. */
juce::StringArray readNameTable (const juce::File& file, int maxRecords);

} // namespace knobcellar
