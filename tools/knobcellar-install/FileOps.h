#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace knobcellar::install
{

// What is at a path, without following a final symbolic link (or junction).
struct PathKind
{
    bool exists = false, file = false, folder = false, link = false;
    juce::int64 size = 0;
    unsigned links = 1;   // hard links to a file
};
PathKind kindOf (const juce::File& path);

// Each returns false with a sentence in `error` naming the path and the
// system's reason.
bool readAll (const juce::File& file, juce::MemoryBlock& bytes, std::string& error);

// Writes BYTES to a temporary name in TARGET's folder (".NAME.knobcellar-new",
// so that a run killed midway leaves one known name, which the next run
// overwrites), with fixed modes whatever the umask, flushed to the disk.
juce::File partialFileFor (const juce::File& target);
bool writePartial (const juce::File& target, const juce::MemoryBlock& bytes, bool program, std::string& error);

// Renames FROM over TO in one step (rename(2); MoveFileEx on Windows, after
// clearing a read-only attribute of TO).
bool replaceWith (const juce::File& from, const juce::File& to, std::string& error);
// Renames FROM to TO only when nothing is at TO.
bool renameNew (const juce::File& from, const juce::File& to, std::string& error);
bool removeFile (const juce::File& file, std::string& error);
// Makes FOLDER and its missing parents with mode 755, whatever the umask.
bool makeFolders (const juce::File& folder, std::string& error);
// Removes FOLDER when empty; anything in it keeps it.
void removeIfEmpty (const juce::File& folder);

// A name beside TARGET that nothing has: NAME.SUFFIX, NAME.SUFFIX-2, ...
// (or one whose file already holds BYTES, given `same`).
juce::File freeNameBeside (const juce::File& target, const std::string& suffix);

// The nearest existing folder at or above PATH can be changed by this user.
bool canChange (const juce::File& path, juce::File& blocking);

// Windows: another process holds FILE open without sharing deletion (a host
// that loaded the plug-in). Elsewhere open files can be replaced.
bool heldOpenByAnother (const juce::File& file);

// macOS: removes the download's quarantine mark from FILE (a no-op elsewhere).
void clearQuarantine (const juce::File& file);

std::string systemError();

} // namespace knobcellar::install
