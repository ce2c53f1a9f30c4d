#include "NameFile.h"

namespace knobcellar
{

juce::File locateNameFile (const juce::File& image, const juce::File& executable)
{
    // The image's directory (Contents/MacOS, Contents/x86_64-linux) has the
    // bundle's Resources folder as its sibling.
    auto inResources = image.getParentDirectory().getSiblingFile ("Resources").getChildFile (nameFileName);

    if (inResources.existsAsFile())
        return inResources;

    return executable.getSiblingFile (nameFileName);
}

juce::String decodeNameFileText (const void* data, size_t numBytes)
{
    // JUCE's own decoding does exactly what the format asks for; the String it
    // returns is NUL-terminated, so the text ends at the first NUL.
    return juce::String::createStringFromData (data, (int) numBytes);
}

void forEachNameRecord (const juce::String& text, int maxRecords,
                        const std::function<bool (const NameRecord&)>& visit)
{
    auto next = text.getCharPointer();

    if (next.isEmpty() || maxRecords <= 0)
        return;

    NameRecord record;

    // Line breaks are LF, CR LF or a lone CR; the text after the last break is
    // one more line, even when empty (as juce::StringArray::addLines cuts it).
    for (int lineNumber = 1;; ++lineNumber)
    {
        const auto start = next;
        auto end = next;
        bool isLastLine = false;

        for (;;)
        {
            end = next;
            const auto c = next.getAndAdvance();

            if (c == 0)         { isLastLine = true; break; }
            if (c == '\n')      break;
            if (c == '\r')      { if (*next == '\n') ++next; break; }
        }

        const bool isFirstRecordFound = record.number > 0;
        juce::String line (start, end);

        if (isFirstRecordFound || line.containsNonWhitespaceChars())
        {
            record.number++;
            record.lineNumber = lineNumber;
            record.separator = line.indexOfChar ('\t');

            if (record.separator < 0)
                record.separator = line.indexOfChar (',');

            auto name = (record.separator < 0 ? line : line.substring (record.separator + 1)).trim();
            record.name = name.length() > maxNameLength ? name.substring (0, maxNameLength) : name;
            record.line = std::move (line);

            if (! visit (record) || record.number >= maxRecords)
                return;
        }

        if (isLastLine)
            return;
    }
}

juce::StringArray parseNameTable (const juce::String& text, int maxRecords)
{
    juce::StringArray names;
    forEachNameRecord (text, maxRecords, [&names] (const NameRecord& record)
    {
        names.add (record.name);
        return true;
    });
    return names;
}

juce::StringArray readNameTable (const juce::File& file, int maxRecords)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    return parseNameTable (decodeNameFileText (bytes.getData(), bytes.getSize()), maxRecords);
}

} // namespace knobcellar
