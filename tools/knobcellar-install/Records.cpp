/*
 * Reads and writes the record of shipped files, a checksum list that maps each path to one or more
 * SHA-256 hashes, and judges which paths and hashes count as shipped. Record::parse tolerates
 * damage: it counts bad lines, sets unsafe paths aside and compares the end line with one computed
 * from the entries it kept. Record::text writes the same form, and both use endLineFor, so the two
 * must change together. Record::proven then cuts a record that does not come from a manifest down
 * to entries that the path rules or the table of released hashes confirm.
 */
#include "Records.h"
#include "Sha256.h"

namespace knobcellar::install
{

std::string sha256Of (const juce::MemoryBlock& bytes)
{
    return sha256Of (bytes.getData(), bytes.getSize());
}

bool Record::shipped (const std::string& path, const std::string& hash) const
{
    auto found = hashes.find (path);
    // Compares exactly, so hash must be lower-case hex, the form parse stores. A path without an
    // entry counts as not shipped.
    return found != hashes.end() && found->second.count (hash) != 0;
}

void Record::addAll (const Record& other)
{
    // Joins the sets path by path: a path with hash A here and hashes A and B in other ends up
    // with two, not three.
    for (auto& [path, set] : other.hashes)
        hashes[path].insert (set.begin(), set.end());
}

size_t Record::entryCount() const
{
    // Counts pairs of path and hash, not paths, which is the number of entry lines text() writes
    // and the end line states.
    size_t n = 0;
    for (auto& entry : hashes) n += entry.second.size();
    return n;
}

bool isSafeRelativePath (const std::string& path)
{
    // The length 3 is needed: without it the string would stop before the NUL and a path holding
    // one would pass.
    if (path.empty() || path.find_first_of (std::string ("\\:\0", 3)) != std::string::npos) return false;
    size_t start = 0;
    for (;;)
    {
        auto end = path.find ('/', start);
        auto part = path.substr (start, end == std::string::npos ? std::string::npos : end - start);
        // An empty part catches a leading, doubled or trailing slash. "bin/../x" passes "bin" and
        // is refused at "..".
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool isInShippedFolders (const std::string& path)
{
    if (! isSafeRelativePath (path)) return false;
    auto slash = path.find ('/');
    // A file at the top passes whatever its name; only paths with a folder must start with one of
    // the four below.
    if (slash == std::string::npos) return true;
    auto top = path.substr (0, slash);
    return top == "Knobcellar.vst3" || top == "Knobcellar.component" || top == "bin" || top == "reaper";
}

// coreutils' escapes (src/cksum.c, print_filename and filename_unescape):
// backslash, newline and carriage return, on a line marked by a leading "\".
static bool needsEscape (const std::string& path) { return path.find_first_of ("\\\n\r") != std::string::npos; }

// Changes nothing in a path without these three characters, so text() can call it for every path
// and use needsEscape only for the leading mark.
static std::string escaped (const std::string& path)
{
    std::string out;
    for (char c : path)
    {
        switch (c)
        {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:   out += c;
        }
    }
    return out;
}

// False for an escape that coreutils refuses (a lone backslash at the end,
// or one before anything but a backslash, "n" or "r").
static bool unescape (const std::string& path, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] != '\\') { out += path[i]; continue; }
        // Steps onto the character after the backslash, so an escaped backslash is used up as a
        // pair and an "n" after it stays a letter.
        if (++i == path.size()) return false;
        switch (path[i])
        {
            case '\\': out += '\\'; break;
            case 'n':  out += '\n'; break;
            case 'r':  out += '\r'; break;
            default:   return false;
        }
    }
    return true;
}

// Records this installer wrote before the end line escaped without the
// leading "\" (and tabs too); only such a line holds a backslash unmarked.
static std::string unescapedEarlierForm (const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i)
    {
        // Lenient where unescape refuses: a lone backslash at the end is kept, and one before any
        // other character is dropped.
        if (path[i] != '\\' || i + 1 == path.size()) { out += path[i]; continue; }
        switch (path[++i])
        {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default:  out += path[i];
        }
    }
    return out;
}

// Records already on disk hold this exact line. If it changed, parse would no longer set
// fromManifest for them and proven would drop entries.
static const char* const marker = "# knobcellar-install: the release's manifest";
static const char* const endPrefix = "# end: ";

// The digest covers the unescaped paths, so a record in the earlier escaped form can still match.
// The zero byte ends each entry; parse admits no path that holds one, so entries cannot run
// together.
static std::string endLineFor (const Record& record)
{
    juce::MemoryOutputStream entries;
    for (auto& [path, set] : record.hashes)
        for (auto& hash : set)
        {
            entries << hash.c_str() << " ";
            entries.write (path.data(), path.size());
            entries.writeByte (0);
        }
    auto digest = sha256Of (entries.getData(), entries.getDataSize());
    return endPrefix + std::to_string (record.entryCount()) + " entries, sha256 " + digest;
}

std::string Record::text() const
{
    std::string out = std::string (marker) + "\n";
    for (auto& [path, set] : hashes)
        for (auto& hash : set)
            out += (needsEscape (path) ? "\\" : "") + hash + "  " + escaped (path) + "\n";
    return out + endLineFor (*this) + "\n";
}

