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

// Speed: the reading works on the bytes of the text, UTF-8 as a juce::String
// holds it, and makes a String only for each name. Line breaks, TABs and
// commas are single bytes that never occur inside a well-formed multi-byte
// character, so they are found by byte; white space and character counts go
// through CharPointer_UTF8, as String::trim and String::substring do. The
// names are thus exactly those that the whole-text String,
// StringArray::addLines, indexOfChar, substring and trim give. A line with a
// malformed sequence (which JUCE's UTF-8 check lets through, and which its
// character functions step over in different ways) is handed to those String
// functions themselves.

/** A line of the text, without its line break. */
struct Line
{
    const char* begin;
    const char* end;
    bool isWellFormed; // every character ASCII or a well-formed UTF-8 sequence
    bool isAscii;      // every character ASCII: one byte each
};

/** The length of the well-formed UTF-8 sequence of 2 to 4 bytes at `p`, or 0. */
int wellFormedSequenceLength (const char* p, const char* end)
{
    const auto lead = (juce::uint8) p[0];
    juce::uint8 low = 0x80, high = 0xbf;
    int length = 0;

    if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)  { length = 3; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
    else if (lead >= 0xf0 && lead <= 0xf4)  { length = 4; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
    else                                    return 0;

    if (end - p < length || (juce::uint8) p[1] < low || (juce::uint8) p[1] > high)
        return 0;

    for (int i = 2; i < length; ++i)
        if (((juce::uint8) p[i] & 0xc0) != 0x80)
            return 0;

    return length;
}

/** True when the eight bytes at `p` are ASCII and none is NUL. */
bool areEightAsciiNotNul (const char* p)
{
    constexpr juce::uint64 lowBits = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    juce::uint64 word;
    std::memcpy (&word, p, sizeof (word));
    return (word & highBits) == 0 && ((word - lowBits) & ~word & highBits) == 0; // no high bit, no NUL
}

/** CharPointer_UTF8::isValidString (bytes, size), sooner: a run of ASCII bytes
    that are not NUL is valid whatever it holds, so JUCE's check starts after
    the run, which eight bytes at a time covers most name files whole. */
bool isValidUtf8 (const char* bytes, size_t size)
{
    size_t ascii = 0;

    while (ascii + 8 <= size && areEightAsciiNotNul (bytes + ascii))
        ascii += 8;

    return juce::CharPointer_UTF8::isValidString (bytes + ascii, (int) (size - ascii));
}

/** Takes the next line off `text` as StringArray::addLines cuts it: up to LF,
    CR LF, a lone CR, or the end of the text, which is `end` or the first
    character that reads as NUL. Sets `isLast` at the end of the text. */
Line takeLine (const char*& text, const char* end, bool& isLast)
{
    Line line { text, text, true, true };

    for (auto* p = text;;)
    {
        const auto byte = p < end ? (juce::uint8) *p : 0;

        if (byte > '\r' && byte < 0x80)
        {
            ++p;
            continue;
        }

        if (byte == 0 || byte == '\n' || byte == '\r')
        {
            line.end = p;
            isLast = byte == 0;
            text = p + (byte == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1);
            return line;
        }

        line.isAscii = line.isAscii && byte < 0x80;

        if (byte < 0x80)
        {
            ++p;
        }
        else if (const auto length = wellFormedSequenceLength (p, end))
        {
            p += length;
        }
        else
        {
            // JUCE's own decoding says where this character ends, and whether it
            // reads as NUL; what lies past `end` reads as the String's NUL.
            line.isWellFormed = false;
            char sequence[5] {};
            std::memcpy (sequence, p, (size_t) juce::jmin ((ptrdiff_t) 4, end - p));
            juce::CharPointer_UTF8 character (sequence);

            if (character.getAndAdvance() == 0)
            {
                line.end = p;
                isLast = true;
                return line;
            }

            p += character.getAddress() - sequence;
        }
    }
}

juce::String toString (Line line)
{
    return juce::String (juce::CharPointer_UTF8 (line.begin), juce::CharPointer_UTF8 (line.end));
}

bool isBlank (Line line)
{
    if (! line.isWellFormed)
        return ! toString (line).containsNonWhitespaceChars();

    for (juce::CharPointer_UTF8 c (line.begin); c.getAddress() < line.end; ++c)
        if (! c.isWhitespace())
            return false;

    return true;
}

/** The name of a record held as a String: the field after the first TAB, else
    the first comma (whose index goes to `separator`), trimmed and cut. */
juce::String nameOfRecord (const juce::String& record, int& separator)
{
    separator = record.indexOfChar ('\t');

    if (separator < 0)
        separator = record.indexOfChar (',');

    auto name = (separator < 0 ? record : record.substring (separator + 1)).trim();
    return name.length() > maxNameLength ? name.substring (0, maxNameLength) : name;
}

/** The same as nameOfRecord, found in the record's bytes: one allocation. */
juce::String nameOfRecord (Line record)
{
    if (! record.isWellFormed)
    {
        int separator = -1;
        return nameOfRecord (toString (record), separator);
    }

    const auto size = (size_t) (record.end - record.begin);
    auto* separator = static_cast<const char*> (std::memchr (record.begin, '\t', size));

    if (separator == nullptr)
        separator = static_cast<const char*> (std::memchr (record.begin, ',', size));

    juce::CharPointer_UTF8 start (separator != nullptr ? separator + 1 : record.begin), end (record.end);

    while (start < end && start.isWhitespace())
        ++start;

    for (auto previous = end; end > start && (--previous).isWhitespace();)
        end = previous;

    auto cut = start;

    if (record.isAscii)
        cut = juce::CharPointer_UTF8 (start.getAddress() + juce::jmin ((ptrdiff_t) maxNameLength, end.getAddress() - start.getAddress()));
    else
        for (int length = 0; length < maxNameLength && cut < end; ++length)
            ++cut;

    return cut > start ? juce::String (start, cut) : juce::String();
}

/** Calls visit (recordNumber, lineNumber, record) for the records of the
    UTF-8 text [text, end), in order, stopping after maxRecords or when visit
    returns false. Blank lines before the first non-blank one are not
    records; lines past the last record visited are never looked at. */
template <typename Visit>
bool forEachRecordLine (const char* text, const char* end, int maxRecords, Visit&& visit)
{
    if (text == end || *text == 0 || maxRecords <= 0)
        return true;

    for (int lineNumber = 1, recordNumber = 0;; ++lineNumber)
    {
        bool isLast = false;
        const auto line = takeLine (text, end, isLast);

        // See forEachRecordOfString: such a text is cut into lines otherwise.
        if (! line.isWellFormed)
            return false;

        if (recordNumber > 0 || ! isBlank (line))
            if (! visit (++recordNumber, lineNumber, line) || recordNumber >= maxRecords)
                return true;

        if (isLast)
            return true;
    }
}

// Robustness: JUCE's UTF-8 check lets some malformed sequences through (a lead
// byte with an ASCII byte after it), and StringArray::addLines cuts lines by
// JUCE's decoding of them: a lone 0xCD decodes as CR, and after a CR whatever
// decodes as LF is stepped over by its lead byte's length. So once
// forEachRecordLine meets a line with a malformed sequence, the text is cut
// here, on the String itself, the way addLines cuts it; the lines before that
// one are the same either way, and their `recordsDone` records are not
// visited again.
template <typename Visit>
void forEachRecordOfString (const juce::String& text, int maxRecords, int recordsDone, Visit&& visit)
{
    auto next = text.getCharPointer();

    if (next.isEmpty() || maxRecords <= 0)
        return;

    for (int lineNumber = 1, recordNumber = 0;; ++lineNumber)
    {
        const auto start = next;
        auto end = next;
        bool isLast = false;

        for (;;)
        {
            end = next;
            const auto c = next.getAndAdvance();

            if (c == 0)     { isLast = true; break; }
            if (c == '\n')  break;
            if (c == '\r')  { if (*next == '\n') ++next; break; }
        }

        const juce::String line (start, end);

        if (recordNumber > 0 || line.trim().isNotEmpty())
        {
            if (++recordNumber > recordsDone && ! visit (recordNumber, lineNumber, line))
                return;

            if (recordNumber >= maxRecords)
                return;
        }

        if (isLast)
            return;
    }
}

/** The names of [text, end); `whole` is the String they lie in, if any. */
juce::StringArray namesOf (const char* text, const char* end, int maxRecords, const juce::String* whole = nullptr)
{
    juce::StringArray names;
    names.ensureStorageAllocated (juce::jmin (maxRecords, 4096)); // a bank's worth, up front
    const bool isDone = forEachRecordLine (text, end, maxRecords, [&names] (int, int, Line record)
    {
        names.add (nameOfRecord (record));
        return true;
    });

    if (! isDone)
    {
        // The same String as String::createStringFromData makes of these bytes.
        const auto ownText = whole != nullptr ? juce::String() : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (end));
        forEachRecordOfString (whole != nullptr ? *whole : ownText, maxRecords, names.size(),
                               [&names] (int, int, const juce::String& record)
        {
            int separator = -1;
            names.add (nameOfRecord (record, separator));
            return true;
        });
    }

    return names;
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
        // Speed: ASCII, most of a name file, eight bytes at a time.
        if (i + 8 <= size && areEightAsciiNotNul (bytes + i))
        {
            i += 8;
            continue;
        }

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

        // A UTF-8 mark and nothing else is empty text; JUCE would read the
        // byte past the data to find that out (found by the fuzzer).
        if (bom == numBytes)
            return {};

        if (! isWellFormedUtf8 (bytes + bom, numBytes - bom))
            return windows1252Text (bytes + bom, numBytes - bom);
    }

    return juce::String::createStringFromData (data, (int) numBytes);
}

