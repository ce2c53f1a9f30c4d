#include "NameFile.h"

#include <algorithm>
#include <optional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

// The fuzz build reads in tiny chunks, so that chunk boundaries fall inside
// characters, surrogate pairs and CR LF.
#ifndef KNOBCELLAR_NAME_FILE_CHUNK_BYTES
 #define KNOBCELLAR_NAME_FILE_CHUNK_BYTES 65536
#endif

namespace knobcellar
{
namespace
{

using juce::juce_wchar;

/** A stream's bytes one at a time, through a buffer of fixed size. */
struct ByteReader
{
    juce::InputStream& stream;
    const juce::int64 origin = stream.getPosition();
    juce::HeapBlock<juce::uint8> buffer { KNOBCELLAR_NAME_FILE_CHUNK_BYTES };
    const juce::uint8* cursor = buffer.get();
    const juce::uint8* end = cursor;
    juce::int64 bufferStart = 0;   // the offset of the buffer's first byte
    bool isExhausted = false;      // a read gave nothing: the end, or a failure

    forcedinline int next()   // -1 past the end
    {
        return cursor < end || refill() ? *cursor++ : -1;
    }

    bool refill()
    {
        bufferStart += end - buffer.get();
        const auto size = isExhausted ? 0 : juce::jmax (0, stream.read (buffer, KNOBCELLAR_NAME_FILE_CHUNK_BYTES));
        cursor = buffer.get();
        end = cursor + size;
        isExhausted = size == 0;
        return ! isExhausted;
    }

    juce::int64 offset() const { return bufferStart + (cursor - buffer.get()); }

    void seek (juce::int64 newOffset)
    {
        isExhausted = false;

        if (newOffset >= bufferStart && newOffset <= bufferStart + (end - buffer.get()))
            return (void) (cursor = buffer.get() + (newOffset - bufferStart));

        stream.setPosition (origin + newOffset);
        bufferStart = newOffset;
        cursor = end = buffer.get();
    }
};

// Each decoder's next() gives the next code point, or 0 at the end of the
// text (the end of the bytes, or a NUL).

/** UTF-16: a surrogate pair is one character, a lone surrogate U+FFFD, an odd
    last byte nothing. */
struct Utf16Decoder
{
    static constexpr bool readsAsciiAsBytes = false;
    const bool isBigEndian;
    int pendingUnit = -1;   // read after a lone high surrogate

    int nextUnit (ByteReader& bytes)
    {
        if (pendingUnit >= 0)
            return std::exchange (pendingUnit, -1);

        const auto first = bytes.next(), second = bytes.next();
        return second < 0 ? 0 : isBigEndian ? first << 8 | second : second << 8 | first;
    }

    forcedinline juce_wchar next (ByteReader& bytes)
    {
        const auto unit = nextUnit (bytes);

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            const auto low = nextUnit (bytes);

            if (low >= 0xdc00 && low <= 0xdfff)
                return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);

            pendingUnit = low;
        }

        return unit >= 0xd800 && unit <= 0xdfff ? 0xfffd : unit;
    }
};

/** Well-formed UTF-8 only (Unicode's table 3-7: no overlong forms, surrogates
    or values past U+10FFFF). The first sequence that breaks it ends the text
    and is noted. */
struct Utf8Decoder
{
    static constexpr bool readsAsciiAsBytes = true;   // a byte below 0x80 is that character
    juce::int64 invalidAt = -1;
    int invalidLead = 0;

    forcedinline juce_wchar next (ByteReader& bytes)
    {
        const auto lead = bytes.next();

        if (lead < 0x80)
            return juce::jmax (0, lead);

        int extra = 0, low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
        else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }

        const auto leadAt = bytes.offset() - 1;
        auto c = (juce_wchar) (lead & (0x3f >> extra));

        for (int i = 0; i < extra; ++i, low = 0x80, high = 0xbf)
        {
            const auto byte = bytes.next();
            extra = byte < low || byte > high ? 0 : extra;
            c = c << 6 | (byte & 0x3f);
        }

