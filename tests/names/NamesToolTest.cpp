// Runs the built knobcellar-names on name files and bundles, and checks what
// it prints and its exit status.

#include "NameFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the tool runs
// with the test's own environment.
extern char** environ;
#endif

#include <vector>

namespace NamesToolTest
{

namespace test = knobcellar::test;

namespace
{

// The status stays -1 when the tool could not be started or, on POSIX, was ended by a signal. A
// crash there can therefore not be taken for one of the tool's own results, 0, 1 or 2.
struct ToolRun
{
    int exitStatus = -1;
    std::string out, err;
};

#if JUCE_WINDOWS
/** A command line that hands `argument` to the C runtime's parser unchanged. */
std::wstring quoteArgument (const std::string& argument)
{
    // Must outlive the loop below, which walks a pointer into this string's own storage.
    const auto text = juce::String::fromUTF8 (argument.c_str());
    std::wstring quoted = L"\"";
    // Backslashes are held back and counted until the next character shows what they mean. Before
    // an ordinary character they are written as they were. Before a quote, one backslash becomes 1
    // * 2 + 1 = 3, which the parser reads as one backslash and a literal quote.
    size_t backslashes = 0;

    for (auto* c = text.toWideCharPointer(); *c != 0; ++c)
    {
        if (*c == L'\\')
        {
            ++backslashes;
            continue;
        }

        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append (*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += *c;
        backslashes = 0;
    }

    // Backslashes at the end stand before the closing quote and would escape it, so they are
    // doubled: a folder path ending in one backslash is written with two.
    quoted.append (backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The handle must be inheritable, or the child could not write to it. CREATE_ALWAYS empties the
// file of an earlier run in the same folder.
HANDLE openForOutput (const juce::File& file)
{
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    return CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ,
                        &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

/** Runs the tool with `arguments`, its output caught in files of `folder`. */
ToolRun runTool (const test::TemporaryFolder& folder, const std::vector<std::string>& arguments)
{
    // The names are the same for each run in a folder, so a run overwrites the output of the one
    // before. Both files are read into the result before returning, so an earlier ToolRun stays
    // valid.
    const auto outFile = folder / "tool-stdout", errFile = folder / "tool-stderr";
    ToolRun run;

   #if JUCE_WINDOWS
    // juce::ChildProcess joins standard output and standard error on Windows.
    std::wstring commandLine = quoteArgument (KNOBCELLAR_NAMES_TOOL);

    for (auto& a : arguments)
        commandLine += L" " + quoteArgument (a);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    // Without this flag the three handles set below would be ignored. The tool gets no usable
    // standard input.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = openForOutput (outFile);
    startup.hStdError = openForOutput (errFile);
    PROCESS_INFORMATION process {};

    // CreateProcessW may write to the command line it is given, so it gets the string's own buffer
    // and not a constant. The TRUE lets the child inherit the two output handles.
    if (CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        DWORD status = 0;

        // Waits without a time limit. The exit code has its final value only once the process has
        // ended, and so have the output files.
        if (WaitForSingleObject (process.hProcess, INFINITE) == WAIT_OBJECT_0
             && GetExitCodeProcess (process.hProcess, &status))
            run.exitStatus = (int) status;

        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }

    // These are the test's own handles, separate from the ones the child inherited. They are
    // closed before the files are read back.
    CloseHandle (startup.hStdOutput);
    CloseHandle (startup.hStdError);
   #else
    std::vector<std::string> argv { KNOBCELLAR_NAMES_TOOL };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;

    // The pointers are taken only once argv is complete, because growing the vector could move its
    // strings and leave the pointers dangling. argv has to live until the spawn call has returned.
    for (auto& a : argv)
        argp.push_back (a.data());

    // The argument list ends at a null pointer; there is no count to pass.
    argp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    // The actions run in the child, so the files replace its standard output and standard error
    // while those of the test stay as they are. O_TRUNC drops what an earlier run left.
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = 0;
    int status = 0;

    // posix_spawn takes argp[0] as a path and does not search PATH. waitpid blocks until the tool
    // ends, and WIFEXITED is false after a signal, which leaves the status at -1. If the spawn
    // fails, waitpid is not called.
    if (posix_spawn (&pid, argp[0], &actions, nullptr, argp.data(), environ) == 0
         && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        run.exitStatus = WEXITSTATUS (status);

    posix_spawn_file_actions_destroy (&actions);
   #endif

    run.out = outFile.loadFileAsString().toStdString();
    run.err = errFile.loadFileAsString().toStdString();

   #if JUCE_WINDOWS
    // The C runtime writes text: each line ends in CR LF on Windows.
    for (auto* text : { &run.out, &run.err })
        for (auto cr = text->find ("\r\n"); cr != std::string::npos; cr = text->find ("\r\n", cr))
            text->erase (cr, 1);
   #endif

    return run;
}

/** A command line the tool refuses, and the words its error must hold. */
struct UsageError
{
    std::vector<std::string> arguments;
    // Looked for anywhere in the output, so a case needs to give only the part that tells its
    // error from the others.
    std::string error;
};

/** Each command line ends with status 2, its error on standard error, nothing on standard output. */
void expectRefused (const test::TemporaryFolder& folder, const std::vector<UsageError>& cases)
{
    for (auto& c : cases)
    {
        const auto run = runTool (folder, c.arguments);
        // Adds what the tool wrote on standard error to the report of a check that fails, which
        // names neither the case nor the command line by itself.
        SCOPED_TRACE (run.err);
        EXPECT_EQ (run.exitStatus, 2);
        EXPECT_NE (run.err.find (c.error), std::string::npos);
        EXPECT_EQ (run.out, "");
    }
}

// Puts a break after each line, the last one included, as the tool prints. No lines give an empty
// text, which is what standard error must be when there are no warnings.
std::string joinLines (const std::vector<std::string>& lines)
{
    std::string text;

    for (auto& line : lines)
        text += line + "\n";

    return text;
}

/** A table row as the tool prints it: number, identifier, name. */
std::string row (int number, const std::string& name)
{
    // Numbers count from 1 and identifiers from 0, so row 7 holds "param6". The number is padded
    // to 4 places and the identifier to 9, the lengths of "2048" and "param2047". An empty name
    // leaves out the padding too, so such a row ends with the identifier and no blanks.
    const auto id = "param" + std::to_string (number - 1);
    const auto text = juce::String (number).paddedLeft (' ', 4) + "  "
                    + (name.empty() ? juce::String (id) : juce::String (id).paddedRight (' ', 9) + "  " + juce::String::fromUTF8 (name.c_str()));
    return text.toStdString();
}

std::string summary (int named, int warnings)
{
    // Picks singular or plural for each count. summary (1, 0) gives "1 parameter named from the
    // file, 2047 keep their default names; no warnings". A parameter that the file gives an empty
    // name counts as named.
    const auto count = [] (int n, const char* one, const char* many) { return std::to_string (n) + " " + (n == 1 ? one : many); };

    return count (named, "parameter", "parameters") + " named from the file, "
         + count (2048 - named, "keeps its default name", "keep their default names") + "; "
         + (warnings == 0 ? std::string ("no warnings") : count (warnings, "warning", "warnings"));
}

// Builds records without a stray break: finalBreak is what follows the last one, and records (1,
// 2, "") gives "1,Name 1" and "2,Name 2" with one break between them. The end matters, because a
// final break makes one more empty record below 2048 and is ignored once all 2048 are there.
std::string records (int from, int to, const char* finalBreak)
{
    std::string text;

    for (int k = from; k <= to; ++k)
        text += std::to_string (k) + ",Name " + std::to_string (k) + (k < to ? "\n" : finalBreak);

    return text;
}

// The rows the tool should print for records() over the same range; the two must build their names
// alike.
std::vector<std::string> nameRows (int from, int to)
{
    std::vector<std::string> rows;

    for (int k = from; k <= to; ++k)
        rows.push_back (row (k, "Name " + std::to_string (k)));

    return rows;
}

// Starts with the byte-order mark and writes the low byte of each unit first, so U+00E9 becomes E9
// 00. A character past the BMP is already two units here: U+1F600 is D83D DE00 and is written 3D
// D8 00 DE. The braces matter, since parentheses would select the constructor for a count and a
// character.
std::string utf16LittleEndian (const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";

    for (auto unit : text)
        bytes += std::string { (char) (unit & 0xff), (char) (unit >> 8) };

    return bytes;
}

// The fold over the comma operator appends the lists from left to right, so the result keeps the
// order of the arguments.
template <typename... Lists>
std::vector<std::string> concat (Lists... lists)
{
    std::vector<std::string> all;
    (all.insert (all.end(), lists.begin(), lists.end()), ...);
    return all;
}

// One name file with all that the tool must say about it. The number of rows is also the number of
// named parameters expected in the summary, and the number of warnings decides the status under
// --strict.
struct FileCase
{
    // Also becomes part of the test's name, so it must differ from the other cases even after its
    // punctuation is dropped.
    const char* what;
    std::string bytes;
    // As the tool prints it in parentheses after the path.
    std::string encoding;
    std::vector<std::string> rows;
    std::vector<std::string> warnings;   // "LINE: warning: TEXT"
};

// Defined above the table because both are initialised at run time, in the order they stand in
// this file; the table's warnings are built from it.
const std::string idNeverRead = ": the ID is never read; the order of the records decides";

// Texts are compared whole, so the warnings must stand in the tool's order. One warning covers a
// run of IDs that are all off by the same amount: with IDs 1, 3, 4, 5 and "vol", records 2 to 4
// are each one too high, and "vol" is no number and ends the run. The text with a NUL needs its
// length given, as the string would otherwise end there: 7 bytes before the NUL, the NUL, and the
// 5 that the warning counts make 13.
const std::vector<FileCase> fileCases {
    { "clean file: leading blank lines, CR LF, TAB and comma separators",
      "\r\n  \r\n1,Master volume\r\n2,Scene\r\n3\tFader, left\r\n4,Say \"hi\"", "UTF-8",
      { row (1, "Master volume"), row (2, "Scene"), row (3, "Fader, left"), row (4, "Say \"hi\"") }, {} },

    { "a name in double quotes keeps them, as a spreadsheet's export would not mean",
      "1,Gain\n2,\"Quoted\"", "UTF-8", { row (1, "Gain"), row (2, "\"Quoted\"") },
      { "2: warning: the fields are in double quotes, as a spreadsheet writes CSV, but the plug-in keeps quote marks:"
        " parameter 2 is named \"Quoted\" with the quote marks around it; remove the quotes, or knobcellar-names"
        " --import converts a spreadsheet's export" } },

    { "a header line, fields in quotes, semicolons: each kind warned of once",
      "ID;Name\n1;\"Gain\"\n2;\"Pan\"\n3;Send", "UTF-8",
      { row (1, "ID;Name"), row (2, "1;\"Gain\""), row (3, "2;\"Pan\""), row (4, "3;Send") },
      { "1: warning: this looks like a header line (column titles), but the plug-in reads no header: parameter 1 is"
        " named \"ID;Name\", and every record below it names the parameter after the one it is meant for; delete this"
        " line, or knobcellar-names --import converts a spreadsheet's export",
        "1: warning: a semicolon separates the fields, as in a spreadsheet's export for many languages, but the plug-in"
        " splits only at a TAB or a comma: parameter 1 is named \"ID;Name\" (and 3 more records, the last on line 4);"
        " export with a comma as the field separator, or knobcellar-names --import converts a spreadsheet's export",
        "2: warning: the fields are in double quotes, as a spreadsheet writes CSV, but the plug-in keeps quote marks:"
        " parameter 2 is named \"1;\"Gain\"\" (and 1 more record, the last on line 3); remove the quotes, or"
        " knobcellar-names --import converts a spreadsheet's export" } },

    { "clean UTF-16 file", utf16LittleEndian (u"1,Caf\u00e9\n2,Beta"), "UTF-16 little-endian",
      { row (1, "Caf\xC3\xA9"), row (2, "Beta") }, {} },

    { "IDs counted from 0 match their position",
      "0,Zero\n1,One\n2\tTwo", "UTF-8", { row (1, "Zero"), row (2, "One"), row (3, "Two") }, {} },

    { "name cut at 31 characters",
      "1,A name that is longer than thirty-one characters\n2,Exactly thirty-one characters!!", "UTF-8",
      { row (1, "A name that is longer than thir"), row (2, "Exactly thirty-one characters!!") },
      { "1: warning: name of 48 characters cut to 31: parameter 1 is named \"A name that is longer than thir\"" } },

    { "records past 2048", records (1, 2051, "\n"), "UTF-8", nameRows (1, 2048),
      { "2049: warning: 3 records past 2048 (lines 2049 to 2051) are ignored: the plug-in has 2048 parameters" } },

    { "one record past 2048", records (1, 2049, ""), "UTF-8", nameRows (1, 2048),
      { "2049: warning: a record past 2048 is ignored: the plug-in has 2048 parameters" } },

    { "2048 records and a final line break: nothing ignored", records (1, 2048, "\n"), "UTF-8", nameRows (1, 2048), {} },

    { "one ID off its position",
      "1,A\n7,B\n3,C", "UTF-8", { row (1, "A"), row (2, "B"), row (3, "C") },
      { "2: warning: ID 7, but this is record 2, so it names parameter 2 (param1)" + idNeverRead } },

    { "a run of IDs shifted by a missing record",
      "1,A\n3,C\n4,D\n5,E\nvol,F", "UTF-8", { row (1, "A"), row (2, "C"), row (3, "D"), row (4, "E"), row (5, "F") },
      { "2: warning: IDs 3 to 5 on lines 2 to 4, but these are records 2 to 4, so they name parameters 2 to 4"
          + idNeverRead + " (is a record missing above line 2?)" } },

    { "paramN IDs off their position",
      "param0\tA\nparam5\tB", "UTF-8", { row (1, "A"), row (2, "B") },
      { "2: warning: ID param5 (parameter 6), but this is record 2, so it names parameter 2 (param1)" + idNeverRead } },

    { "IDs counted from 0 off their position",
      "0,A\n1,B\n3,C\n4,D", "UTF-8", { row (1, "A"), row (2, "B"), row (3, "C"), row (4, "D") },
      { "3: warning: IDs 3 to 4 (parameters 4 to 5, counting from 0) on lines 3 to 4, but these are records 3 to 4,"
        " so they name parameters 3 to 4" + idNeverRead + " (is a record missing above line 3?)" } },

    { "blank line after the first record shifts the rest",
      "1,A\n\n2,B\n3,C", "UTF-8", { row (1, "A"), row (2, ""), row (3, "B"), row (4, "C") },
      { "2: warning: blank line after the first record: it is record 2 all the same, so parameter 2 gets an empty name"
          " and the records below it each name one parameter later",
        "3: warning: IDs 2 to 3 on lines 3 to 4, but these are records 3 to 4, so they name parameters 3 to 4"
          + idNeverRead + " (is there an extra line above line 3?)" } },

    { "final line break gives one more, empty record",
      "1,A\n", "UTF-8", { row (1, "A"), row (2, "") },
      { "2: warning: the file ends with a line break, so the empty line after it is record 2: parameter 2 gets an"
        " empty name (remove that last line break, or name parameter 2 here)" } },

    { "empty name field",
      "1,A\n2,  \n3\tC", "UTF-8", { row (1, "A"), row (2, ""), row (3, "C") },
      { "2: warning: the name field is empty: parameter 2 gets an empty name" } },

    { "duplicate names, a cut and a default name included",
      "1,Gain\n2,Gain\n3,Parameter 7\n4,Thirty-one characters and then A\n5,Thirty-one characters and then B",
      "UTF-8",
      { row (1, "Gain"), row (2, "Gain"), row (3, "Parameter 7"), row (4, "Thirty-one characters and then "),
        row (5, "Thirty-one characters and then ") },
      { "2: warning: parameter 2 is named \"Gain\", like parameter 1 (line 1)",
        "3: warning: parameter 3 is named \"Parameter 7\", the default name that parameter 7 keeps",
        "4: warning: name of 32 characters cut to 31: parameter 4 is named \"Thirty-one characters and then \"",
        "5: warning: name of 32 characters cut to 31: parameter 5 is named \"Thirty-one characters and then \"",
        "5: warning: parameter 5 is named \"Thirty-one characters and then \", like parameter 4 (line 4)" } },

    { "not UTF-8: read as Windows-1252",
      "1,Gain\n2,Caf\xE9\n3,\x80uro", "Windows-1252",
      { row (1, "Gain"), row (2, "Caf\xC3\xA9"), row (3, "\xE2\x82\xAC" "uro") },
      { "2: warning: not valid UTF-8 (byte 0xE9), so the whole file was read as Windows-1252: if names show wrong"
        " letters, save the file as UTF-8" } },

    { "a character past the BMP in UTF-16 counts once",
      utf16LittleEndian (u"1,\U0001F600 thirty-one characters in all!"), "UTF-16 little-endian",
      { row (1, "\xF0\x9F\x98\x80 thirty-one characters in all!") }, {} },

    { "not UTF-8 only past the last parameter: read again as Windows-1252",
      records (1, 2049, "\n") + "2050,Caf\xE9", "Windows-1252", nameRows (1, 2048),
      { "2049: warning: 2 records past 2048 (lines 2049 to 2050) are ignored: the plug-in has 2048 parameters",
        "2050: warning: not valid UTF-8 (byte 0xE9), so the whole file was read as Windows-1252: if names show wrong"
        " letters, save the file as UTF-8" } },

    { "NUL byte ends the text",
      std::string ("1,A\n2,B\0\n3,C\n", 13), "UTF-8", { row (1, "A"), row (2, "B") },
      { "2: warning: a NUL byte ends the text here: the rest of the file (5 bytes) is ignored" } },

    { "comma before the first TAB",
      "1,Gain\tx\n2\tPan, left", "UTF-8", { row (1, "x"), row (2, "Pan, left") },
      { "1: warning: a comma before the first TAB: the TAB is the separator, so \"1,Gain\" is the ID field and"
        " parameter 1 is named \"x\"" } },
};

// GoogleTest calls this to show the parameter of a failing case; otherwise it would print the raw
// bytes of the struct. It is found through the type's namespace, so it has to stay beside
// FileCase.
void PrintTo (const FileCase& c, std::ostream* os) { *os << c.what; }

class NamesToolFile : public ::testing::TestWithParam<FileCase> {};

TEST_P (NamesToolFile, PrintsTheTableAndTheWarnings)
{
    const auto& c = GetParam();
    test::TemporaryFolder folder;
    // The tool repeats the path it was given, so this same string goes into the heading and the
    // warnings expected below.
    const auto path = test::writeBytes (folder / "names.csv", c.bytes).getFullPathName().toStdString();

    std::vector<std::string> warnings;

    // The cases hold a warning from its line number on, because the folder's path is known only
    // now. Together they make "PATH:LINE: warning: TEXT".
    for (auto& w : c.warnings)
        warnings.push_back (path + ":" + w);

    // Rows are expected just for the parameters the file names. Those that keep their defaults
    // appear only as a number in the summary.
    const auto expectedOut = joinLines (concat (std::vector<std::string> { "Name file: " + path + " (" + c.encoding + ")" },
                                                c.rows,
                                                std::vector<std::string> { summary ((int) c.rows.size(), (int) c.warnings.size()) }));

    const auto run = runTool (folder, { path });
    EXPECT_EQ (run.out, expectedOut);
    EXPECT_EQ (run.err, joinLines (warnings));
    // Warnings alone leave the status at 0; a file with warnings is still a file the plug-in
    // reads.
    EXPECT_EQ (run.exitStatus, 0);

    // The same file again with --strict, where a single warning is enough for status 1. Status 2
    // is kept for a command line or a file that the tool refuses.
    EXPECT_EQ (runTool (folder, { "--strict", path }).exitStatus, c.warnings.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, NamesToolFile, ::testing::ValuesIn (fileCases),
                          [] (const ::testing::TestParamInfo<FileCase>& testCase)
                          {
                              // GoogleTest accepts letters, digits and underscores in these names
                              // and wants each to be unique. The other characters are dropped and
                              // blanks become underscores: "name cut at 31 characters" turns into
                              // "name_cut_at_31_characters".
                              auto name = juce::String (testCase.param.what).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

TEST (NamesTool, CannotReadGivesStatus2AndSaysWhy)
{
    test::TemporaryFolder folder;
    (folder / "a folder").createDirectory();

    // The bare file names are relative to the folder the test runs in, so no file called
    // missing.csv may exist there. Most of the other cases are refused for their arguments. For
    // --template, 0 and 2049 are the nearest values outside the allowed range.
    expectRefused (folder, {
        { { "missing.csv" },            "cannot read missing.csv: no such file" },
        { { "--strict", "missing.csv" }, "cannot read missing.csv: no such file" },
        { { (folder / "a folder").getFullPathName().toStdString() }, "it is a folder, not a file" },
        { {},                           "give a name file to check" },
        { { "--frobnicate" },           "unknown option '--frobnicate'" },
        { { "a.csv", "b.csv" },         "give one name file at a time" },
        { { "--template", "0" },        "--template takes a number of records from 1 to 2048" },
        { { "--template", "2049" },     "--template takes a number of records from 1 to 2048" },
        { { "--bundle" },               "--bundle needs the path of a plug-in bundle" },
       #if ! JUCE_WINDOWS
        { { "/dev/null" },              "cannot read /dev/null: not a regular file" },
       #endif
    });
}

TEST (NamesTool, HelpDescribesEveryOption)
{
    test::TemporaryFolder folder;
    const auto run = runTool (folder, { "--help" });
    EXPECT_EQ (run.exitStatus, 0);

    // Only standard output is searched, so help that went to standard error would fail here
    // although the status is 0.
    for (auto* option : { "--strict", "--bundle", "--template", "--import", "--header", "--no-header", "--separator", "Exit status" })
        EXPECT_NE (run.out.find (option), std::string::npos) << option;
}

TEST (NamesTool, TemplateReadsBackAsEveryDefaultNameWithoutWarnings)
{
    // 2048 is asked for by giving no number, which tests the default as well; 5 and 1 are passed
    // as an argument.
    for (const int numRecords : { 2048, 5, 1 })
    {
        SCOPED_TRACE (numRecords);
        test::TemporaryFolder folder;

        const auto templateRun = runTool (folder, numRecords == 2048 ? std::vector<std::string> { "--template" }
                                                                     : std::vector<std::string> { "--template", std::to_string (numRecords) });
        ASSERT_EQ (templateRun.exitStatus, 0);
        ASSERT_EQ (templateRun.err, "");

        std::string expectedText;

        // Only the full template ends in a line break. After 5 records a final break would be read
        // as a sixth, empty record and take away parameter 6's default name; after 2048 there is
        // no parameter left for it to name.
        for (int k = 1; k <= numRecords; ++k)
            expectedText += std::to_string (k) + ",Parameter " + std::to_string (k) + (k < numRecords || numRecords == 2048 ? "\n" : "");

        EXPECT_EQ (templateRun.out, expectedText);

        const auto file = test::writeBytes (folder / "template.csv", templateRun.out).getFullPathName().toStdString();
        // --strict shows that a default name is accepted in its own place. The checker warns of
        // one only where it stands for another parameter, as "Parameter 7" does on record 3 in the
        // table above.
        const auto check = runTool (folder, { "--strict", file });

        std::vector<std::string> lines { "Name file: " + file + " (UTF-8)" };

        for (int k = 1; k <= numRecords; ++k)
            lines.push_back (row (k, "Parameter " + std::to_string (k)));

        lines.push_back (summary (numRecords, 0));

        EXPECT_EQ (check.exitStatus, 0);
        EXPECT_EQ (check.out, joinLines (lines));
        EXPECT_EQ (check.err, "");
    }
}

//==============================================================================
// Spreadsheets' exports, in the fixtures' folder as LibreOffice Calc and Excel
// write them (fixtures/README.md names each one's documented form): the
// checker warns of each, and --import makes of each a name file that the
// plug-in's own reader reads as the names the spreadsheet showed.

/** The names the plug-in reads from `text`, as its reader reads them. */
std::vector<std::string> namesThePlugInReads (const std::string& text)
{
    // The stream reads from text without copying it, so text must outlive it, as it does here. The
    // table that comes back has as many names as the text has records, so comparing it with a list
    // also shows a record too many.
    juce::MemoryInputStream stream (text.data(), text.size(), false);
    std::vector<std::string> names;

    for (auto& name : knobcellar::readNameTable (stream, 2048))
        names.push_back (name.toStdString());

    return names;
}

// A fixture, what the checker must say about it as it stands, and the names that must be left
// after the import. The names do not include the column title.
struct ExportCase
{
    const char* fixture;
    std::vector<std::string> warnings;   // "LINE: warning: " and how the text starts
    std::vector<std::string> names;      // what the spreadsheet showed
};

// Only the beginnings of the warnings, up to where they start to differ by parameter, name or
// count. The line number is put in front in the table, and the strings stand above it because it
// is built from them when the program starts.
const std::string header = ": warning: this looks like a header line (column titles), but the plug-in reads no header";
const std::string inQuotes = ": warning: the fields are in double quotes, as a spreadsheet writes CSV, but the plug-in keeps quote marks";
const std::string semicolons = ": warning: a semicolon separates the fields";
const std::string openQuote = ": warning: a double quote opens here and does not close on this line";

const std::vector<ExportCase> exportCases {
    { "libreoffice-one-column.csv",     { "1" + header, "4" + inQuotes },
      { "Master volume", "Scene", "Fader, left" } },
    { "libreoffice-quote-all.csv",      { "1" + header, "2" + inQuotes },
      { "Master volume", "Scene", "Fader, left", "The \"big\" knob" } },
    { "libreoffice-semicolon.csv",      { "1" + header, "1" + semicolons, "5" + inQuotes },
      { "Master volume", "Scene", "Fader, left", "Send; reverb" } },
    { "quote-all.csv",                  { "1" + header, "2" + inQuotes },
      { "Master volume", "Scene", "Fader, left" } },
    { "excel-csv-utf8.csv",             { "1" + header, "4" + inQuotes },
      { "Master volume", "Scene", "Fader, left", "The \"big\" knob", "Lautst\xC3\xA4rke" } },
    { "excel-csv-semicolon-windows-1252.csv", { "1" + header, "1" + semicolons },
      { "Master volume", "Lautst\xC3\xA4rke", "Fader, links" } },
    { "excel-unicode-text.txt",         { "1" + header, "4" + openQuote, "6" + inQuotes },
      { "Master volume", "Fader, left", "Two lines", "The \"big\" knob", "Lautst\xC3\xA4rke" } },
};

TEST (NamesToolExport, TheCheckerWarnsOfEachAndTheImportGivesTheSpreadsheetsNames)
{
    test::TemporaryFolder folder;

    for (const auto& c : exportCases)
    {
        SCOPED_TRACE (c.fixture);
        const auto path = juce::File (KNOBCELLAR_NAMES_FIXTURES).getChildFile (c.fixture).getFullPathName().toStdString();

        const auto check = runTool (folder, { "--strict", path });
        EXPECT_EQ (check.exitStatus, 1);

        // The line break put in front of both texts ties the match to the start of a line, and
        // makes it work for the very first line too. Other warnings may stand between these; their
        // order is not checked here.
        for (auto& warning : c.warnings)
            EXPECT_NE (("\n" + check.err).find ("\n" + path + ":" + warning), std::string::npos)
                << "no " << warning << " in:\n" << check.err;

        const auto import = runTool (folder, { "--import", path });
        EXPECT_EQ (import.exitStatus, 0) << import.err;
        // Read by the plug-in's own reader and not compared as text, so the check does not depend
        // on which separator the import chose.
        EXPECT_EQ (namesThePlugInReads (import.out), c.names) << import.out;

        // What it writes is a clean name file: no warning of the checker's.
        const auto written = test::writeBytes (folder / "imported.csv", import.out).getFullPathName().toStdString();
        // The import has to mend whatever the first check warned of; with --strict a single
        // warning left over gives status 1.
        const auto recheck = runTool (folder, { "--strict", written });
        EXPECT_EQ (recheck.exitStatus, 0) << recheck.err;
    }
}

struct ImportCase
{
    const char* what;
    std::string bytes;
    // Put after "--import PATH" on the command line.
    std::vector<std::string> options;
    std::vector<std::string> names;
    // Lines that must be present; others may be there too. The word EXPORT stands for the path,
    // which is not known until the test runs.
    std::vector<std::string> said;   // lines of the summary on standard error
};

// The mark and the units are written high byte first, so U+00E9 becomes 00 E9.
std::string utf16BigEndian (const std::u16string& text)
{
    std::string bytes = "\xFE\xFF";

    for (auto unit : text)
        bytes += std::string { (char) (unit >> 8), (char) (unit & 0xff) };

    return bytes;
}

// Rows with a semicolon and CR LF, no header and no quotes, so the import has to find the
// separator itself.
std::string manyRows (int count)
{
    std::string text;

    for (int k = 1; k <= count; ++k)
        text += std::to_string (k) + ";N" + std::to_string (k) + "\r\n";

    return text;
}

// The names of manyRows() in order. A smaller count than the one given there is what should remain
// after rows past the bank are dropped.
std::vector<std::string> manyNames (int count)
{
    std::vector<std::string> names;

    for (int k = 1; k <= count; ++k)
        names.push_back ("N" + std::to_string (k));

    return names;
}

// In the trimmed case 30 letters, a blank and "yz" make 33 characters. The cut leaves the letters
// and the blank, and the reader trims the blank, so 30 remain. The name with a TAB must be written
// with a TAB separator: after "1,a" the plug-in would take the TAB as its separator and read just
// "b". The text with a NUL again gives its length, 9 bytes, so that it does not end there.
const std::vector<ImportCase> importCases {
    { "--no-header keeps a first row that looks like one", "ID,Name\n1,A", { "--no-header" }, { "Name", "A" }, {} },
    { "--header drops a first row that looks like names", "Alpha\nBeta\n", { "--header" }, { "Beta" },
      { "  line 1 is a header, dropped: Alpha (--header)" } },
    { "--separator tab keeps commas in a column of names", "Fader, left\nFader, right\n", { "--separator", "tab" },
      { "Fader, left", "Fader, right" }, { "Read EXPORT: UTF-8, fields separated by TABs, 2 rows" } },
    { "a name past 31 characters is cut, as reported", "1," + test::repeat ("x", 40), {}, { test::repeat ("x", 31) },
      { "  cut at 31 characters: parameter 1 (line 1)" } },
    { "a cut that ends at a space reads back trimmed", "1," + test::repeat ("x", 30) + " yz", {}, { test::repeat ("x", 30) }, {} },
    { "blank rows: skipped at the start, empty names inside, dropped at the end", "\n,\n1,A\n,\n3,C\n,\n\n", {}, { "A", "", "C" },
      { "  2 blank rows at the start skipped", "  2 blank rows at the end dropped" } },
    { "rows past 2048 are dropped", manyRows (2050), {}, manyNames (2048),
      { "  2 rows past 2048 dropped: the plug-in has 2048 parameters", "2048 names for parameters 1 to 2048; 0 parameters keep their default names" } },
    { "UTF-16 big-endian", utf16BigEndian (u"ID\tName\r\n1\tCaf\u00e9\r\n2\tBeta"), {}, { "Caf\xC3\xA9", "Beta" },
      { "Read EXPORT: UTF-16 big-endian, fields separated by TABs, 3 rows" } },
    { "a NUL in a cell is dropped", std::string ("1,A\0B\n2,C", 9), {}, { "AB", "C" },
      { "  NUL characters removed: parameter 1 (line 1)" } },
    { "a TAB in a quoted name: written with a TAB separator", "1,\"a\tb\"\n2,c", { "--separator", "comma" }, { "a\tb", "c" }, {} },
    { "a quoted cell that never closes runs to the end", "1,A\n2,\"B\n3,C", {}, { "A", "B 3,C" },
      { "  line breaks in the cell made spaces: parameter 2 (line 2)" } },
};

TEST (NamesToolImport, WritesNamesThatReadBackAsReported)
{
    test::TemporaryFolder folder;

    for (const auto& c : importCases)
    {
        SCOPED_TRACE (c.what);
        const auto path = test::writeBytes (folder / "export.csv", c.bytes).getFullPathName().toStdString();
        auto arguments = c.options;
        // Inserted in front, so that the case's options follow the path. The list is a copy, since
        // the cases are constant.
        arguments.insert (arguments.begin(), { "--import", path });

        const auto run = runTool (folder, arguments);
        EXPECT_EQ (run.exitStatus, 0) << run.err;
        EXPECT_EQ (namesThePlugInReads (run.out), c.names) << run.out;

        for (auto line : c.said)
        {
            // Works on a copy of the line, which is why the loop takes it by value. The 6 is the
            // length of EXPORT.
            if (auto at = line.find ("EXPORT"); at != std::string::npos)
                line.replace (at, 6, path);

            // The added line break makes sure that the line ends where the case says, so a longer
            // text with the same start does not pass.
            EXPECT_NE (run.err.find (line + "\n"), std::string::npos) << "no \"" << line << "\" in:\n" << run.err;
        }
    }
}

TEST (NamesToolImport, WritesThePlugInsFormWithoutAFinalLineBreak)
{
    test::TemporaryFolder folder;
    const auto path = test::writeBytes (folder / "export.csv", "\xEF\xBB\xBFID,Name\r\n1,Gain\r\n2,\"Pan, left\"\r\n").getFullPathName().toStdString();
    const auto run = runTool (folder, { "--import", path });

    // The quotes can go because the reader splits at the first comma only: "2,Pan, left" still
    // names parameter 2 "Pan, left". A break at the end would add a third record and empty
    // parameter 3's name.
    EXPECT_EQ (run.out, "1,Gain\n2,Pan, left");
    // Here the whole report is compared, not just chosen lines. The header is one of the 3 rows
    // read, which leaves 2 names and 2048 - 2 = 2046 defaults.
    EXPECT_EQ (run.err, "Read " + path + ": UTF-8 with byte-order mark, fields separated by commas, 3 rows\n"
                        "  line 1 is a header, dropped: ID | Name (--no-header keeps it)\n"
                        "  names from column 2 (\"Name\")\n"
                        "  quotes removed: parameter 2 (line 3)\n"
                        "2 names for parameters 1 to 2; 2046 parameters keep their default names\n");
}

TEST (NamesToolImport, IntoABundleKeepsEachReplacedFileUnderAFreeName)
{
    test::TemporaryFolder folder;
    // A bundle in the Linux VST3's shape: the tool looks for the image's file only.
    const auto bundle = folder / "Knobcellar.vst3";
    // The content does not matter, but without this file the folder would be refused as holding no
    // plug-in.
    test::writeBytes (bundle.getChildFile ("Contents/x86_64-linux/Knobcellar.so"), "image");
    const auto nameFile = test::writeBytes (bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv"), "1,Mine\n2,Edited");
    // A file of the user's under the first name a copy would take is left alone.
    const auto usersOwn = test::writeBytes (bundle.getChildFile ("Contents/Resources/KnobcellarConfig-before-import.csv"), "user's");
    const auto exportFile = test::writeBytes (folder / "export.csv", "Name\nGain\nPan").getFullPathName().toStdString();
    const auto bundlePath = bundle.getFullPathName().toStdString();

    auto run = runTool (folder, { "--import", exportFile, "--bundle", bundlePath });
    ASSERT_EQ (run.exitStatus, 0) << run.err;

    // The first name is taken by the user's file, so the copy has to move on to -2 instead of
    // overwriting it.
    const auto second = bundle.getChildFile ("Contents/Resources/KnobcellarConfig-before-import-2.csv");
    EXPECT_EQ (run.out, "Wrote " + nameFile.getFullPathName().toStdString() + "\n"
                        "The file it replaced is kept as " + second.getFullPathName().toStdString() + "\n"
                        "Reload the plug-in (remove it from the chain and add it again) to take the names.\n");
    EXPECT_EQ (namesThePlugInReads (nameFile.loadFileAsString().toStdString()), (std::vector<std::string> { "Gain", "Pan" }));
    EXPECT_EQ (second.loadFileAsString(), "1,Mine\n2,Edited");
    EXPECT_EQ (usersOwn.loadFileAsString(), "user's");

    // Again: the file it replaces now is the imported one, kept under -3.
    run = runTool (folder, { "--import", exportFile, "--bundle", bundlePath });
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    // The kept text is in the form the first import wrote: numbered, with commas, without the
    // title and without a final break. The older copy under -2 must not have changed.
    EXPECT_EQ (bundle.getChildFile ("Contents/Resources/KnobcellarConfig-before-import-3.csv").loadFileAsString(), "1,Gain\n2,Pan");
    EXPECT_EQ (second.loadFileAsString(), "1,Mine\n2,Edited");

    // Nothing to import from: nothing is written.
    run = runTool (folder, { "--import", (folder / "missing.csv").getFullPathName().toStdString(), "--bundle", bundlePath });
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_NE (run.err.find ("missing.csv: no such file"), std::string::npos) << run.err;
    // -4 is the next free name, so its absence shows that the tool read the export before it
    // touched the bundle.
    EXPECT_FALSE (bundle.getChildFile ("Contents/Resources/KnobcellarConfig-before-import-4.csv").exists());
}

TEST (NamesToolImport, RefusesWhatItCannotDo)
{
    test::TemporaryFolder folder;
    // These are refused for how options are combined or for a value they do not take, except the
    // last, where the folder given as a bundle is not one. The exports named here are not created,
    // so the errors must come before any attempt to read them.
    expectRefused (folder, {
        { { "--import" },                            "--import needs the path of a spreadsheet's export" },
        { { "--import", "a.csv", "b.csv" },          "--import takes one export, and goes without FILE and --template" },
        { { "--import", "a.csv", "--template" },     "--import takes one export, and goes without FILE and --template" },
        { { "--header", "a.csv" },                   "--header, --no-header and --separator go with --import" },
        { { "--import", "a.csv", "--separator", "pipe" }, "--separator takes comma, semicolon or tab" },
        { { "--import", "a.csv", "--bundle", "." },  ". holds no Knobcellar plug-in" },
    });
}

//==============================================================================
// The bundle checks read the built Linux VST3; other builds list them as skipped.
#ifdef KNOBCELLAR_VST3_BUNDLE

juce::File builtVst3Bundle()
{
    // The variable lets the tests run on another bundle than the one compiled in; if it is unset
    // or empty, the compiled-in path is used.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_VST3", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (KNOBCELLAR_VST3_BUNDLE));
}

TEST (NamesToolBundle, BuiltBundleReadsItsShippedFileCleanly)
{
    test::TemporaryFolder folder;
    const auto bundle = builtVst3Bundle();
    const auto nameFile = bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv").getFullPathName().toStdString();

    const auto run = runTool (folder, { "--strict", "--bundle", bundle.getFullPathName().toStdString() });

    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_EQ (run.err, "");
    // rfind with position 0 tries the very start and nothing else, so it returns 0 only if the
    // output begins with this text.
    EXPECT_EQ (run.out.rfind ("Bundle: " + bundle.getFullPathName().toStdString() + " (VST3 for Linux)\n"
                              "The plug-in reads " + nameFile + "\n"
                              "Name file: " + nameFile + " (UTF-8)\n"
                              + row (1, "Parameter 1") + "\n", 0), 0u);
    // Only the first and last rows are checked by text. The summary covers those between by
    // number: all 2048 are named by the shipped file, with no warning.
    EXPECT_NE (run.out.find (row (2048, "Parameter 2048") + "\n" + summary (2048, 0) + "\n"), std::string::npos);
}

TEST (NamesToolBundle, FollowsThePlugInsSearch)
{
    test::TemporaryFolder folder;
    const auto bundle = folder / "Knobcellar.vst3";
    // The steps below delete and replace files, so they work on a copy. Each step builds on what
    // the one before left in the bundle, so their order matters.
    ASSERT_TRUE (builtVst3Bundle().copyDirectoryTo (bundle));

    const auto inResources = bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv");
    const auto besideImage = bundle.getChildFile ("Contents/x86_64-linux/KnobcellarConfig.csv");
    const auto bundlePath = bundle.getFullPathName().toStdString();

    test::writeBytes (inResources, "1,From resources");
    test::writeBytes (besideImage, "1,Beside the image");

    auto run = runTool (folder, { "--bundle", bundlePath });
    EXPECT_EQ (run.exitStatus, 0);
    // With a file in both places the one in Resources wins, and the tool also has to name the one
    // that is passed over.
    EXPECT_NE (run.out.find ("The plug-in reads " + inResources.getFullPathName().toStdString() + "\n"
                             "It does not read " + besideImage.getFullPathName().toStdString() + "\n"), std::string::npos);
    EXPECT_NE (run.out.find (row (1, "From resources")), std::string::npos);

    // A folder in place of the Resources copy does not count.
    inResources.deleteFile();
    // Something still exists under that name, so a search that asked only whether the path exists
    // would stop here and not go on to the file beside the image.
    inResources.createDirectory();
    run = runTool (folder, { "--bundle", bundlePath });
    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_NE (run.out.find ("The plug-in reads " + besideImage.getFullPathName().toStdString() + "\n"), std::string::npos);
    EXPECT_NE (run.out.find (row (1, "Beside the image")), std::string::npos);

    besideImage.deleteFile();
    run = runTool (folder, { "--bundle", bundlePath });
    // Now neither place holds a file. The error names the path beside the image, the last one
    // searched, and the bundle itself is still accepted.
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_NE (run.err.find ("cannot read " + besideImage.getFullPathName().toStdString() + ": no such file"), std::string::npos);

    // A bundle is recognised by its image. Without it the tool says that there is no plug-in, and
    // no longer complains of a missing name file.
    bundle.getChildFile ("Contents/x86_64-linux/Knobcellar.so").deleteFile();
    run = runTool (folder, { "--bundle", bundlePath });
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_NE (run.err.find ("holds no Knobcellar plug-in"), std::string::npos);
}

#else

constexpr auto noLinuxBundle = "this build has no Linux VST3 bundle (Linux with VST3 in KNOBCELLAR_FORMATS)";

// These two repeat the suite and test names of the branch above, so the list of tests is the same
// in each build. A test added or renamed there needs the same change here.
TEST (NamesToolBundle, BuiltBundleReadsItsShippedFileCleanly) { GTEST_SKIP() << noLinuxBundle; }
TEST (NamesToolBundle, FollowsThePlugInsSearch) { GTEST_SKIP() << noLinuxBundle; }

#endif // KNOBCELLAR_VST3_BUNDLE

} // namespace

} // namespace NamesToolTest