void forEachNameRecord (const juce::String& text, int maxRecords,
                        const std::function<bool (const NameRecord&)>& visit)
{
    const auto* bytes = text.toRawUTF8();
    NameRecord record;

    const auto visitRecord = [&] (int number, int lineNumber, const juce::String& line)
    {
        record.number = number;
        record.lineNumber = lineNumber;
        record.line = line;
        record.name = nameOfRecord (record.line, record.separator);
        return visit (record);
    };

    bool isStopped = false;
    const bool isDone = forEachRecordLine (bytes, bytes + std::strlen (bytes), maxRecords, [&] (int number, int lineNumber, Line line)
    {
        isStopped = ! visitRecord (number, lineNumber, toString (line));
        return ! isStopped;
    });

    if (! isDone && ! isStopped)
        forEachRecordOfString (text, maxRecords, record.number, visitRecord);
}

juce::StringArray parseNameTable (const juce::String& text, int maxRecords)
{
    const auto* bytes = text.toRawUTF8();
    return namesOf (bytes, bytes + std::strlen (bytes), maxRecords, &text);
}

juce::StringArray parseNameFileBytes (const void* data, size_t numBytes, int maxRecords)
{
    // Speed and memory: valid UTF-8 (with no UTF-16 mark, and more than the one
    // byte that decodes as a character of its own) is the text itself, which
    // String::createStringFromData would copy whole up to its first NUL; it is
    // read in place instead. Every other file goes through JUCE's decoding.
    const auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 2 && numBytes <= (size_t) std::numeric_limits<int>::max()
        && ! juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
        && ! juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        auto size = numBytes;

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        {
            bytes += 3;
            size -= 3;
        }

        if (isValidUtf8 (bytes, size) && isWellFormedUtf8 (bytes, size))
            return namesOf (bytes, bytes + size, maxRecords);

        return namesOfWindows1252 (bytes, size, maxRecords);
    }

    return parseNameTable (decodeNameFileText (data, numBytes), maxRecords);
}

juce::StringArray readNameTable (const juce::File& file, int maxRecords)
{
    if (! file.existsAsFile() || ! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // Speed: one read into a block of the file's size, rather than a copy
    // through a stream buffer.
    juce::MemoryBlock bytes ((size_t) juce::jmax ((juce::int64) 0, in.getTotalLength()));
    size_t got = 0;

    while (got < bytes.getSize())
    {
        const auto chunk = (int) juce::jmin (bytes.getSize() - got, (size_t) 1 << 30);
        const auto n = in.read (static_cast<char*> (bytes.getData()) + got, chunk);

        if (n <= 0)
            break;

        got += (size_t) n;
    }

    bytes.setSize (got);
    return parseNameFileBytes (bytes.getData(), bytes.getSize(), maxRecords);
}

} // namespace knobcellar
