#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace knobcellar::install
{

// Where this system's install puts each part, for the user who runs it.
struct Layout
{
    struct BundlePlace { std::string name; juce::File folder; };
    std::vector<BundlePlace> bundles;   // the bundles this system installs
    juce::File binFolder;                // knobcellar-names and this program
    std::string toolName, programName;
    juce::File reaperConfig, reaperScripts, oldReaperScripts;
    juce::File keptFolder;               // where an uninstall moves what is left of the user's
    juce::File lockFile;
};

// False with a sentence in `error` when the environment names no home, or
// one whose name is not UTF-8 (its remedy for an uninstall when UNINSTALLING).
bool layoutForThisUser (Layout& layout, bool uninstalling, std::string& error);

// Root may install only into root's own home (not a user's HOME through
// sudo -E, nor /root for a user who ran sudo): files owned by root in a
// user's folders break that user's next run. Empty when this run may go on.
std::string refusalToRunAsRoot();

// A shell (or cmd) word for PATH that reads back as PATH when pasted.
std::string quotedForShell (const juce::File& path);

// macOS: signs BUNDLE ad hoc when its signature no longer covers what it
// holds (the user's files in it), and makes the Audio Unit registry look again.
std::string signAgainWhereNeeded (const juce::File& bundle);
void refreshAudioUnits();

// Windows: the per-user entry in Settings > Apps (no administrator rights).
bool writeUninstallEntry (const juce::File& program, const juce::File& installLocation, std::string& error);
void removeUninstallEntry();
// Windows: removes the running program's own file once it has ended.
void removeProgramAfterExit (const juce::File& program);
// Windows: keeps a console window that this program alone owns (a double
// click) open until Enter, so that its output can be read.
void waitForEnterIfOwnConsole();

} // namespace knobcellar::install
