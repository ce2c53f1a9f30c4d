// The reading rules' table (tests/support/NameFileRules.h) against the
// reader, the plain reference and every description of the format: the
// README's summary, docs/name-file.md, knobcellar-names --help, each
// INSTALL.txt and the window's help text.

#include "HelpText.h"
#include "NameFile.h"
#include "NameFileReference.h"
#include "NameFileRules.h"
#include "Usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace NameFileRulesTest
{

namespace test = knobcellar::test;
using test::RulePlace;

// Named: the test program compiles its files as one unit.
namespace rulesCheck
{

using Reader = std::function<std::vector<std::string> (const std::string& bytes)>;

// The rule table holds its names as std::string, so both readers' results are turned into that
// form to be compared with ==.
std::vector<std::string> namesOf (const juce::StringArray& names)
{
    std::vector<std::string> result;

    for (auto& name : names)
        result.push_back (name.toStdString());

    return result;
}

// The stream reads the caller's bytes in place (false asks for no copy), which holds because it is
// gone before the call returns.
std::vector<std::string> pluginReader (const std::string& bytes)
{
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    return namesOf (knobcellar::readNameTable (stream, test::ruleParameters));
}

// Takes the same parameter limit as pluginReader, so that a difference between the two comes from
// the reading and not from where the list stops.
std::vector<std::string> referenceReader (const std::string& bytes)
{
    return namesOf (test::referenceNameTable (bytes.data(), bytes.size(), test::ruleParameters));
}

// These strings end up in the messages of disagreements, and the tests below spell several of them
// out; a renamed place has to be changed there too.
const char* placeName (RulePlace place)
{
    switch (place)
    {
        case RulePlace::readme:         return "README.md (Name the parameters)";
        case RulePlace::nameFilePage:   return "docs/name-file.md";
        case RulePlace::usage:          return "knobcellar-names --help (tools/knobcellar-names/Usage.h)";
        case RulePlace::installLinux:   return "resources/install/linux.txt";
        case RulePlace::installMacos:   return "resources/install/macos.txt";
        case RulePlace::installWindows: return "resources/install/windows.txt";
        case RulePlace::window:         return "the window's help text (source/HelpText.h)";
    }

    return "";
}

/** Text as its reader takes it in: Markdown's emphasis and code marks gone,
    every run of white space (line breaks too) one space. */
std::string asRead (juce::String text)
{
    // This drops every asterisk and backquote, not only those used as Markdown marks, so a phrase
    // in the rule table can match only if it is written without them.
    text = text.removeCharacters ("*`");
    juce::StringArray words;
    // The empty last argument means that no character quotes, so words inside quotation marks are
    // split like others. Neighbouring separators yield empty tokens, which must go or the join
    // would put several spaces in a row.
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ").toStdString();
}

std::map<RulePlace, std::string> descriptions()
{
    const juce::File root (KNOBCELLAR_PROJECT_DIR);
    // A file that cannot be read loads as an empty string, so it shows up as a description that
    // lacks its rules' words.
    const auto file = [&] (const char* path) { return root.getChildFile (path).loadFileAsString(); };
    const auto readme = file ("README.md");
    // Only this section counts: a rule stated elsewhere in the README does not satisfy the table.
    // The section runs to the next second-level heading, or to the end if none follows; a "### "
    // heading stays inside it.
    const auto summary = readme.fromFirstOccurrenceOf ("## Name the parameters", false, false).upToFirstOccurrenceOf ("\n## ", false, false);

    return { { RulePlace::readme,         asRead (summary) },
             { RulePlace::nameFilePage,   asRead (file ("docs/name-file.md")) },
             { RulePlace::usage,          asRead (knobcellar::names::usageText) },
             { RulePlace::installLinux,   asRead (file ("resources/install/linux.txt")) },
             { RulePlace::installMacos,   asRead (file ("resources/install/macos.txt")) },
             { RulePlace::installWindows, asRead (file ("resources/install/windows.txt")) },
             { RulePlace::window,         asRead (knobcellar::helpText) } };
}

// Keeps failure messages short by quoting at most four names. Two names give { "A", "B" }, five
// give { "A", "B", "C", "D", ... (5 in all) }, and no names give { }.
std::string listed (const std::vector<std::string>& names)
{
    std::string text = "{";

    for (size_t i = 0; i < names.size() && i < 4; ++i)
        text += (i > 0 ? ", \"" : " \"") + names[i] + "\"";

    return text + (names.size() > 4 ? ", ... (" + std::to_string (names.size()) + " in all) }" : " }");
}

/** What disagrees with the table: a reader that breaks a rule (with every
    description of that rule, which a changed rule leaves stale), and each
    description that lacks its rule's words. */
std::vector<std::string> disagreements (const std::vector<std::pair<std::string, Reader>>& readers,
                                        const std::map<RulePlace, std::string>& texts)
{
    std::vector<std::string> found;

    // Findings follow the table's order, and within a rule the readers come before the
    // descriptions. The last test compares the whole list, so this order is part of what it
    // expects.
    for (const auto& rule : test::readingRules())
    {
        for (const auto& [readerName, read] : readers)
        {
            const auto got = read (rule.bytes);

            if (got == rule.names)
                continue;

            auto message = readerName + " breaks the rule \"" + rule.rule + "\": it reads " + listed (got)
                         + ", the table " + listed (rule.names) + ". If the rule changed, change the table"
                           " (tests/support/NameFileRules.h) and these descriptions of the rule, now stale:";

            // Lists each description even where its words still match the table: when the code has
            // moved on, it is just those matching words that are out of date.
            for (const auto& description : rule.descriptions)
                message += std::string ("\n    ") + placeName (description.place) + ": \"" + description.words + "\"";

            found.push_back (message);
        }

        // The search is exact, including case and single spaces, so the table's words must look as
        // asRead leaves them. The at() throws for a place without a text, so descriptions() has to
        // cover every place the table uses.
        for (const auto& description : rule.descriptions)
            if (texts.at (description.place).find (description.words) == std::string::npos)
                found.push_back (std::string (placeName (description.place)) + " does not say \"" + description.words
                                 + "\" (the rule \"" + rule.rule + "\")");
    }

    return found;
}

std::string joinedLines (const std::vector<std::string>& lines)
{
    std::string text;

    for (auto& line : lines)
        text += line + "\n";

    return text;
}

} // namespace rulesCheck

using namespace rulesCheck;

TEST (NameFileRules, TheReaderTheReferenceAndEveryDescriptionAgreeWithTheTable)
{
    const auto found = disagreements ({ { "the reader (source/NameFile.cpp)", pluginReader },
                                        { "the reference (tests/support/NameFileReference.h)", referenceReader } },
                                      descriptions());
    EXPECT_TRUE (found.empty()) << joinedLines (found);
}

// The exercise of a contributor who changes a rule in the code and the
// reference alone: here, a reference that cuts names at one character more.
TEST (NameFileRules, ARuleChangedInTheCodeAloneNamesEveryStaleDescription)
{
    // Shares the reference's decoding, line splitting and trimming, and repeats the remaining
    // steps here so that the cut can differ. With a cut of 31, a name of 40 characters comes out
    // with 32, while one of 31 or fewer is unchanged.
    const Reader cutOneLater = [] (const std::string& bytes)
    {
        const auto lines = test::referenceLines (test::referenceText (bytes.data(), bytes.size()));
        size_t first = 0;

        // Blank lines are skipped only ahead of the first record. Later ones stay and yield empty
        // names, which keeps the numbering: the lines "", "A", "", "B" give "A", "" and "B".
        while (first < lines.size() && test::trimmed (lines[first]).empty())
            ++first;

        std::vector<std::string> names;

        for (auto k = first; k < lines.size() && names.size() < (size_t) test::ruleParameters; ++k)
        {
            // The whole line is searched for a tab before a comma is considered: "1,A" followed by
            // a tab and "B" gives "B", while "1,A,B" splits at its first comma and gives "A,B". A
            // line with neither is a name in full.
            auto separator = lines[k].find (U'\t');
            separator = separator != std::u32string::npos ? separator : lines[k].find (U',');
            const auto field = separator == std::u32string::npos ? lines[k] : lines[k].substr (separator + 1);
            // Trimming comes first so that leading spaces do not use up the allowed length. The
            // cut counts UTF-32 units, so it cannot split a character's encoding.
            const auto name = test::trimmed (field).substr (0, test::ruleNameCut + 1);
            names.push_back (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (name.c_str()))).toStdString());
        }

        return names;
    };

    const auto found = disagreements ({ { "the changed reference", cutOneLater } }, descriptions());
    // The closing quote and colon occur together only after the rule's title in a "breaks the
    // rule" message, so a "does not say" message about the same rule is not picked up by mistake.
    const auto cutRule = std::find_if (found.begin(), found.end(), [] (auto& m) { return m.find ("cut to 31 characters\":") != std::string::npos; });
    ASSERT_NE (cutRule, found.end()) << joinedLines (found);

    // The usage text appears twice because the rule ties two of its phrases to that one place.
    for (auto* stale : { "README.md (Name the parameters): \"names are cut to 31 characters\"",
                         "docs/name-file.md: \"Names are trimmed, then cut to 31 characters\"",
                         "knobcellar-names --help (tools/knobcellar-names/Usage.h): \"Names are trimmed, then cut to 31 characters.\"",
                         "knobcellar-names --help (tools/knobcellar-names/Usage.h): \"a name longer than 31 characters (cut\"",
                         "resources/install/linux.txt: \"names are cut to 31 characters\"",
                         "resources/install/macos.txt: \"names are cut to 31 characters\"",
                         "resources/install/windows.txt: \"names are cut to 31 characters\"" })
        EXPECT_NE (cutRule->find (stale), std::string::npos) << stale << " is not named in:\n" << *cutRule;
}

TEST (NameFileRules, ADescriptionEditedAwayFromTheTableIsNamed)
{
    auto texts = descriptions();
    auto& readme = texts[RulePlace::readme];
    const auto at = readme.find ("there is no header line");
    ASSERT_NE (at, std::string::npos);
    // 23 is the length of "there is no header line", so exactly that phrase is replaced. The
    // assertion before it matters, as replace throws when given npos.
    readme.replace (at, 23, "the first line may be a header");
    texts[RulePlace::window] = "edit the file";

    const auto found = disagreements ({ { "the reader", pluginReader } }, texts);
    // The window's whole text was replaced, yet one message is expected for it, because the table
    // asks for a single phrase there. Another window phrase in the table would add a message here,
    // and reordering the rules would reorder the list.
    EXPECT_EQ (found, (std::vector<std::string> {
        "the window's help text (source/HelpText.h) does not say \"tab- or comma-separated ID and name\" "
            "(the rule \"a TAB anywhere in a record is the separator, otherwise its first comma\")",
        "README.md (Name the parameters) does not say \"there is no header line\" "
            "(the rule \"there is no header line: a first record of column titles names parameter 1\")" }));
}

} // namespace NameFileRulesTest
