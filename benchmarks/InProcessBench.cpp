// In-process benchmarks: constructing the processor against the framework's
// floors, and reading name files against a plain C++ read of the same bytes.

#include "BenchSupport.h"
#include "FloorProcessors.h"
#include "NameFile.h"
#include "ParameterBank.h"
#include "PluginProcessor.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace knobcellar::bench;

namespace
{

//==============================================================================
// Reading

/** The floor that memory sets: the file's bytes read with POSIX calls into an
    uninitialised buffer, cut into lines (LF, CR LF, lone CR; text after the
    last break is one more line), leading blank lines skipped, and per record
    the same work as the plug-in: the first TAB else the first comma, the field
    after it trimmed of ASCII white space and cut to 31 code points. No text
    decoding: the test files are ASCII. */
std::vector<std::string> plainRead (const char* path, int maxRecords)
{
    std::vector<std::string> names;
    const int fd = ::open (path, O_RDONLY);

    if (fd < 0)
        return names;

    struct stat info {};
    ::fstat (fd, &info);
    const auto size = (size_t) info.st_size;
    std::unique_ptr<char[]> bytes (new char[size + 1]);
    size_t got = 0;

    while (got < size)
    {
        const auto n = ::read (fd, bytes.get() + got, size - got);

        if (n <= 0)
            break;

        got += (size_t) n;
    }

    ::close (fd);

    const char* text = bytes.get();
    const char* const end = text + got;
    const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    names.reserve ((size_t) maxRecords);
    bool started = false;

    for (const char* line = text; got > 0 && (int) names.size() < maxRecords;)
    {
        const char* lineEnd = line;

        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;

        if (! started)
            started = std::find_if_not (line, lineEnd, isSpace) != lineEnd;

        if (started)
        {
            auto separator = std::find (line, lineEnd, '\t');

            if (separator == lineEnd)
                separator = std::find (line, lineEnd, ',');

            const char* first = separator == lineEnd ? line : separator + 1;
            const char* last = lineEnd;

            while (first < last && isSpace (*first))  ++first;
            while (last > first && isSpace (last[-1])) --last;

            int codePoints = 0;

            for (const char* p = first; p < last; ++p)
                if ((*p & 0xc0) != 0x80 && ++codePoints > knobcellar::maxNameLength)
                {
                    last = p;
                    break;
                }

            names.emplace_back (first, last);
        }

        if (lineEnd == end)
            break;

        line = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    }

    return names;
}

/** JUCE's own way, as the format describes it: the whole file as one String,
    split with StringArray::addLines, the same per-record String operations. */
juce::StringArray juceWholeFileRead (const juce::File& file, int maxRecords)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    int first = 0;

    while (first < lines.size() && lines[first].trim().isEmpty())
        ++first;

    juce::StringArray names;

    for (int k = 0; k < maxRecords && first + k < lines.size(); ++k)
    {
        const auto& record = lines.getReference (first + k);
        auto separator = record.indexOfChar ('\t');

        if (separator < 0)
            separator = record.indexOfChar (',');

        auto name = (separator < 0 ? record : record.substring (separator + 1)).trim();
        names.add (name.length() > knobcellar::maxNameLength ? name.substring (0, knobcellar::maxNameLength) : name);
    }

    return names;
}

/** The plain read's names made into the table the plug-in gives: what 2,048
    juce::Strings (one allocation each, freed with the table) add to it. */
juce::StringArray plainReadAsStrings (const char* path, int maxRecords)
{
    juce::StringArray table;
    const auto names = plainRead (path, maxRecords);
    table.ensureStorageAllocated ((int) names.size());

    for (const auto& name : names)
        table.add (juce::String::fromUTF8 (name.data(), (int) name.size()));

    return table;
}

bool sameNames (const juce::StringArray& a, const std::vector<std::string>& b)
{
    if ((size_t) a.size() != b.size())
        return false;

    for (size_t i = 0; i < b.size(); ++i)
        if (a[(int) i].toStdString() != b[i])
            return false;

    return true;
}

/** A name file of short lines, at least `minBytes` long. */
juce::int64 writeShortLinesFile (const juce::File& file, juce::int64 minBytes)
{
    std::string chunk;
    juce::int64 written = 0;
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);

    for (int k = 1; written < minBytes; ++k)
    {
        chunk += std::to_string (k) + ",N" + std::to_string (k) + "\n";

        if (chunk.size() > (1 << 20))
        {
            out.write (chunk.data(), (std::streamsize) chunk.size());
            written += (juce::int64) chunk.size();
            chunk.clear();
        }
    }

    return written;
}

//==============================================================================
// Constructing

/** Where the plug-in's code, linked into this program, looks for its name
    file first: the Resources folder beside the executable's folder. */
