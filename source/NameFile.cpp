#include "NameFile.h"

#include <cstring>
#include <limits>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace knobcellar
{

namespace
{

// Hardening: a FIFO, a socket or a device (a link to /dev/zero, say) passes
// File::existsAsFile, yet opening a FIFO blocks until someone writes to it and
// a device may never end. Only a regular file, reached through any links, is
// read; anything else reads as no file.
bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

// Robustness: JUCE's UTF-8 check looks only at the value that a lead byte and
// the bytes after it make, not at whether those are continuation bytes, so it
// passes malformed text (C3 29, E9 F6 CD, C3 00). JUCE's character functions
// then step over such sequences in different ways: a String can be read past
// its end (String::substring did so on a name, found by the fuzzer), and
// lengths disagree. Text is read as UTF-8 only when it is also well formed:
// every lead byte followed by as many continuation bytes as it announces, up to
// the first NUL; otherwise every byte is a Windows-1252 character, as for any
// text that is not valid UTF-8.
bool isWellFormedUtf8 (const char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = (juce::uint8) bytes[i];

        if (lead == 0)
            return true;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;

        if (extra == 0 || lead >= 0xf8 || i + extra >= size)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if (((juce::uint8) bytes[i + k] & 0xc0) != 0x80)
                return false;

        i += 1 + extra;
    }

    return true;
}

// Memory: JUCE decodes Windows-1252 through four bytes per character, then
// copies that into the String (a 200 MB file took 1.2 GB and 10 s). As each
// byte is one character, the text of a file's first n bytes is the start of
// its whole text; so only a prefix is decoded, grown until it holds the
// records that can name parameters. Its last line may be cut short, so a
// prefix counts when it holds one record more than needed, or ends the text
// (its end, or a NUL). The fuzz build starts with a tiny prefix.
#ifndef KNOBCELLAR_FIRST_WINDOWS1252_PREFIX
 #define KNOBCELLAR_FIRST_WINDOWS1252_PREFIX (64 * 1024)
#endif

/** What String::createStringFromData makes of bytes it reads as Windows-1252. */
juce::String windows1252Text (const char* bytes, size_t size)
{
    juce::HeapBlock<juce::juce_wchar> unicode (size + 1);

    for (size_t i = 0; i < size; ++i)
        unicode[i] = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) bytes[i]);

    unicode[size] = 0;
    return juce::String (juce::CharPointer_UTF32 (unicode));
}

juce::StringArray namesOfWindows1252 (const char* bytes, size_t size, int maxRecords)
{
    for (size_t prefix = KNOBCELLAR_FIRST_WINDOWS1252_PREFIX;; prefix *= 4)
    {
        const auto length = juce::jmin (prefix, size);
        const bool endsTheText = length == size || std::memchr (bytes, 0, length) != nullptr;
        const auto recordsWanted = endsTheText ? maxRecords : juce::jmin (maxRecords, std::numeric_limits<int>::max() - 1) + 1;
        auto names = parseNameTable (windows1252Text (bytes, length), recordsWanted);

        if (endsTheText)
            return names;

        if (names.size() > maxRecords)
        {
            names.removeRange (maxRecords, names.size());
            return names;
        }
    }
}

/** Whether the bytes of a name file are read as Windows-1252: no UTF-16 mark,
    more than one byte, and not valid, well-formed UTF-8 after any UTF-8 mark. */
bool isWindows1252 (const char* bytes, size_t size)
{
    if (size < 2 || size > (size_t) std::numeric_limits<int>::max()
        || juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
        || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return false;

    const size_t bom = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;
    return ! (juce::CharPointer_UTF8::isValidString (bytes + bom, (int) (size - bom)) && isWellFormedUtf8 (bytes + bom, size - bom));
}

} // namespace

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
    // JUCE's own decoding does what the format asks for, but for text that its
    // UTF-8 check passes and that is not well formed (see isWellFormedUtf8);
    // the String it returns is NUL-terminated, so the text ends at the first NUL.
    const auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 2 && numBytes <= (size_t) std::numeric_limits<int>::max()
        && ! juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
        && ! juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        const size_t bom = numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;

        if (! isWellFormedUtf8 (bytes + bom, numBytes - bom))
            return windows1252Text (bytes + bom, numBytes - bom);
    }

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
    if (! file.existsAsFile() || ! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());

    if (isWindows1252 (data, bytes.getSize()))
    {
        const size_t bom = bytes.getSize() >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
        return namesOfWindows1252 (data + bom, bytes.getSize() - bom, maxRecords);
    }

    return parseNameTable (decodeNameFileText (data, bytes.getSize()), maxRecords);
}

} // namespace knobcellar
