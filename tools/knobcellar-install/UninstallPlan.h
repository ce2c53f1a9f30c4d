#pragma once

#include "Installer.h"
#include "Platform.h"

#include <string>
#include <vector>

// An uninstall runs as a plan (UninstallPlan), its steps acted in order
// (one UninstallOutcome each), and a report said from those outcomes alone.
namespace knobcellar::install
{

// One bundle's uninstall, decided before anything is changed.
struct BundlePlan
{
    std::string name;
    juce::File bundle, beside, oldRecord;
    bool isLink = false;
    std::vector<juce::File> gone;         // shipped, pristine: removed
    std::vector<std::string> kept;        // the user's: moved to `to`
    std::vector<juce::File> folders;
    juce::File to;
};

// A program in the bin folder: one whose bytes the record proves this
// installer wrote goes; another file at its path is the user's (a wrapper,
// a build of their own) and is moved to the kept folder.
struct ProgramPlan
{
    juce::File file, to;   // to: where the user's goes
    bool ours = false;
};

// What the uninstall does, in this order: the user's files out first, so
// that a bundle never stands without its program while another of its files
// cannot be moved; then the removals; this program last.
struct UninstallStep
{
    enum Kind { keepBundleFiles, keepProgram, removeBundle, removeTool, removeScripts, removeProgram } kind;
    size_t index = 0;      // into the plan's bundles or programs
    juce::File folder;     // removeScripts: the ReaScript folder
};

struct UninstallPlan
{
    std::vector<BundlePlan> bundles;
    std::vector<ProgramPlan> programs;
    std::vector<UninstallStep> steps;
    juce::File program;                   // this program's installed file
    bool programIsOurs = false;
    std::string refusal;                  // why nothing may be changed
};

UninstallPlan planUninstall (const Layout& layout);

// Files and links below FOLDER, by their paths from TOP, and its folders
// (deepest last); links are not followed.
void walk (const juce::File& top, const juce::File& folder, std::vector<std::string>& files, std::vector<juce::File>& folders);

// What one step did.
struct UninstallOutcome
{
    enum State { notReached, done, failed } state = notReached;
    std::vector<std::string> errors;      // removals that failed (the run goes on to the next step)
    std::string stoppedBy;                // a move of the user's that failed: nothing further is done
    size_t moved = 0;                     // the user's files moved out
    juce::File movedTo;
    bool wasLink = false, absent = false; // removeBundle: a link, not a bundle; no bundle there
    bool removed = false;                 // removeBundle: the bundle is gone
    std::vector<juce::File> keptScripts;  // removeScripts: the user's changed files, left in place
    bool folderKept = false;              // removeScripts: the folder holds the user's own
    bool deferred = false;                // removeProgram: the installed program ends first (a copy runs)
};

std::vector<UninstallOutcome> actOn (const UninstallPlan& plan, const Layout& layout);

// Stops the run with its error where the plan refused or a step failed.
// The copy that runs an uninstall from Settings removes the installed
// program once that program's run has ended (Windows).
void finishUninstall (const UninstallPlan& plan, const Layout& layout);

void reportUninstallPlan (const UninstallPlan& plan);
void reportUninstall (const UninstallPlan& plan, const std::vector<UninstallOutcome>& outcomes, const Layout& layout);

} // namespace knobcellar::install
