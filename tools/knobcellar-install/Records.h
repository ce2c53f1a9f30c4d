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

    bool knows (const std::string& path) const { return hashes.count (path) != 0; }
    bool shipped (const std::string& path, const std::string& hash) const;
    void add (const std::string& path, const std::string& hash) { hashes[path].insert (hash); }
    void addAll (const Record& other);

    std::string text() const;
    // Lines that are not "HASH  PATH" are skipped: a garbled record proves less, never more.
    static Record parse (const std::string& text);
};

// What earlier releases shipped at a configuration path ("reaper/NAME" or a
// bundle's name file): an installed file with one of these hashes is pristine
// although no record says so.
bool releasedConfiguration (const std::string& path, const std::string& hash);

} // namespace knobcellar::install
