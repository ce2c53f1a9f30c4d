#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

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

// What a file held when it was judged, to tell at the moment of a change
// whether it has changed since (size and modification time; the caller
// compares its hash too).
struct FileState
{
    bool exists = false;
    juce::int64 size = 0, modified = 0;   // modified: nanoseconds (Windows: 100 ns units)
    bool operator== (const FileState& o) const { return exists == o.exists && size == o.size && modified == o.modified; }
    bool operator!= (const FileState& o) const { return ! (*this == o); }
};
FileState stateOf (const juce::File& path);

// Each returns false with a sentence in `error` naming the path and the
// system's reason.
bool readAll (const juce::File& file, juce::MemoryBlock& bytes, std::string& error);

// Writes BYTES to a temporary name in TARGET's folder (".NAME.knobcellar-new",
// so that a run killed midway leaves one known name, which the next run
// overwrites), with fixed modes whatever the umask, flushed to the disk.
// FILE's path from TOP with '/' between its parts, and back: unlike JUCE's
// getChildFile, neither reads a backslash in a POSIX name as a separator nor
// follows "..".
std::string relativePath (const juce::File& file, const juce::File& top);
// The names in FOLDER ("." and ".." left out), as the system gives them
// (JUCE's listing reads a backslash in a POSIX name as a separator).
std::vector<std::string> namesIn (const juce::File& folder);
juce::File childOf (const juce::File& top, const std::string& path);

juce::File partialFileFor (const juce::File& target);
bool writePartial (const juce::File& target, const juce::MemoryBlock& bytes, bool program, std::string& error);

// Renames FROM over TO in one step (rename(2); MoveFileEx on Windows, after
// clearing a read-only attribute of TO).
bool replaceWith (const juce::File& from, const juce::File& to, std::string& error);
// Renames FROM to TO only when nothing is at TO.
bool renameNew (const juce::File& from, const juce::File& to, std::string& error);
bool removeFile (const juce::File& file, std::string& error);
// Moves FROM (a file or a symbolic link) to TO, where nothing is: a rename,
// or across file systems a copy, read back and compared, then FROM removed.
bool moveAcross (const juce::File& from, const juce::File& to, std::string& error);
// Makes FOLDER and its missing parents with mode 755, whatever the umask.
bool makeFolders (const juce::File& folder, std::string& error);
// Removes FOLDER when empty; anything in it keeps it.
void removeIfEmpty (const juce::File& folder);

// A name beside TARGET that nothing has: NAME.SUFFIX, NAME.SUFFIX-2, ...
// (or one whose file already holds BYTES, given `same`).
juce::File freeNameBeside (const juce::File& target, const std::string& suffix);

// The nearest existing folder at or above PATH can be changed by this user.
bool canChange (const juce::File& path, juce::File& blocking);

// What stops this user changing PATH (a folder, or what stands where one
// should be): none when nothing does.
struct AccessProblem
{
    enum Kind { none, danglingLink, notAFolder, readOnlyDisk, othersFolder, noPermission, other } kind = none;
    std::string detail;   // the link's target, the owner's name, the system's reason
};
AccessProblem accessProblem (const juce::File& path);

// Windows: another process holds FILE open without sharing deletion (a host
// that loaded the plug-in). Elsewhere open files can be replaced.
bool heldOpenByAnother (const juce::File& file);

// macOS: removes the download's quarantine mark from FILE (a no-op elsewhere).
void clearQuarantine (const juce::File& file);

std::string systemError();

} // namespace knobcellar::install