        if (extra > 0)
            return c;

        invalidAt = leadAt;
        invalidLead = lead;
        return 0;
    }
};

/** Windows-1252 as JUCE maps it, so that no stored file changes its names. A
    file of one byte is the character of that code instead (JUCE's reading). */
struct Windows1252Decoder
{
    static constexpr bool readsAsciiAsBytes = true;
    const bool isOneByteFile;

    forcedinline juce_wchar next (ByteReader& bytes) const
    {
        const auto byte = bytes.next();
        return byte <= 0 ? 0 : isOneByteFile ? (juce_wchar) byte
                                             : juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) byte);
    }
};

/** Which ASCII characters are white space (CharacterFunctions::isWhitespace,
    what String::trim removes), asked once per reading. */
struct AsciiWhiteSpace
{
    bool isSpace[0x80];

    AsciiWhiteSpace()
    {
        for (juce_wchar c = 0; c < 0x80; ++c)
            isSpace[c] = juce::CharacterFunctions::isWhitespace (c);
    }

    bool operator() (juce::uint8 byte) const { return isSpace[byte]; }   // byte < 0x80
};

/** Cuts the decoded text into lines at LF, CR LF or a lone CR (the text after
    the last break is one more line; an empty text has none), and each line
    into the name its record would have. */
template <typename Decoder>
struct LineReader
{
    Decoder& decoder;
    ByteReader& bytes;
    const bool keepText;
    bool hasText = false, afterCarriageReturn = false, isFinished = false;
    std::vector<juce_wchar> text {};   // the line, when asked for
    const AsciiWhiteSpace isAsciiSpace {};

    /** Reads the next line into `record`; false past the last line. */
    bool read (NameRecord& record, bool& isBlank)
    {
        if (isFinished)
            return false;

        if constexpr (Decoder::readsAsciiAsBytes)
        {
            if (bytes.cursor < bytes.end)
            {
                if (std::exchange (afterCarriageReturn, false) && *bytes.cursor == '\n')
                    ++bytes.cursor;   // CR LF is one break

                if (const auto isLine = readAsciiLine (record, isBlank))
                    return *isLine;
            }
        }

        // Of the name field: its first maxNameLength characters after its
        // leading white space, and whether a character past them is not white
        // space. Speed: the line's state lives in locals.
        char field[maxNameLength * 4];
        int length = 0, size = 0, sizeToLastText = 0, separatorIndex = -1;
        bool isCut = false, isEmpty = true, keepsText = keepText;
        juce_wchar separator = 0;
        isBlank = true;
        text.clear();
        auto c = decoder.next (bytes);

        if (std::exchange (afterCarriageReturn, false) && c == '\n')
            c = decoder.next (bytes);   // CR LF is one break

        for (;; c = decoder.next (bytes))
        {
            if (c <= '\r' && (c == 0 || c == '\n' || c == '\r'))
            {
                const auto* nameEnd = field + (isCut ? size : sizeToLastText);
                record.name = nameEnd == field ? juce::String() : juce::String (juce::CharPointer_UTF8 (field), juce::CharPointer_UTF8 (nameEnd));
                if (keepsText)
                    record.line = juce::String (juce::CharPointer_UTF32 (text.data()), text.size());

                record.separator = separatorIndex;
                afterCarriageReturn = c == '\r';
                isFinished = c == 0;
                const auto isLine = c != 0 || ! isEmpty || hasText;
                hasText = true;
                return isLine;
            }

            isEmpty = false;

            if (keepsText)
                text.push_back (c);

            // Speed: printable ASCII past the comma, most of a name file, is
            // no break, separator or white space.
            if (c > ',' && c < 0x7f)
            {
                isBlank = false;
                isCut = length == maxNameLength;

                if (! isCut)
                {
                    field[size++] = (char) c;
                    sizeToLastText = size;
                    ++length;
                }

                continue;
            }

            const auto isSpace = juce::CharacterFunctions::isWhitespace (c);
            isBlank = isBlank && isSpace;

            if ((c == '\t' && separator != '\t') || (c == ',' && separator == 0))
            {
                // A TAB anywhere wins over commas: the field starts after it.
                separator = c;
                separatorIndex = (int) text.size() - 1;
                length = size = sizeToLastText = 0;
                isCut = false;
            }
            else if (length == maxNameLength)
            {
                isCut = isCut || ! isSpace;
            }
            else if (length > 0 || ! isSpace)
            {
                if (c < 0x80)
                {
                    field[size++] = (char) c;
                }
                else
                {
                    juce::CharPointer_UTF8 end (field + size);
                    end.write (c);
                    size = (int) (end.getAddress() - field);
                }

                ++length;
                sizeToLastText = isSpace ? sizeToLastText : size;
            }
        }
    }

