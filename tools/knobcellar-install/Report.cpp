#include "Plan.h"
#include "Run.h"

namespace knobcellar::install
{
namespace
{

// Where a file of the download that no manifest lists would have to go.
juce::File placeFor (const Layout& layout, const std::string& path)
{
    for (auto& place : layout.bundles)
        if (path.rfind (place.name + "/", 0) == 0) return childOf (place.folder, path);
    if (path.rfind ("reaper/", 0) == 0) return childOf (layout.reaperScripts, path.substr (7));
    if (path.rfind ("bin/", 0) == 0) return childOf (layout.binFolder, path.substr (4));
    return {};
}

std::string describe (const DownloadFault& fault, const Options& options)
{
    auto fix = ": download it again and check it with its .sha256. Nothing was changed.";
    auto file = [&] (const std::string& path) { return text (childOf (options.from, path)); };
    switch (fault.kind)
    {
        case DownloadFault::noManifest:
            return "no manifest.sha256 in " + text (options.from) + (fault.detail.empty() ? std::string() : " (" + fault.detail + ")")
                 + ": run the installer that came with the plug-in, in the unpacked download (to uninstall: "
                 + quotedForShell (options.program) + " --uninstall); if you did, the download is incomplete or damaged"
                 + fix;
        case DownloadFault::manifestDamaged:
            return "the download is incomplete or damaged (" + file ("manifest.sha256") + ": " + fault.detail + ")" + fix;
        case DownloadFault::pathOutside:
            return "the download is incomplete or damaged (" + file ("manifest.sha256") + " names " + fault.path
                 + ", a path outside the download's folders)" + fix;
        case DownloadFault::fileMissing:
            return "the download is incomplete or damaged (" + file (fault.path) + " is missing"
                 + (fault.detail.empty() ? std::string() : ": " + fault.detail) + ")" + fix;
        case DownloadFault::fileDiffers:
            return "the download is incomplete or damaged (" + file (fault.path) + " differs from the manifest)" + fix;
        case DownloadFault::none: break;
    }
    return {};
}

// What a run that stopped partway leaves, in one sentence: which files are
// this version's and which are as they were.
std::string whereItStopped (const std::vector<StepOutcome>& outcomes)
{
    std::string done, notYet;
    for (auto& outcome : outcomes)
    {
        if (outcome.step.act == Step::nothing) continue;
        auto& list = outcome.state == StepOutcome::done ? done : notYet;
        list += (list.empty() ? "" : ", ") + text (outcome.step.written());
    }
    return " Installed: " + (done.empty() ? std::string ("none") : done) + ". Still as before: " + (notYet.empty() ? std::string ("none") : notYet)
         + ". Each file is whole (this version's or the one before); run the installer again to finish.";
}

void reportKept (const Step& step)
{
    switch (step.why)
    {
        case Step::editedInDownload:
            if (step.act == Step::write)
                say ("Installed " + text (step.target) + " as the download holds it, edited: it differs from the one this version ships.");
            else if (step.act != Step::nothing)
                say ("Kept your " + text (step.target) + "; the file in the download differs from the one this version ships (it was edited there), so it went beside it: "
                     + text (step.beside));
            else
                say ("Kept your " + text (step.target) + "; the edited file from the download is beside it: " + text (step.beside));
            break;
        case Step::keptForDownload:
            say ("Kept the installed " + text (step.target) + " as it was: the download's copy differs from the one this version ships (edited there, or cut short), so it is beside it: "
                 + text (step.beside) + ". If you did not edit it, download again and install.");
            break;
        case Step::usersFile:
            if (step.group->kind == Group::programs)
                say ("Kept " + text (step.target) + ", which is no program the installer's record shows a release installed (one of yours, or one an installer "
                     "of before the record put there), beside this version's: it is now " + text (step.beside));
            else
                say ("Kept your file " + text (step.target) + " beside the one this version ships there: it is now " + text (step.beside));
            break;
        case Step::changedDuringRun:
            if (step.act == Step::asideThenWrite)
                say ("Kept your file " + text (step.target) + ", which changed while this run installed: it is now " + text (step.beside));
            else
                say ("Kept your edited name file " + text (step.target) + " (saved while this run installed); this version's default is beside it: " + text (step.beside));
            break;
        case Step::usersEdit:
        {
            auto what = step.group->kind == Group::scripts ? "Kept your changed " : "Kept your edited name file ";
            if (step.beside.getFullPathName().isNotEmpty())
                say (what + text (step.target) + "; this version's default is beside it: " + text (step.beside));
            else
                say (what + text (step.target) + ".");
            break;
        }
        case Step::asShipped: break;
    }
}

std::string describe (const Tidied& tidied)
{
    switch (tidied.what)
    {
        case Tidied::leftUnproven:
            return "Left " + text (tidied.file) + " in place: the download's manifest has no end line that shows it whole, so it cannot tell that this version no longer ships it.";
        case Tidied::couldNotRemove:
            return "Could not remove " + text (tidied.file) + ", which this version no longer ships: " + tidied.error + "; remove it yourself.";
        case Tidied::keptChanged:
            return "Kept your changed " + text (tidied.file) + " (this version does not ship it).";
        case Tidied::recordNotWritten:
            return "Could not write " + text (tidied.file) + ", the record of what this version shipped: " + tidied.error
                 + ". Every file above is installed; run the installer again to write it.";
    }
    return {};
}

} // namespace

void reportVerified (const CheckedDownload& checked, const Options& options, const Layout& layout)
{
    if (checked.fault.kind != DownloadFault::none) stop (describe (checked.fault, options));
    if (checked.scriptsWithoutReaper)
        say ("REAPER's folder " + text (layout.reaperConfig) + " is not there: the ReaScript files are not installed (they are in "
             + text (options.from.getChildFile ("reaper")) + ").");
    if (checked.listsNoBundle)
        stop ("the manifest " + text (options.from.getChildFile ("manifest.sha256")) + " lists no plug-in bundle for this system. Nothing was changed.");
}

void reportPlan (const Plan& plan)
{
    if (! plan.refusal.empty()) stop (plan.refusal);
}

namespace
{

// Where the installed parts are, and what to run next.
void reportWhereThingsAre (const Plan& plan, const Acted& acted, const CheckedDownload& checked, const Layout& layout)
{
    for (size_t i = 0; i < plan.groups.size(); ++i)
    {
        auto& g = plan.groups[i];
        if (i < acted.signProblems.size() && ! acted.signProblems[i].empty()) stop (acted.signProblems[i]);
        if (g.kind == Group::bundle) say ("Installed the plug-in: " + text (g.folder));
        if (g.kind == Group::scripts) say ("Installed the ReaScript files: " + text (g.folder));
    }
    if (checked.earlierScriptsFolder)
        say ("An earlier install put the ReaScript files in " + text (layout.oldReaperScripts)
             + "; they stay there as they were, for scripts of yours that load them. Scripts load the module from " + text (layout.reaperScripts) + " now.");

    auto tool = layout.binFolder.getChildFile (juce::String (layout.toolName));
    auto program = layout.binFolder.getChildFile (juce::String (layout.programName));
    bool toolShipped = false, programShipped = false;
    for (auto& step : plan.steps)
        if (step.group->kind == Group::programs)
            (step.path == layout.toolName ? toolShipped : programShipped) = true;
    if (toolShipped) say ("Installed knobcellar-names: " + text (tool));
    if (! acted.uninstallEntryError.empty()) stop (acted.uninstallEntryError);
    for (auto& g : plan.groups)
    {
        if (g.kind != Group::bundle) continue;
        for (auto& entry : g.entries)
            if (juce::String (entry.target).endsWith ("/KnobcellarConfig.csv"))
            {
                say ("Your name file: " + text (g.folder.getChildFile (juce::String (entry.target))));
                if (toolShipped) say ("Name the parameters in it, then check it with: " + quotedForShell (tool) + " --bundle " + quotedForShell (g.folder));
            }
    }
    if (programShipped)
    {
       #if JUCE_WINDOWS
        say ("To uninstall: Settings > Apps > Installed apps > Knobcellar > Uninstall, or run " + quotedForShell (program) + " --uninstall");
       #else
        say ("To uninstall: " + quotedForShell (program) + " --uninstall");
       #endif
    }
}

} // namespace

void reportInstall (const Plan& plan, const Acted& acted, const CheckedDownload& checked, const Options& options, const Layout& layout)
{
    if (acted.undone) stop (acted.failure + ". Nothing was changed.");
    if (! acted.failure.empty()) stop (acted.failure + "." + whereItStopped (acted.steps));
    for (auto& outcome : acted.steps) reportKept (outcome.step);
    for (auto& tidied : acted.tidied) say (describe (tidied));
    for (auto& path : checked.download.unlisted)
    {
        auto place = placeFor (layout, path);
        say ("Not installed: " + text (childOf (options.from, path)) + " is in the download but not in its manifest, so it is not a file this version ships"
             + (place == juce::File() ? std::string (".") : "; to use it, copy it to " + text (place) + " yourself."));
    }
    reportWhereThingsAre (plan, acted, checked, layout);
    if (! acted.recordsWritten) stop ("the install is complete, but its record could not be written (above); run the installer again.");
}

} // namespace knobcellar::install
