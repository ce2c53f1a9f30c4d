// knobcellar-names: shows what the plug-in names each parameter from a name
// file, and warns about what likely does not do what its writer meant.

#include "BundleNameFile.h"
#include "CommandLine.h"
#include "NameFileCheck.h"
#include "NameFileReplace.h"
#include "SpreadsheetImport.h"
#include "Usage.h"

#include "NameFile.h"
#include "ParameterIds.h"

#include <iostream>
#include <map>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{

using namespace knobcellar;
using namespace knobcellar::names;

enum ExitStatus { readOk = 0, hasWarnings = 1, cannotRead = 2 };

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

/** Why `file` cannot be read as a whole file; empty when it can. */
juce::String whyUnreadable (const juce::File& file)
{
    if (file.isDirectory())
        return "it is a folder, not a file";

    if (! file.exists())
        return "no such file";

   #if ! JUCE_WINDOWS
    // The plug-in reads only regular files: opening a FIFO would block, and a
    // device may never end.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return "not a regular file";
   #endif

    return {};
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

    if (const auto why = whyUnreadable (file); why.isNotEmpty())
        return cannot (why);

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

/** The name file that the plug-in in `bundle` reads; nothing, and the reason
    on standard error, when it holds no plug-in. */
std::optional<BundleNameFile> nameFileOfBundle (const juce::File& bundle, const juce::String& shownAs)
{
    if (! bundle.isDirectory())
    {
        usageError (shownAs + " is not a plug-in bundle (a Knobcellar.vst3 or Knobcellar.component folder)");
        return std::nullopt;
    }

    auto found = findBundleNameFile (bundle);

    if (! found)
        usageError (shownAs + " holds no Knobcellar plug-in: none of Contents/x86_64-linux/Knobcellar.so, "
                              "Contents/MacOS/Knobcellar, Contents/x86_64-win/Knobcellar.vst3");

    return found;
}

int checkBundle (const juce::File& bundle, const juce::String& shownAs, bool strict)
{
    const auto found = nameFileOfBundle (bundle, shownAs);

    if (! found)
        return cannotRead;

    std::cout << "Bundle: " << shownAs << " (" << found->kind << ")\n"
              << "The plug-in reads " << found->nameFile.getFullPathName() << "\n";

    if (found->unreadCopy != juce::File())
        std::cout << "It does not read " << found->unreadCopy.getFullPathName() << "\n";

    return checkAndReport (found->nameFile, found->nameFile.getFullPathName(), strict);
}

juce::String describeSeparator (juce::juce_wchar separator)
{
    switch (separator)
    {
        case ',':  return "fields separated by commas";
        case ';':  return "fields separated by semicolons";
        case '\t': return "fields separated by TABs";
        default:   return "one column";
    }
}

/** "parameter 3 (line 4), parameter 9 (line 12) and 2 more" for the changes of one kind. */
juce::String changedParameters (const SpreadsheetImport& imported, ImportChange::Kind kind)
{
    juce::StringArray listed;
    int count = 0;

    for (auto& change : imported.changes)
        if (change.kind == kind && ++count <= 5)
            listed.add ("parameter " + juce::String (change.parameter) + " (line " + juce::String (change.line) + ")");

    return count == 0 ? juce::String()
                      : listed.joinIntoString (", ") + (count > 5 ? " and " + juce::String (count - 5) + " more" : juce::String());
}

/** Reads the export `file` and writes its name file to standard output, or
    as the name file of `bundle`; says on standard error what it changed. */
int importAndReport (const juce::File& file, const juce::String& shownAs, const ImportOptions& options,
                     const std::optional<BundleNameFile>& bundle)
{
    juce::MemoryBlock bytes;
    auto why = whyUnreadable (file);

    if (why.isEmpty() && ! file.loadFileAsData (bytes))
        why = "it cannot be opened";

    if (why.isNotEmpty())
    {
        std::cerr << "knobcellar-names: cannot read " << shownAs << ": " << why << "\n";
        return cannotRead;
    }

    const auto imported = importSpreadsheet (bytes.getData(), bytes.getSize(), options);
    const auto text = nameFileText (imported.names);
    const auto say = [] (const juce::String& line) { std::cerr << "  " << line << "\n"; };

    std::cerr << "Read " << shownAs << ": " << describe (imported.encoding) << ", "
              << describeSeparator (imported.separator) << ", " << plural (imported.rows, "row", "rows") << "\n";

    if (imported.blankRowsSkipped > 0)
        say (plural (imported.blankRowsSkipped, "blank row", "blank rows") + " at the start skipped");

    if (imported.headerLine > 0)
        say ("line " + juce::String (imported.headerLine) + " is a header, dropped: "
             + imported.headerCells.joinIntoString (" | ")
             + (imported.headerDetected ? " (--no-header keeps it)" : " (--header)"));

    if (imported.columns > 1)
        say ("names from column " + juce::String (imported.nameColumn + 1)
             + (imported.headerLine > 0 ? " (\"" + imported.headerCells[imported.nameColumn] + "\")" : juce::String()));

    const std::pair<ImportChange::Kind, const char*> kinds[] {
        { ImportChange::Kind::quotesRemoved,        "quotes removed" },
        { ImportChange::Kind::lineBreaksMadeSpaces, "line breaks in the cell made spaces" },
        { ImportChange::Kind::nulRemoved,           "NUL characters removed" },
        { ImportChange::Kind::cut,                  "cut at 31 characters" },
    };

    for (auto [kind, what] : kinds)
        if (const auto list = changedParameters (imported, kind); list.isNotEmpty())
            say (juce::String (what) + ": " + list);

    if (imported.blankRowsDropped > 0)
        say (plural (imported.blankRowsDropped, "blank row", "blank rows") + " at the end dropped");

    if (imported.rowsPastTheLast > 0)
        say (plural (imported.rowsPastTheLast, "row", "rows") + " past " + juce::String (numParameters)
             + " dropped: the plug-in has " + juce::String (numParameters) + " parameters");

    const auto numNamed = (int) imported.names.size();
    std::cerr << (numNamed == 0 ? juce::String ("No names: every parameter keeps its default name")
                                : plural (numNamed, "name", "names") + " for parameters 1"
                                      + (numNamed > 1 ? " to " + juce::String (numNamed) : juce::String()) + "; "
                                      + plural (numParameters - numNamed, "parameter keeps its default name",
                                                "parameters keep their default names"))
              << "\n";

    if (! bundle)
    {
        std::cout << text.toStdString();
        return readOk;
    }

    const auto target = bundle->nameFile;
    const auto replacement = replaceNameFile (target, text);

    if (! replacement.replaced)
    {
        std::cerr << "knobcellar-names: nothing written: " << replacement.failure << "\n";
        return cannotRead;
    }

    std::cout << "Wrote " << target.getFullPathName() << "\n";

    if (replacement.kept != juce::File())
        std::cout << "The file it replaced is kept as " << replacement.kept.getFullPathName() << "\n";

    std::cout << "Reload the plug-in (remove it from the chain and add it again) to take the names.\n";
    return readOk;
}

} // namespace

