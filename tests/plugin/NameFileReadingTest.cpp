/*
 * Checks how the name-file reader turns bytes into a table of names: decoding, line and field
 * splitting, the cut to 31 characters, the limit on records, and input that cannot be read. Tables
 * pair input bytes with expected names, and both readNameTable and the reference reader are held
 * to them. Where chunk boundaries matter the two readers are compared with each other instead.
 * Most input goes through a temporary file, while a hand-made stream supplies failures in the
 * middle of a read.
 */
#include "NameFile.h"
#include "NameFileReference.h"
#include "ParameterBank.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace NameFileReadingTest
{

using knobcellar::numParameters;
using knobcellar::readNameTable;
namespace test = knobcellar::test;

namespace
{

// Converts the names to UTF-8 byte strings, so that results can be compared directly with the byte
// escapes in the tables.
std::vector<std::string> toStd (const juce::StringArray& names)
{
    std::vector<std::string> result;

    for (auto& name : names)
        result.push_back (name.toStdString());

    return result;
}

// Goes through a real file, so opening and reading are tested along with the parsing. The folder
// is a local that lasts until the result has been built, so the file is there during the reading.
std::vector<std::string> readBytes (const std::string& bytes)
{
    test::TemporaryFolder folder;
    return toStd (readNameTable (test::writeBytes (folder / knobcellar::nameFileName, bytes), numParameters));
}

// Hands the same bytes to the reference straight from memory, with the length given, so that NUL
// bytes inside reach it too.
std::vector<std::string> referenceNames (const std::string& bytes)
{
    return toStd (test::referenceNameTable (bytes.data(), bytes.size(), numParameters));
}

// Puts the byte order mark in front and then splits each unit into two bytes. U+00E9 becomes 00 E9
// in big-endian order and E9 00 in little-endian order. Surrogates are written unit by unit
// without a check, so malformed text can be made as well.
std::string utf16 (const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";

    for (auto unit : text)
    {
        const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
        // The braces build a string of exactly two characters, so a zero byte, which every ASCII
        // character has here, is kept.
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }

    return bytes;
}

// One input with the names it must give, in UTF-8. The rule is printed when the case fails. An
// empty list of names means no record at all, which differs from a list holding one empty name.
struct FormatCase
{
    const char* rule;
    std::string bytes;
    std::vector<std::string> names;
};

// Names go by the order of records, not by the ID field: "5,A" followed by "3,B" gives A and then
// B. A separator makes a line a record even with nothing around it, while leading lines of white
// space alone are passed over. Trimming comes before the cut, so 30 letters, a space and "yz" keep
// the space as their 31st character. Literals are split after some escapes because a hexadecimal
// escape takes in every hexadecimal digit that follows.
const std::vector<FormatCase> formatCases {
    // Decoding
    { "empty file",                        "",                                  {} },
    { "one byte is one character",         "A",                                 { "A" } },
    { "one high byte is that character",   "\xE9",                              { "\xC3\xA9" } },
    { "UTF-8",                             "1,Caf\xC3\xA9\n2,Beta",             { "Caf\xC3\xA9", "Beta" } },
    { "UTF-8 with BOM",                    "\xEF\xBB\xBF" "1,Caf\xC3\xA9\n2,Beta", { "Caf\xC3\xA9", "Beta" } },
    { "UTF-16 little-endian",              utf16 (u"1,Caf\u00e9\n2,Beta", false), { "Caf\xC3\xA9", "Beta" } },
    { "UTF-16 big-endian",                 utf16 (u"1,Caf\u00e9\n2,Beta", true),  { "Caf\xC3\xA9", "Beta" } },
    { "invalid UTF-8 is Windows-1252",     "1,Caf\xE9\n2,\x80uro",              { "Caf\xC3\xA9", "\xE2\x82\xAC" "uro" } },
    { "NUL ends the text",                 std::string ("1,A\n2,B\0\n3,C", 11), { "A", "B" } },
    // Lines
    { "LF",                                "1,A\n2,B",                          { "A", "B" } },
    { "CR LF is one break",                "1,A\r\n2,B",                        { "A", "B" } },
    { "lone CR",                           "1,A\r2,B",                          { "A", "B" } },
    { "final break gives a last empty record", "1,A\n",                         { "A", "" } },
    { "final CR LF likewise",              "1,A\r\n",                           { "A", "" } },
    { "leading blank lines are skipped",   "\n   \n\t \r\n1,A",                 { "A" } },
    { "only blank lines",                  "\n \t\n\r\n",                       {} },
    { "blank line after the first record", "1,A\n\n3,C",                        { "A", "", "C" } },
    { "white-space line after the first",  "1,A\n \t \n3,C",                    { "A", "", "C" } },
    { "a lone comma is a record",          "\n , \n2,B",                        { "", "B" } },
    // Fields
    { "TAB wins over an earlier comma",    "a,b\tc,d",                          { "c,d" } },
    { "comma record keeps later commas",   "1,x,y",                             { "x,y" } },
    { "TAB record keeps commas",           "1\tx, y",                           { "x, y" } },
    { "no separator takes the whole line", "  Hello World  ",                   { "Hello World" } },
    { "a number alone is a name",          "42",                                { "42" } },
    { "quotes are ordinary characters",    "1,\"Quoted\"",                      { "\"Quoted\"" } },
    { "trimmed outside, not inside",       "1 ,   inner  space   ",             { "inner  space" } },
    { "ID fields are never read",          "5,A\n3,B\n9,C\n9,D",                { "A", "B", "C", "D" } },
    { "a header is an ordinary record",    "ID,Name\n1,A",                      { "Name", "A" } },
    // The 31-character cut
    { "31 characters stay whole",          "1," + test::repeat ("x", 31),             { test::repeat ("x", 31) } },
    { "32 characters are cut to 31",       "1," + test::repeat ("x", 32),             { test::repeat ("x", 31) } },
    { "31 two-byte characters stay whole", "1," + test::repeat ("\xC3\xA9", 31),      { test::repeat ("\xC3\xA9", 31) } },
    { "the cut counts characters",         "1," + test::repeat ("\xC3\xA9", 40),      { test::repeat ("\xC3\xA9", 31) } },
    { "nothing is trimmed after the cut",  "1," + test::repeat ("x", 30) + " yz",     { test::repeat ("x", 30) + " " } },
};

// Characters are code points: a surrogate pair is one, a lone surrogate is
// U+FFFD, and only well-formed UTF-8 is UTF-8.
const std::string smile = "\xF0\x9F\x98\x80", replacement = "\xEF\xBF\xBD";

// Uses the two strings defined just above, which must stay above it: objects in one file are
// initialised in order of definition. Text that is not well-formed UTF-8 is expected as
// Windows-1252 throughout, so ED A0 80 gives three characters ending in the euro sign. Byte 90 has
// no character there and is expected as U+0007. A single byte 80 is the exception, taken as U+0080
// and not as the euro sign.
const std::vector<FormatCase> codePointCases {
    { "UTF-8 past the BMP: one character at the cut", "1," + test::repeat ("a", 30) + smile + "b", { test::repeat ("a", 30) + smile } },
    { "an encoded surrogate is not UTF-8",            "1,\xED\xA0\x80",                       { "\xC3\xAD\xC2\xA0\xE2\x82\xAC" } },
    { "an overlong form is not UTF-8",                "1,\xC0\xAF",                           { "\xC3\x80\xC2\xAF" } },
    { "past U+10FFFF is not UTF-8",                   "1,\xF4\x90\x80\x80",                   { "\xC3\xB4\x07\xE2\x82\xAC\xE2\x82\xAC" } },
    { "one byte is the character of its code",        "\x80",                                 { "\xC2\x80" } },
};

// Holds text as UTF-16 units without a byte order mark, because utf16 adds the mark and each case
// is run in both byte orders.
struct Utf16Case
{
    const char* rule;
    std::u16string text;
    std::vector<std::string> names;
};

// Repeats a whole string, so a surrogate pair can be repeated without being torn apart; the result
// then has two units for each repetition.
std::u16string units (const std::u16string& s, int times)
{
    std::u16string result;

    for (int i = 0; i < times; ++i)
        result += s;

    return result;
}

// The cut counts a pair once: 30 letters and a pair are 32 units but 31 characters, so nothing is
// lost. A half without its partner becomes U+FFFD, also when a line break or a NUL stands between
// the halves. The literal before "b" is closed after the escape, since b is itself a hexadecimal
// digit and would be read as part of it.
const std::vector<Utf16Case> surrogateCases {
    { "a pair is one character at the cut",   u"1," + units (u"a", 30) + u"\U0001F600",  { test::repeat ("a", 30) + smile } },
    { "a pair just past the 31st character",  u"1," + units (u"a", 31) + u"\U0001F600",  { test::repeat ("a", 31) } },
    { "a pair first, then 31 characters",     u"1,\U0001F600" + units (u"a", 31),         { smile + test::repeat ("a", 30) } },
    { "31 pairs stay whole",                  u"1," + units (u"\U0001F600", 32),          { test::repeat (smile, 31) } },
    { "a lone high surrogate",                u"1,a\xD83D" u"b",                          { "a" + replacement + "b" } },
    { "a lone low surrogate",                 u"1,a\xDE00" u"b",                          { "a" + replacement + "b" } },
    { "a lone high surrogate at the end",     u"1,a\xD83D",                               { "a" + replacement } },
    { "a pair the wrong way round",           u"1,\xDE00\xD83D",                          { replacement + replacement } },
    { "a line break between the halves",      u"1,x\xD83D\n\xDE00" u"y",                   { "x" + replacement, replacement + "y" } },
    { "a NUL after a high surrogate",         u"1,a\xD83D" + std::u16string (1, 0) + u"\n2,b", { "a" + replacement } },
};

} // namespace

// The reference is held to the same table, so that the fuzzer's yardstick is
// known to follow the rules too.
TEST (NameFileReading, FollowsTheFormatRules)
{
    for (const auto& c : formatCases)
    {
        EXPECT_EQ (readBytes (c.bytes), c.names) << c.rule;
        EXPECT_EQ (referenceNames (c.bytes), c.names) << "reference: " << c.rule;
    }
}

TEST (NameFileReading, CountsCodePoints)
{
    for (const auto& c : codePointCases)
    {
        EXPECT_EQ (readBytes (c.bytes), c.names) << c.rule;
        EXPECT_EQ (referenceNames (c.bytes), c.names) << "reference: " << c.rule;
    }

    for (const auto& c : surrogateCases)
        for (const bool bigEndian : { false, true })
        {
            // Both byte orders must give the same names, so each case has a single expected list.
            const auto bytes = utf16 (c.text, bigEndian);
            EXPECT_EQ (readBytes (bytes), c.names) << c.rule << (bigEndian ? ", big-endian" : ", little-endian");
            EXPECT_EQ (referenceNames (bytes), c.names) << "reference: " << c.rule << (bigEndian ? ", big-endian" : ", little-endian");
        }
}

// The reader reads 64 KiB at a time: characters, surrogate pairs and CR LF
// that straddle the first boundary read as they would anywhere else.
TEST (NameFileReading, ChunkBoundariesFallInsideCharacters)
{
    // The size of one read in bytes, which is 32768 UTF-16 units. The padding below is computed
    // from it, so the two have to agree for the tails to land on the boundary.
    constexpr int chunk = 64 * 1024;

    for (int shift = 0; shift < 6; ++shift)
    {
        // The first tail has a four-byte character, a CR LF and a two-byte character. The second
        // leaves the second name empty and starts with CR LF. The third ends in a byte that is not
        // UTF-8, which changes how the whole file is decoded.
        for (const auto& tail : { smile + "x\r\n3,\xC3\xA9", std::string ("\r\n3,y"), std::string ("\xC3\xA9\xFF") })
        {
            // The tail starts at byte 2 + (65536 - 4 - shift) + 3 = 65537 - shift. With shift 1 it
            // starts right on the boundary; with shifts 2, 3 and 4 the first one, two or three
            // bytes of the four-byte character fall before it.
            const auto bytes = "1," + test::repeat ("a", chunk - 4 - shift) + "\n2," + tail;
            EXPECT_EQ (readBytes (bytes), referenceNames (bytes)) << "UTF-8, shift " << shift;
        }

        // With the byte order mark counted, the pair starts at unit 1 + 2 + (32763 - shift) + 3 =
        // 32769 - shift. At shift 2 its high half is the last unit of the first chunk and its low
        // half opens the next; at shift 4 the same happens to CR and LF.
        const auto text = u"1," + units (u"a", chunk / 2 - 5 - shift) + u"\n2,\U0001F600\r\n3,\xD83D";
        for (const bool bigEndian : { false, true })
        {
            const auto bytes = utf16 (text, bigEndian);
            EXPECT_EQ (readBytes (bytes), referenceNames (bytes)) << "UTF-16, shift " << shift;
        }
    }
}

TEST (NameFileReading, StopsAtTheLastParameter)
{
    std::string file;

    // Writes five records more than there are parameters, so the reader has to stop by its limit
    // and not at the end of the file.
    for (int k = 1; k <= numParameters + 5; ++k)
        file += std::to_string (k) + ",Name " + std::to_string (k) + "\n";

    const auto names = readBytes (file);
    ASSERT_EQ (names.size(), (size_t) numParameters);
    EXPECT_EQ (names.front(), "Name 1");
    EXPECT_EQ (names.back(), "Name 2048");
}

TEST (NameFileReading, TheFinalEmptyLineOfAFullFileIsNotUsed)
{
    juce::String file;

    // The break after record 2048 would open an empty record 2049, as the rule for a final break
    // says; the limit must keep it out of the table.
    for (int k = 1; k <= numParameters; ++k)
        file << k << "\tN" << k << "\r\n";

    const auto names = readBytes (file.toStdString());
    ASSERT_EQ (names.size(), (size_t) numParameters);
    EXPECT_EQ (names.back(), "N2048");
}

TEST (NameFileReading, FilesThatCannotBeReadGiveAnEmptyTable)
{
    test::TemporaryFolder folder;

    // Failure shows only as an empty table, the same result that an empty file gives.
    EXPECT_TRUE (readNameTable (folder / "missing.csv", numParameters).isEmpty()) << "missing file";

    (folder / "directory.csv").createDirectory();
    (folder / "directory.csv/inside").create();
    EXPECT_TRUE (readNameTable (folder / "directory.csv", numParameters).isEmpty()) << "directory";
}

TEST (NameFileReading, ALinkReadsAsWhatItLeadsTo)
{
    test::TemporaryFolder folder;

    // Windows lets a process make symbolic links only with a privilege (Wine
    // makes none); without one there is nothing to test.
    if (! test::makeLink (folder / "dangling.csv", (folder / "nowhere.csv").getFullPathName()))
    {
       #if JUCE_WINDOWS
        GTEST_SKIP() << "this Windows process may not create symbolic links (it lacks SeCreateSymbolicLinkPrivilege)";
       #else
        // On other systems an ordinary process can create links, so a refusal there fails the test
        // and does not skip it.
        FAIL() << "could not create a symbolic link in " << folder.folder.getFullPathName();
       #endif
    }

    // The link itself exists but its target does not, and the result must be the same as for a
    // missing file.
    EXPECT_TRUE (readNameTable (folder / "dangling.csv", numParameters).isEmpty()) << "dangling link";

    const auto linked = test::writeBytes (folder / "target.csv", "1,Linked");
    ASSERT_TRUE (test::makeLink (folder / "link.csv", linked.getFullPathName()));
    EXPECT_EQ (readNameTable (folder / "link.csv", numParameters), juce::StringArray { "Linked" }) << "link to a file";
}

//==============================================================================
namespace
{

/** A stream of `bytes` that fails after `failAt` of them: its read reports an
    error, or throws as a failed allocation would. */
struct FailingStream : juce::InputStream
{
    // The failure point must not lie beyond the end of the bytes, because read limits its copying
    // by that point and not by the length.
    FailingStream (std::string b, juce::int64 at, bool throws) : bytes (std::move (b)), failAt (at), isThrowing (throws) {}

    // Reports the full length, including the part that cannot be read. In the test below the
    // stream therefore stands at 20 of 30 bytes and is not exhausted when it fails.
    juce::int64 getTotalLength() override    { return (juce::int64) bytes.size(); }
    bool isExhausted() override              { return position >= getTotalLength(); }
    juce::int64 getPosition() override       { return position; }
    // Accepts any position without a check. Going back before the failure point makes the bytes
    // there readable again.
    bool setPosition (juce::int64 p) override { position = p; return true; }

    int read (void* destination, int wanted) override
    {
        // The failure depends on the position alone, so every further read from there fails as
        // well.
        if (position >= failAt)
        {
            if (isThrowing)
                throw std::bad_alloc();

            return -1;
        }

        // Delivers what lies before the failure point first: a large request at position 0 with
        // the point at 20 returns 20 bytes, and only the next call fails.
        const auto n = (int) juce::jmin ((juce::int64) wanted, failAt - position);
        std::memcpy (destination, bytes.data() + position, (size_t) n);
        position += n;
        return n;
    }

    std::string bytes;
    juce::int64 failAt, position = 0;
    bool isThrowing;
};

} // namespace

TEST (NameFileReading, AFailedReadGivesTheReadablePartAndAThrowGivesDefaults)
{
    const std::string bytes = "1,Alpha\n2,Beta\n3,Gamma\n4,Delta";

    FailingStream failing (bytes, 20, false);
    // The first 20 bytes are 8 for the first line, 7 for the second and then "3,Gam", so the third
    // name is kept as far as it could be read.
    EXPECT_EQ (readNameTable (failing, numParameters), (juce::StringArray { "Alpha", "Beta", "Gam" }));

    FailingStream throwing (bytes, 20, true);
    // Starts with an entry, so that the empty table at the end can only come from the assignment
    // and not from a call that threw.
    juce::StringArray names { "not read" };
    EXPECT_NO_THROW (names = readNameTable (throwing, numParameters));
    EXPECT_TRUE (names.isEmpty());
}

} // namespace NameFileReadingTest
