#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace knobcellar::install
{

// The SHA-256 of some bytes, as 64 lower-case hex digits.
std::string sha256Of (const juce::MemoryBlock& bytes);

// A record of shipped files, the form of manifest.sha256 and of the records
// an install keeps: "HASH  PATH" lines as sha256sum writes them, PATH
// relative to the record's folder with '/' between its parts. A line whose
// PATH holds a backslash, a newline or a carriage return starts with "\" and
// writes them "\\", "\n" and "\r" (coreutils' form). Read: a "*" for the
// second space (binary mode, as Git for Windows' sha256sum and shasum -b
// write), upper-case hex, CR LF line ends, blanks and "#" comments. The last
// line of what text() writes is the end line, "# end: N entries, sha256 H":
// the number of entries and the SHA-256 of the entries themselves (each its
// hash, a space, its path's bytes and a NUL, in the order of the paths'
// bytes), so that neither line ends nor " *" change it and a list cut short
// shows. A path may carry several hashes (each version that shipped it).
struct Record
{
    std::map<std::string, std::set<std::string>> hashes;
    // Written by this installer, from a manifest: every hash in it is one a
    // release shipped. Earlier installers recorded the files they found in
    // the download (a name file edited there, a preset added to it).
    bool fromManifest = false;

    // How the text read held together (parse).
    enum class End { none, matches, differs };
    End end = End::none;
    int badLines = 0;               // neither an entry, a comment nor blank
    std::vector<std::string> unsafePaths;   // absolute, or with "..", "." or an empty part: dropped
    bool endsWithLineBreak = true;
    // Every entry it was written with, proven by its end line.
    bool provenWhole() const { return end == End::matches && badLines == 0 && unsafePaths.empty(); }
    // As sha256sum writes it (no end line): complete lines that all read.
    bool wellFormed() const { return end != End::differs && badLines == 0 && unsafePaths.empty() && endsWithLineBreak; }

    bool knows (const std::string& path) const { return hashes.count (path) != 0; }
    bool shipped (const std::string& path, const std::string& hash) const;
    void add (const std::string& path, const std::string& hash) { hashes[path].insert (hash); }
    void addAll (const Record& other);
    size_t entryCount() const;

    // (the first line marks the record as this installer's; the last is the end line)
    std::string text() const;
    // Lines that are not entries are counted, not read: a garbled record
    // proves less, never more. No path it accepts leaves the record's folder.
    static Record parse (const std::string& text);

    // What the record proves. An earlier installer's proves only what some
    // release shipped: configuration (SCRIPTS: every file of the ReaScript
    // folder; else a bundle's name file) with released bytes, and the files
    // that the build makes in a bundle. Its other entries were the user's.
    // What the record proves. An earlier installer's proves only what some
    // release shipped: configuration (SCRIPTS: every file of the ReaScript
    // folder; else a bundle's name file) with released bytes, and the files
    // that the build makes in a bundle. Its other entries were the user's.
    Record proven (bool scripts) const;
};

// A relative path of '/'-separated parts, none empty, "." or "..", without
// a backslash, a colon or a NUL (which Windows would read as a separator, a
// drive or a stream): one that stays inside the folder it is relative to.
bool isSafeRelativePath (const std::string& path);

// A path of the download's own: a file at its top, or one inside the
// folders an archive ships (the bundles, bin, reaper).
bool isInShippedFolders (const std::string& path);

// What earlier releases shipped at a configuration path ("reaper/NAME" or a
// bundle's name file): an installed file with one of these hashes is pristine
// although no record says so.
bool releasedConfiguration (const std::string& path, const std::string& hash);

// A bundle's name file (KnobcellarConfig.csv, wherever the bundle keeps it).
bool isNameFile (const std::string& path);

// A bundle's program files: no user writes them, and signing a bundle again
// (macOS) rewrites them, so at a path that shipped they count as shipped.
bool isProgramFile (const std::string& path);

// A file that the build makes in a bundle (its programs, the signature, the
// bundle's description): no user writes one.
bool madeByTheBuild (const std::string& path);

} // namespace knobcellar::install
