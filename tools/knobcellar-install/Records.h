#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>

namespace knobcellar::install
{

// The SHA-256 of some bytes, as 64 lower-case hex digits.
std::string sha256Of (const juce::MemoryBlock& bytes);

// A record of shipped files: "HASH  PATH" lines, PATH relative to the
// record's folder with backslash, newline, carriage return and tab escaped
// (sha256sum's form, whose leading backslash on an escaped line is accepted
// too). A path may carry several hashes (each version that shipped it).
struct Record
{
    std::map<std::string, std::set<std::string>> hashes;
    // Written by this installer, from a manifest: every hash in it is one a
    // release shipped. Earlier installers recorded the files they found in
    // the download (a name file edited there, a preset added to it).
    bool fromManifest = false;

    bool knows (const std::string& path) const { return hashes.count (path) != 0; }
    bool shipped (const std::string& path, const std::string& hash) const;
    void add (const std::string& path, const std::string& hash) { hashes[path].insert (hash); }
    void addAll (const Record& other);

    // (the first line marks the record as this installer's)
    std::string text() const;
    // Lines that are not "HASH  PATH" are skipped: a garbled record proves less, never more.
    static Record parse (const std::string& text);

    // What the record proves. An earlier installer's proves only what some
    // release shipped: configuration (SCRIPTS: every file of the ReaScript
    // folder; else a bundle's name file) with released bytes, and the files
    // that the build makes in a bundle. Its other entries were the user's.
    Record proven (bool scripts) const;
};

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
