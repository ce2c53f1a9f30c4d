// knobcellar-names: shows what the plug-in names each parameter from a name
// file, and warns about what likely does not do what its writer meant.

#include "BundleNameFile.h"
#include "CommandLine.h"
#include "NameFileCheck.h"

#include "NameFile.h"
#include "ParameterIds.h"

#include <iostream>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{

using namespace knobcellar;
using namespace knobcellar::names;

enum ExitStatus { readOk = 0, hasWarnings = 1, cannotRead = 2 };

constexpr const char* helpText = R"(Usage:
  knobcellar-names [--strict] FILE          check a name file
  knobcellar-names [--strict] --bundle PATH check the name file a plug-in bundle reads
  knobcellar-names --template [N]           write a name file of N records (default 2048)
  knobcellar-names --help                   show this text

Knobcellar names its 2048 parameters from KnobcellarConfig.csv. This tool
reads a name file with the plug-in's own reading code and prints the name
table the plug-in would build: one line per parameter that the file names
(parameter number, identifier, name), then how many parameters keep their
default names ("Parameter 1" ... "Parameter 2048").

Each record is one line: an ID, a TAB or a comma, and the name. Record k,
counted from the first non-blank line, names parameter k: the ID is never read.

Warnings go to standard error as FILE:LINE: warning: TEXT, for
  - a name longer than 31 characters (cut; the kept part is shown),
  - records past 2048 (ignored),
  - an ID that does not match the record's position (order decides),
  - a blank line after the first record, including the empty line after a
    final line break (the parameter there gets an empty name),
  - a record whose name field is empty,
  - two parameters with the same name (default names included),
  - a file that is not valid UTF-8 (read as Windows-1252),
  - a NUL byte (the text ends there),
  - a comma before the first TAB of a record (the TAB is the separator).

--bundle PATH takes a Knobcellar.vst3 or Knobcellar.component bundle, finds
the plug-in's executable in it and, by the plug-in's own search, the name file
it reads: Contents/Resources/KnobcellarConfig.csv, else the file beside the
executable (the Windows VST3 reads only the file beside its DLL).

--template [N] writes records "k,Parameter k" for k = 1 to N to standard
output, in the form of the name file the plug-in ships. Below 2048 records
the last one has no line break, which would give parameter N+1 an empty name.

Exit status: 0 when the file was read (1 with --strict when there are
warnings), 2 when it cannot be read or the command line is wrong.
)";

int usageError (const juce::String& message)
{
    std::cerr << "knobcellar-names: " << message << "\n"
              << "Try 'knobcellar-names --help'.\n";
    return cannotRead;
}

juce::String plural (int count, const char* one, const char* many)
{
    return juce::String (count) + " " + (count == 1 ? one : many);
}

void writeTemplate (int numRecords)
{
    juce::String text;

    for (int k = 1; k <= numRecords; ++k)
        text << k << "," << defaultNameFor (k) << (k < numParameters && k == numRecords ? "" : "\n");

    std::cout << text.toStdString();
}

/** Checks `file` (named `shownAs` in messages) and prints what it found. */
int checkAndReport (const juce::File& file, const juce::String& shownAs, bool strict)
{
    const auto cannot = [&] (const juce::String& why)
    {
        std::cerr << "knobcellar-names: cannot read " << shownAs << ": " << why
                  << "\n(the plug-in gives every parameter its default name when it has no name file to read)\n";
        return cannotRead;
    };

    if (file.isDirectory())
        return cannot ("it is a folder, not a file");

    if (! file.exists())
        return cannot ("no such file");

   #if ! JUCE_WINDOWS
    // The plug-in reads only regular files: opening a FIFO would block, and a
    // device may never end.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return cannot ("not a regular file");
   #endif

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return cannot (in.getStatus().getErrorMessage());

    const auto check = checkNameFile (in);

    std::cout << "Name file: " << shownAs << " (" << describe (check.facts.encoding) << ")\n";

    for (auto& parameter : check.named)
        std::cout << juce::String (parameter.number).paddedLeft (' ', 4) << "  "
                  << (parameter.name.isEmpty() ? parameterIdFor (parameter.number)
                                               : parameterIdFor (parameter.number).paddedRight (' ', 9) + "  " + parameter.name)
                  << "\n";

    // std::cerr is tied to std::cout, so the table is out before the warnings.
    for (auto& warning : check.warnings)
        std::cerr << shownAs << ":" << warning.lineNumber << ": warning: " << warning.text << "\n";

    const auto numNamed = (int) check.named.size();
    std::cout << plural (numNamed, "parameter", "parameters") << " named from the file, "
              << plural (numParameters - numNamed, "keeps its default name", "keep their default names") << "; "
              << (check.warnings.empty() ? juce::String ("no warnings")
                                         : plural ((int) check.warnings.size(), "warning", "warnings"))
              << "\n";

    return strict && ! check.warnings.empty() ? hasWarnings : readOk;
}

