/*
 * Builds a table in which each entry ties example file bytes to the names expected from them and
 * to the phrases that state the rule in each place. readingRules() assembles it afresh on each
 * call, with small helpers that repeat text, format numbers and merge phrase lists. The two
 * constants feed the examples, the expected names and the phrases alike, so changing one moves all
 * three together. The plain reference does not share them: referenceName() has its own literal 31,
 * and referenceNameTable() takes its limit as an argument.
 */
#pragma once

// The name file's reading rules, written once. Each rule has a file that
// shows it, the names that file gives, and the words in which each
// description of the format states it. NameFileRulesTest holds the reader,
// the plain reference and every description to this table: a rule changed in
// the code alone fails, naming each description of it; a description edited
// away from the table fails, naming it.

#include <string>
#include <vector>

namespace knobcellar::test
{

/** The numbers the rules are made of. When a rule changes, it changes here,
    and with it the words each description must give. */
inline constexpr int ruleNameCut = 31;
// The example for this limit has one record more, 2049, and expects 2048 names, so a reader that
// stops late or early gives a different list.
inline constexpr int ruleParameters = 2048;

/** Where the format is described: each is read as its reader sees it. */
enum class RulePlace
{
    readme,          // README.md, its "Name the parameters"
    nameFilePage,    // docs/name-file.md
    usage,           // knobcellar-names --help
    installLinux,    // resources/install/linux.txt
    installMacos,    // resources/install/macos.txt
    installWindows,  // resources/install/windows.txt
    window,          // the plug-in window's help text (its wording is fixed)
};

// One phrase in one place. A rule may list the same place more than once, as the cut rule does for
// the usage text.
struct RuleWords
{
    RulePlace place;
    std::string words;
};

// A place that has no entry in the descriptions makes no statement of the rule that this table
// records.
struct ReadingRule
{
    std::string rule;
    // Raw file content, which may hold NUL bytes: use it with its size, never as a C string.
    std::string bytes;
    // Expected names in UTF-8, the first for parameter 1. An empty string here is a record with an
    // empty name, which differs from having no record.
    std::vector<std::string> names;
    std::vector<RuleWords> descriptions;
};

// Counts copies, not bytes: a two-byte UTF-8 character repeated 30 times gives 60 bytes but 30
// code points. Zero or fewer copies give an empty string.
inline std::string repeated (const std::string& s, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += s;

    return result;
}

/** 2048 as prose writes it: "2,048". */
inline std::string withThousands (int n)
{
    const auto digits = std::to_string (n);
    // Puts in a single comma before the last three digits: 2048 splits into "2" and "048". That
    // suits values up to 999,999; a larger one would need a second comma.
    return n < 1000 ? digits : digits.substr (0, digits.size() - 3) + "," + digits.substr (digits.size() - 3);
}

// The three install texts share their wording, so one phrase becomes three entries, and a change
// to it has to be made in all three files.
inline std::vector<RuleWords> inEveryInstallText (const std::string& words)
{
    return { { RulePlace::installLinux, words }, { RulePlace::installMacos, words }, { RulePlace::installWindows, words } };
}

// Appends the later lists to the first in argument order. The first parameter has a fixed type so
// that callers can pass a braced list there; the others are deduced, so they must be real
// containers, such as the result of inEveryInstallText().
template <typename... Lists>
std::vector<RuleWords> joined (std::vector<RuleWords> first, Lists... rest)
{
    (first.insert (first.end(), rest.begin(), rest.end()), ...);
    return first;
}

inline std::vector<ReadingRule> readingRules()
{
    using P = RulePlace;
    const auto cut = std::to_string (ruleNameCut);
    // Makes numbered records, so 2 gives "1,N1" and "2,N2". No line break follows the last one,
    // because that would add an empty record to the count.
    const auto records = [] (int count)
    {
        std::string text;

        for (int k = 1; k <= count; ++k)
            text += std::to_string (k) + ",N" + std::to_string (k) + (k < count ? "\n" : "");

        return text;
    };
    // The names that the records above should give, kept in step with them: both count from 1 and
    // use the same "N" prefix.
    const auto names = [] (int count)
    {
        std::vector<std::string> result;

        for (int k = 1; k <= count; ++k)
            result.push_back ("N" + std::to_string (k));

        return result;
    };

    return {
        { "the order of the records decides, counted from the first non-blank line; the ID is never read",
          "\n \n5,A\n3,B", { "A", "B" },
          joined ({ { P::readme,       "Line k names parameter k, counted from the first line that is not blank" },
                    { P::nameFilePage, "Record k names parameter k, counted from the first non-blank line. The ID is never read" },
                    { P::usage,        "Record k, counted from the first non-blank line, names parameter k: the ID is never read." } },
                  inEveryInstallText ("Line k names parameter k"),
                  inEveryInstallText ("the number before the comma is not read: the order of the lines decides")) },

        { "a TAB anywhere in a record is the separator, otherwise its first comma",
          "1,a\tb,c\n2,x,y", { "b,c", "x,y" },
          joined ({ { P::readme,       "a TAB, else the first comma, separates a number, which is not read, from the name" },
                    { P::nameFilePage, "A TAB anywhere in a line is the separator (commas after it belong to the name); otherwise the first comma is." },
                    { P::usage,        "A TAB anywhere in a line is the separator; otherwise the first comma is." },
                    { P::window,       "tab- or comma-separated ID and name" } },
                  inEveryInstallText ("A TAB, else the first comma, separates the number from the name")) },

        { "names are trimmed, then cut to " + cut + " characters",
          "1," + repeated ("x", ruleNameCut + 1) + "\n2,  " + repeated ("y", ruleNameCut) + "  ",
          { repeated ("x", ruleNameCut), repeated ("y", ruleNameCut) },
          joined ({ { P::readme,       "names are cut to " + cut + " characters" },
                    { P::nameFilePage, "Names are trimmed, then cut to " + cut + " characters" },
                    { P::usage,        "Names are trimmed, then cut to " + cut + " characters." },
                    { P::usage,        "a name longer than " + cut + " characters (cut" } },
                  inEveryInstallText ("names are cut to " + cut + " characters")) },

        { "the cut counts code points, and nothing is trimmed after it",
          "1," + repeated ("\xC3\xA9", ruleNameCut - 1) + " yz", { repeated ("\xC3\xA9", ruleNameCut - 1) + " " },
          { { P::nameFilePage, "(Unicode code points: an emoji is one); nothing is trimmed after the cut" } } },

        { "there is no header line: a first record of column titles names parameter 1",
          "ID,Name\n1,A", { "Name", "A" },
          joined ({ { P::readme,       "there is no header line" },
                    { P::nameFilePage, "There is no header line." },
                    { P::usage,        "There is no header line" } },
                  inEveryInstallText ("there is no header line")) },

        { "quotes are ordinary characters",
          "1,\"Quoted\"\n2,\"a, b\"", { "\"Quoted\"", "\"a, b\"" },
          { { P::nameFilePage, "Quotes are ordinary characters." },
            { P::usage,        "quotes are ordinary characters" } } },

        { "a final line break gives one more, empty record",
          "1,A\n", { "A", "" },
          joined ({ { P::readme,       "A line break at the end makes one more, empty record" },
                    { P::nameFilePage, "a file that ends with a line break has a last, empty record" },
                    { P::usage,        "the empty line after a final line break (the parameter there gets an empty name)" } },
                  inEveryInstallText ("A line break at the end of the file makes one more, empty record")) },

        { "a blank line after the first record is a record with an empty name",
          "1,A\n\n3,C", { "A", "", "C" },
          { { P::nameFilePage, "blank lines after the first record count as records with an empty name" },
            { P::usage,        "a blank line after the first record" } } },

        { "lines end at LF, CR LF or a lone CR",
          "1,A\r\n2,B\r3,C\n4,D", { "A", "B", "C", "D" },
          { { P::nameFilePage, "Lines end at LF, CR LF or a lone CR" } } },

        { "records past " + std::to_string (ruleParameters) + " are ignored",
          records (ruleParameters + 1), names (ruleParameters),
          { { P::nameFilePage, "Records past " + withThousands (ruleParameters) + " are ignored." },
            { P::usage,        "records past " + std::to_string (ruleParameters) + " (ignored)" } } },

        { "bytes that are not well-formed UTF-8 are Windows-1252 throughout",
          "1,Caf\xE9\n2,\xC3\xA9", { "Caf\xC3\xA9", "\xC3\x83\xC2\xA9" },
          { { P::nameFilePage, "a file that is not well-formed UTF-8 is read as Windows-1252 throughout" },
            { P::usage,        "a file that is not valid UTF-8 (read as Windows-1252)" } } },

        { "UTF-16 with a byte-order mark, either byte order",
          std::string ("\xFF\xFE" "1\0,\0A\0", 8), { "A" },
          { { P::nameFilePage, "UTF-16 with a BOM" } } },

        { "a NUL character ends the text",
          std::string ("1,A\n2,B\0\n3,C", 11), { "A", "B" },
          { { P::nameFilePage, "A NUL character ends the text." },
            { P::usage,        "a NUL byte (the text ends there)" } } },
    };
}

} // namespace knobcellar::test