    /** Speed: a line of ASCII alone, break included, that lies whole in the
        buffer, is read from there as the plain bytes it is, by the same
        rules. Any other line is left unread for the reading above. */
    std::optional<bool> readAsciiLine (NameRecord& record, bool& isBlank)
    {
        const auto* const start = bytes.cursor;
        const juce::uint8* tab = nullptr;
        const juce::uint8* comma = nullptr;

        for (const auto* p = start; p < bytes.end; ++p)
        {
            const auto byte = *p;

            if (byte > ',')
            {
                if (byte < 0x80)
                    continue;

                return {};
            }

            if (byte == '\t' || byte == ',')
            {
                auto& first = byte == '\t' ? tab : comma;
                first = first != nullptr ? first : p;
                continue;
            }

            if (byte != 0 && byte != '\n' && byte != '\r')
                continue;

            // A TAB anywhere wins over commas: the field starts after it.
            const auto* separator = tab != nullptr ? tab : comma;
            const auto* first = separator != nullptr ? separator + 1 : start;
            const auto* last = p;

            while (first < last && isAsciiSpace (*first))    ++first;
            while (last > first && isAsciiSpace (last[-1]))  --last;

            last = std::min (last, first + maxNameLength);   // trimmed, then cut
            const auto toString = [] (const juce::uint8* from, const juce::uint8* to)
            {
                return from == to ? juce::String() : juce::String (juce::CharPointer_UTF8 ((const char*) from),
                                                                   juce::CharPointer_UTF8 ((const char*) to));
            };

            record.name = toString (first, last);
            if (keepText)
                record.line = toString (start, p);

            record.separator = separator != nullptr ? (int) (separator - start) : -1;
            isBlank = std::all_of (start, p, [this] (juce::uint8 b) { return isAsciiSpace (b); });
            afterCarriageReturn = byte == '\r';
            isFinished = byte == 0;
            bytes.cursor = p + 1;
            const auto isLine = byte != 0 || p > start || hasText;
            hasText = true;
            return isLine;
        }

        return {};
    }

    /** Reads on to the end of the text, so that the decoder sees every byte. */
    void skipToTheEnd()
    {
        if (std::exchange (isFinished, true))
            return;

        do
        {
            // Speed: ASCII but NUL, which ends the text, is valid in any decoder that reads it as bytes.
            if constexpr (Decoder::readsAsciiAsBytes)
                bytes.cursor = std::find_if (bytes.cursor, bytes.end, [] (juce::uint8 byte) { return byte == 0 || byte >= 0x80; });
        }
        while (decoder.next (bytes) != 0);
    }
};

/** Visits records 1 to maxRecords of the text, and notes its line count and
    the bytes after a NUL that ends it. Only UTF-8 reads on once the records
    are done: whether it is valid needs every byte. */
template <typename Decoder, typename Visit>
void readRecords (Decoder& decoder, ByteReader& bytes, int maxRecords, bool keepLines,
                  Visit& visit, NameFileFacts& facts)
{
    LineReader<Decoder> lines { decoder, bytes, keepLines };
    NameRecord record;
    bool isBlank = true;

    for (int lineNumber = 1; record.number < maxRecords && lines.read (record, isBlank); ++lineNumber)
    {
        facts.lineCount = lineNumber;

        if (record.number > 0 || ! isBlank)   // blank lines before the first record are none
        {
            ++record.number;
            record.lineNumber = lineNumber;
            visit (record);
        }
    }

    if constexpr (std::is_same_v<Decoder, Utf8Decoder>)
        lines.skipToTheEnd();

    if (lines.isFinished && ! bytes.isExhausted)
        facts.bytesAfterNul = bytes.stream.getTotalLength() - bytes.origin - bytes.offset();
}