int checkBundle (const juce::File& bundle, const juce::String& shownAs, bool strict)
{
    if (! bundle.isDirectory())
        return usageError (shownAs + " is not a plug-in bundle (a Knobcellar.vst3 or Knobcellar.component folder)");

    const auto found = findBundleNameFile (bundle);

    if (! found)
        return usageError (shownAs + " holds no Knobcellar plug-in: none of Contents/x86_64-linux/Knobcellar.so, "
                                     "Contents/MacOS/Knobcellar, Contents/x86_64-win/Knobcellar.vst3");

    std::cout << "Bundle: " << shownAs << " (" << found->kind << ")\n"
              << "The plug-in reads " << found->nameFile.getFullPathName() << "\n";

    if (found->unreadCopy != juce::File())
        std::cout << "It does not read " << found->unreadCopy.getFullPathName() << "\n";

    return checkAndReport (found->nameFile, found->nameFile.getFullPathName(), strict);
}

} // namespace

int main (int argc, char* argv[])
{
    knobcellar::showUtf8OutputAsWritten();
    bool strict = false, optionsEnded = false;
    const auto arguments = knobcellar::commandLineArguments (argc, argv);

    juce::String mode, operand;
    std::optional<juce::String> templateCount;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];
        const bool isOption = ! optionsEnded && arg.startsWith ("-") && arg != "-";

        if (isOption && arg == "--")                         { optionsEnded = true; continue; }
        if (isOption && (arg == "--help" || arg == "-h"))    { std::cout << helpText; return readOk; }
        if (isOption && arg == "--strict")                   { strict = true; continue; }

        if (isOption && (arg == "--bundle" || arg == "--template"))
        {
            if (mode.isNotEmpty())
                return usageError ("give only one of FILE, --bundle and --template");

            mode = arg;

            if (arg == "--bundle")
            {
                if (i + 1 >= arguments.size())
                    return usageError ("--bundle needs the path of a plug-in bundle");

                operand = arguments[++i];
            }
            else if (i + 1 < arguments.size() && ! arguments[i + 1].startsWith ("-"))
            {
                templateCount = arguments[++i];
            }

            continue;
        }

        if (isOption)
            return usageError ("unknown option '" + arg + "'");

        if (mode.isNotEmpty())
            return usageError (mode == "--template" ? "give only one of FILE, --bundle and --template"
                                                    : "give one name file at a time");

        mode = "file";
        operand = arg;
    }

    if (mode == "--template")
    {
        const auto count = templateCount.value_or (juce::String (numParameters));

        if (! count.containsOnly ("0123456789") || count.isEmpty() || count.length() > 4
             || count.getIntValue() < 1 || count.getIntValue() > numParameters)
            return usageError ("--template takes a number of records from 1 to " + juce::String (numParameters));

        writeTemplate (count.getIntValue());
        return readOk;
    }

    if (mode == "--bundle")
        return checkBundle (juce::File::getCurrentWorkingDirectory().getChildFile (operand), operand, strict);

    if (mode == "file")
        return checkAndReport (juce::File::getCurrentWorkingDirectory().getChildFile (operand), operand, strict);

    return usageError ("give a name file to check, --bundle PATH, or --template");
}