int main (int argc, char* argv[])
{
    knobcellar::showUtf8OutputAsWritten();
    bool strict = false, optionsEnded = false;
    const auto arguments = knobcellar::commandLineArguments (argc, argv);

    std::optional<juce::String> file, bundle, import, templateCount;
    bool isTemplate = false;
    ImportOptions importOptions;
    bool hasImportOption = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];
        const bool isOption = ! optionsEnded && arg.startsWith ("-") && arg != "-";
        const auto hasValue = i + 1 < arguments.size();

        if (isOption && arg == "--")                         { optionsEnded = true; continue; }
        if (isOption && (arg == "--help" || arg == "-h"))    { std::cout << usageText; return readOk; }
        if (isOption && arg == "--strict")                   { strict = true; continue; }
        if (isOption && arg == "--header")                   { importOptions.hasHeader = true;  hasImportOption = true; continue; }
        if (isOption && arg == "--no-header")                { importOptions.hasHeader = false; hasImportOption = true; continue; }

        if (isOption && arg == "--separator")
        {
            const std::map<juce::String, juce::juce_wchar> separators { { "comma", ',' }, { "semicolon", ';' }, { "tab", '\t' } };
            const auto found = hasValue ? separators.find (arguments[i + 1]) : separators.end();

            if (found == separators.end())
                return usageError ("--separator takes comma, semicolon or tab");

            importOptions.separator = found->second;
            hasImportOption = true;
            ++i;
            continue;
        }

        if (isOption && (arg == "--bundle" || arg == "--import"))
        {
            auto& value = arg == "--bundle" ? bundle : import;

            if (! hasValue)
                return usageError (arg == "--bundle" ? "--bundle needs the path of a plug-in bundle"
                                                     : "--import needs the path of a spreadsheet's export");
            if (value)
                return usageError ("give " + arg + " once");

            value = arguments[++i];
            continue;
        }

        if (isOption && arg == "--template")
        {
            isTemplate = true;

            if (hasValue && ! arguments[i + 1].startsWith ("-"))
                templateCount = arguments[++i];

            continue;
        }

        if (isOption)
            return usageError ("unknown option '" + arg + "'");

        if (file)
            return usageError ("give one name file at a time");

        file = arg;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();

    if (import)
    {
        if (file || isTemplate)
            return usageError ("--import takes one export, and goes without FILE and --template");

        std::optional<BundleNameFile> target;

        if (bundle && ! (target = nameFileOfBundle (here.getChildFile (*bundle), *bundle)))
            return cannotRead;

        return importAndReport (here.getChildFile (*import), *import, importOptions, target);
    }

    if (hasImportOption)
        return usageError ("--header, --no-header and --separator go with --import");

    if ((file ? 1 : 0) + (bundle ? 1 : 0) + (isTemplate ? 1 : 0) > 1)
        return usageError ("give only one of FILE, --bundle and --template");

    if (isTemplate)
    {
        const auto count = templateCount.value_or (juce::String (numParameters));

        if (! count.containsOnly ("0123456789") || count.isEmpty() || count.length() > 4
             || count.getIntValue() < 1 || count.getIntValue() > numParameters)
            return usageError ("--template takes a number of records from 1 to " + juce::String (numParameters));

        writeTemplate (count.getIntValue());
        return readOk;
    }

    if (bundle)
        return checkBundle (here.getChildFile (*bundle), *bundle, strict);

    if (file)
        return checkAndReport (here.getChildFile (*file), *file, strict);

    return usageError ("give a name file to check, --bundle PATH, --import EXPORT or --template");
}