// Hardening: a FIFO or a device passes File::existsAsFile, yet opening a FIFO
// blocks and a device may never end; only a regular file is read.
bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

// Whether `file` is a file or a link that leads to one. POSIX's stat, which
// File::existsAsFile uses, follows links; on Windows the attributes describe
// the link itself, so a link counts there only when it opens as a file.
bool leadsToAFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    if (file.isSymbolicLink())
        return juce::FileInputStream (file).openedOk();
   #endif
    return file.existsAsFile();
}

// Speed: the plug-in's own visitor is called directly, not through a std::function.
template <typename Visit>
NameFileFacts readNameFile (juce::InputStream& stream, int maxRecords, bool keepLines, Visit& visit)
{
    NameFileFacts facts;
    ByteReader bytes { stream };
    const auto first = bytes.next(), second = bytes.next();

    if (first < 0)
        return facts;

    if ((first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff))
    {
        facts.encoding = first == 0xff ? NameFileEncoding::utf16LittleEndian : NameFileEncoding::utf16BigEndian;
        Utf16Decoder utf16 { first == 0xfe };
        readRecords (utf16, bytes, maxRecords, keepLines, visit, facts);
        return facts;
    }

    const juce::int64 textStart = first == 0xef && second == 0xbb && bytes.next() == 0xbf ? 3 : 0;
    facts.encoding = textStart > 0 ? NameFileEncoding::utf8WithByteOrderMark : NameFileEncoding::utf8;
    bytes.seek (textStart);
    Utf8Decoder utf8;
    readRecords (utf8, bytes, maxRecords, keepLines, visit, facts);

    if (utf8.invalidAt < 0)
        return facts;

    // Not UTF-8, so every byte is a Windows-1252 character: read again.
    const auto invalidLine = juce::jmax (1, facts.lineCount);
    facts = { NameFileEncoding::windows1252, utf8.invalidAt, utf8.invalidLead, invalidLine };
    bytes.seek (textStart);
    Windows1252Decoder windows1252 { second < 0 };
    readRecords (windows1252, bytes, maxRecords, keepLines, visit, facts);
    return facts;
}

} // namespace

juce::File locateNameFile (const juce::File& image, const juce::File& executable)
{
    // The image's directory (Contents/MacOS, Contents/x86_64-linux) has the
    // bundle's Resources folder as its sibling.
    auto inResources = image.getParentDirectory().getSiblingFile ("Resources").getChildFile (nameFileName);
    return leadsToAFile (inResources) ? inResources : executable.getSiblingFile (nameFileName);
}

NameFileFacts forEachNameRecord (juce::InputStream& stream, int maxRecords, bool keepLines,
                                 const std::function<void (NameRecord&)>& visit)
{
    return readNameFile (stream, maxRecords, keepLines, visit);
}

juce::StringArray readNameTable (juce::InputStream& bytes, int maxRecords)
{
    juce::StringArray names;

    // The plug-in throws nothing: should an allocation fail all the same, every
    // parameter keeps its default name.
    try
    {
        names.ensureStorageAllocated (juce::jmin (maxRecords, 4096));   // a bank's worth, up front
        auto addName = [&names] (NameRecord& record)
        {
            if (record.number == 1)
                names.clearQuick();

            names.add (std::move (record.name));
        };
        readNameFile (bytes, maxRecords, false, addName);
    }
    catch (...)
    {
        names.clear();
    }

    return names;
}

juce::StringArray readNameTable (const juce::File& file, int maxRecords)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);
    return in.openedOk() ? readNameTable (in, maxRecords) : juce::StringArray();
}

} // namespace knobcellar