juce::File nameFileOfThisProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory().getSiblingFile ("Resources").getChildFile (knobcellar::nameFileName);
}

/** Checks that the processor built here reads the file at `nameFile`. */
bool processorReads (const juce::File& nameFile)
{
    nameFile.getParentDirectory().createDirectory();
    nameFile.replaceWithText ("1,Probe");
    KnobcellarAudioProcessor processor;
    const auto found = processor.getParameters()[0]->getName (64) == "Probe";
    nameFile.deleteFile();
    return found;
}

struct Outcome
{
    std::vector<std::pair<std::string, double>> targets;
};

void benchmarkConstruction (Outcome& outcome)
{
    const auto nameFile = nameFileOfThisProgram();
    const juce::File shipped (KNOBCELLAR_SHIPPED_NAME_FILE);

    if (! processorReads (nameFile))
    {
        std::printf ("error: the processor does not read %s\n", nameFile.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    struct Variant
    {
        const char* label;
        bool withNameFile;
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    };

    const std::vector<Variant> variants {
        { "(a) Knobcellar, shipped name file of 2,048 records", true,  [] { return std::make_unique<KnobcellarAudioProcessor>(); } },
        { "(b) Knobcellar, no name file",                        false, [] { return std::make_unique<KnobcellarAudioProcessor>(); } },
        { "(c) floor: value-tree state, no parameters",          false, [] { return std::make_unique<EmptyStateProcessor>(); } },
        { "(d) floor: 2,048 default-named parameters in a state", false, [] { return std::make_unique<StateBankProcessor>(); } },
        { "(e) floor: 2,048 parameters by addParameter",          false, [] { return std::make_unique<BareBankProcessor>(); } },
    };

    const auto measure = [&] (size_t v)
    {
        if (variants[v].withNameFile)
            shipped.copyFileTo (nameFile);
        else
            nameFile.deleteFile();

        std::unique_ptr<juce::AudioProcessor> processor;
        const auto seconds = timeOnce ([&] { processor = variants[v].make(); });
        processor.reset();
        return seconds;
    };

    interleave (variants.size(), 3, measure); // warm-up
    const auto samples = interleave (variants.size(), 40, measure);
    nameFile.deleteFile();

    printHeading ("1. Constructing the processor, in process (thread CPU ms; 40 interleaved rounds)");
    std::vector<Figures> f;

    for (size_t v = 0; v < variants.size(); ++v)
    {
        f.push_back (summarise (samples[v]));
        printRow (variants[v].label, f.back(), 1e3, "ms");
    }

    printRatio ("(a)/(d) our work over the framework's bank", f[0].median / f[3].median);
    printRatio ("(b)/(d) the same with no name file", f[1].median / f[3].median);
    printRatio ("(d)/(e) what the value-tree state costs", f[3].median / f[4].median);
    outcome.targets.push_back ({ "construct", f[0].median / f[3].median });
}

void benchmarkReading (Outcome& outcome, const juce::File& folder)
{
    const auto maxRecords = knobcellar::numParameters;

    // The 2,048-record file.
    {
        const auto file = folder.getChildFile ("Names2048.csv");
        juce::File (KNOBCELLAR_SHIPPED_NAME_FILE).copyFileTo (file);
        const auto path = file.getFullPathName().toStdString();

        const auto plugin = knobcellar::readNameTable (file, maxRecords);

        if (plugin != juceWholeFileRead (file, maxRecords) || ! sameNames (plugin, plainRead (path.c_str(), maxRecords))
            || plugin != plainReadAsStrings (path.c_str(), maxRecords))
            std::printf ("warning: the reads of %s give different names\n", path.c_str());

        const std::vector<std::pair<const char*, std::function<void()>>> variants {
            { "Knobcellar readNameTable",                        [&] { knobcellar::readNameTable (file, maxRecords); } },
            { "plain C++ read, same per-line work (floor)",      [&] { plainRead (path.c_str(), maxRecords); } },
            { "JUCE loadFileAsString + addLines (reference)",    [&] { juceWholeFileRead (file, maxRecords); } },
        };

        const auto measure = [&] (size_t v) { return timeOnce (variants[v].second); };
        interleave (variants.size(), 20, measure); // warm-up
        const auto samples = interleave (variants.size(), 300, measure);

        printHeading ("2. Reading the shipped name file, 2,048 records, "
                      + juce::String (file.getSize() / 1024.0, 1).toStdString() + " KiB (thread CPU us; 300 interleaved rounds)");
        std::vector<Figures> f;

        for (size_t v = 0; v < variants.size(); ++v)
        {
            f.push_back (summarise (samples[v]));
            printRow (variants[v].first, f.back(), 1e6, "us");
        }

        printRatio ("Knobcellar / plain", f[0].median / f[1].median);
        printRatio ("JUCE whole-file reference / plain", f[2].median / f[1].median);

        // Apart, so that the rows above keep their order: the plain read
        // beside the same read that ends in a table of juce::Strings.
        const std::vector<std::function<void()>> floors {
            [&] { plainRead (path.c_str(), maxRecords); },
            [&] { plainReadAsStrings (path.c_str(), maxRecords); },
        };
        const auto measureFloor = [&] (size_t v) { return timeOnce (floors[v]); };
        interleave (floors.size(), 20, measureFloor); // warm-up
        const auto floorSamples = interleave (floors.size(), 300, measureFloor);
        const auto plainAgain = summarise (floorSamples[0]), asStrings = summarise (floorSamples[1]);
        printRow ("plain C++ read, then its names as juce::Strings (table floor)", asStrings, 1e6, "us");
        printRatio ("table floor / plain, measured beside each other", asStrings.median / plainAgain.median);
        printRatio ("Knobcellar (above) / table floor", f[0].median / asStrings.median);
        outcome.targets.push_back ({ "read_2048", f[0].median / f[1].median });
    }

    // A 100 MB file of short lines: time and peak extra memory.
    {
        const auto file = folder.getChildFile ("Names100MB.csv");
        const auto size = (double) writeShortLinesFile (file, 100'000'000);
        const auto path = file.getFullPathName().toStdString();

        const std::vector<std::pair<const char*, std::function<void()>>> variants {
            { "Knobcellar readNameTable",                   [&] { knobcellar::readNameTable (file, maxRecords); } },
            { "plain C++ read, same per-line work (floor)", [&] { plainRead (path.c_str(), maxRecords); } },
        };

        std::vector<std::vector<double>> memory (variants.size());
        const auto measure = [&] (size_t v)
        {
            const auto canMeasurePeak = startPeakMeasurement();
            const auto before = procStatusBytes ("VmRSS");
            const auto seconds = timeOnce (variants[v].second);
            memory[v].push_back (canMeasurePeak ? procStatusBytes ("VmHWM") - before : -1);
            return seconds;
        };

        interleave (variants.size(), 1, measure); // warm-up (and the file into the page cache)
        memory.assign (variants.size(), {});
        const auto samples = interleave (variants.size(), 7, measure);
        file.deleteFile();

        printHeading ("2. Reading a file of short lines, " + juce::String (size / 1e6, 1).toStdString()
                      + " MB (thread CPU ms, peak memory; 7 interleaved rounds)");
        std::vector<Figures> time, peak;

        for (size_t v = 0; v < variants.size(); ++v)
        {
            time.push_back (summarise (samples[v]));
            printRow (std::string (variants[v].first) + ", time", time.back(), 1e3, "ms");
        }

        constexpr double mebibyte = 1024.0 * 1024.0;

        for (size_t v = 0; v < variants.size(); ++v)
        {
            peak.push_back (summarise (memory[v]));
            printRow (std::string (variants[v].first) + ", peak memory above the start", peak.back(), 1.0 / mebibyte, "MiB");
        }

        printRatio ("Knobcellar / plain, time", time[0].median / time[1].median);
        printRatio ("Knobcellar peak memory above the start / file size", peak[0].median / size);
        outcome.targets.push_back ({ "read_100mb_peak_mib", peak[0].median / mebibyte });
        outcome.targets.push_back ({ "read_100mb_time", time[0].median / time[1].median });
    }
}

/** `KnobcellarBench --read N [plain]`: only reads the shipped name file N
    times, with the plug-in's reader or the plain one, for a profiler
    (valgrind --tool=callgrind counts the instructions; the difference between
    two values of N is the cost of N reads). */
int readOnly (int count, bool plain)
{
    const juce::File file (KNOBCELLAR_SHIPPED_NAME_FILE);
    size_t names = 0;

    for (int i = 0; i < count; ++i)
        names += plain ? plainRead (KNOBCELLAR_SHIPPED_NAME_FILE, knobcellar::numParameters).size()
                       : (size_t) knobcellar::readNameTable (file, knobcellar::numParameters).size();

    std::printf ("%zu names read\n", names);
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && std::strcmp (argv[1], "--read") == 0)
        return readOnly (std::atoi (argv[2]), argc >= 4 && std::strcmp (argv[3], "plain") == 0);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Outcome outcome;
    benchmarkConstruction (outcome);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("knobcellar-bench-" + juce::Uuid().toString());
    folder.createDirectory();
    benchmarkReading (outcome, folder);
    folder.deleteRecursively();

    const std::map<std::string, double> goals {
        { "construct", 1.10 }, { "read_2048", 3.0 }, { "read_100mb_peak_mib", 16.0 }, { "read_100mb_time", 10.0 }
    };

    std::printf ("\n");

    for (const auto& [name, ratio] : outcome.targets)
        printTarget (name, ratio, goals.at (name));

    return 0;
}