Record Record::parse (const std::string& text)
{
    Record record;
    std::string endLine;
    size_t start = 0;
    // text() ends with a line break, so a text without one may have been cut short. An empty text
    // counts as ended.
    record.endsWithLineBreak = text.empty() || text.back() == '\n';
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr (start, end - start);
        start = end + 1;
        // Accepts CRLF files. A carriage return that belongs to a name is written escaped, so it
        // is not lost here.
        if (! line.empty() && line.back() == '\r') line.pop_back();
        if (line == marker) { record.fromManifest = true; continue; }
        if (line.rfind (endPrefix, 0) == 0)
        {
            // (only the last counts: entries after it are not covered)
            if (! endLine.empty()) ++record.badLines;
            endLine = line;
            continue;
        }
        if (! endLine.empty() && ! line.empty()) ++record.badLines;   // after the end line
        if (line.empty() || line[0] == '#') continue;
        bool marked = line[0] == '\\';
        if (marked) line.erase (0, 1);
        // With the mark removed, the hash fills 0 to 63, a space stands at 64, a space or "*" at
        // 65, and the path starts at 66. A one-character path thus gives the minimum of 67.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) { ++record.badLines; continue; }
        // (byte by byte: a NUL or a byte outside ASCII would end or change a juce::String)
        auto hash = line.substr (0, 64);
        if (hash.find_first_not_of ("0123456789abcdefABCDEF") != std::string::npos) { ++record.badLines; continue; }
        // Folded to lower case because shipped and the end line's digest compare exact characters.
        for (auto& c : hash) if (c >= 'A' && c <= 'F') c = (char) (c - 'A' + 'a');
        std::string path;
        if (marked) { if (! unescape (line.substr (66), path)) { ++record.badLines; continue; } }
        else path = record.fromManifest && line.find ('\\', 66) != std::string::npos ? unescapedEarlierForm (line.substr (66)) : line.substr (66);
        while (path.rfind ("./", 0) == 0) path.erase (0, 2);
        // Checked after unescaping and after the leading "./" is gone, so "./bin/x" is judged as
        // "bin/x" and "./" alone, now empty, is refused.
        if (! isSafeRelativePath (path)) { record.unsafePaths.push_back (path); continue; }
        record.add (path, hash);
    }
    // Computed from the entries kept, so one lost to a bad line or an unsafe path makes the end
    // line differ. Without an end line, record.end keeps its initial value.
    if (! endLine.empty())
        record.end = endLine == endLineFor (record) ? End::matches : End::differs;
    return record;
}

Record Record::proven (bool scripts) const
{
    if (fromManifest) return *this;
    Record record;
    for (auto& [path, set] : hashes)
    {
        // Configuration needs a released hash for its name; a build file needs only its path. So
        // Contents/MacOS/Knobcellar stays with any hash, while an edited KnobcellarConfig.csv
        // drops out. With scripts set, every file is treated as configuration.
        bool config = scripts || isNameFile (path);
        for (auto& hash : set)
            if (config ? releasedConfiguration (path, hash) : madeByTheBuild (path))
                record.add (path, hash);
    }
    return record;
}

bool isNameFile (const std::string& path)
{
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
    return path.substr (path.find_last_of ('/') + 1) == "KnobcellarConfig.csv";
}

bool isProgramFile (const std::string& path)
{
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // Paths are relative to the bundle, such as Contents/x86_64-win/Knobcellar.vst3.
    auto under = [&] (const char* folder) { return path.rfind (folder, 0) == 0; };
    return under ("Contents/MacOS/") || under ("Contents/_CodeSignature/")
        || (under ("Contents/") && (juce::String (path).endsWith (".so") || juce::String (path).endsWith ("-win/Knobcellar.vst3")));
}

bool madeByTheBuild (const std::string& path)
{
    return isProgramFile (path)
        || path == "Contents/Info.plist" || path == "Contents/PkgInfo" || path == "Contents/Resources/moduleinfo.json";
}

// Test-only: KNOBCELLAR_TEST_ONLY_RELEASED=FILE ("HASH  NAME" lines) adds
// the configuration files of the tests' fixture releases.
static bool releasedInTests (const std::string& name, const std::string& hash)
{
    // Filled on the first call and kept, so a later change of the variable or its file has no
    // effect in the same run. Unset, it is empty and matches nothing.
    static const Record fixtures = []
    {
        auto file = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_TEST_ONLY_RELEASED", {});
        return file.isEmpty() ? Record() : Record::parse (juce::File (file).loadFileAsString().toStdString());
    }();
    return fixtures.shipped (name, hash);
}

// Every version of these files that the project's history holds, so every
// one a release can have shipped (the releases kept no list of their own).
bool releasedConfiguration (const std::string& path, const std::string& hash)
{
    // Keyed by bare file name, so the folder plays no part. New hashes must be in lower case, as
    // the lookup compares them exactly.
    static const std::map<std::string, std::set<std::string>> released {
        { "KnobcellarConfig.csv", {
            "c104a29fc1d8d577286d66f5fd45f7dc7b63823bea094709cbfcfbe797f2b5e2" } },
        { "knobcellar.lua", {
            "76ce2cbbca89db4de43dccfb09711ea6474c4ce0ec532d8e5c6b0f2d6d45bf13",
            "86a4b131ebd795092decebd024287a9e8cdb3787fcb32e35f1b80a04aeb2fd49",
            "883e845b4ca5d7dec4a6321a413ae6346ec6178b7e4ac7d30cb6eb2880b7f94f",
            "8a1412541e4e44978879f2dff9a74e187a00862a66d5300aa13632132f4a485a",
            "de7e6b52bdc37e83eed85a4469980ed61276e07b3bd2aee88dfb82b3c67683e2" } },
        { "Knobcellar - Example.lua", {
            "409696a4df3e7ba573cc514bc2b135244d55322e6e8157553547d51360742333",
            "a6327e230e19ddd97091c9f24fe1c18add42f165d4871d839741142c72f9efdb" } },
    };
    auto name = path.substr (path.find_last_of ('/') + 1);
    auto found = released.find (name);
    return (found != released.end() && found->second.count (hash) != 0) || releasedInTests (name, hash);
}

} // namespace knobcellar::install
