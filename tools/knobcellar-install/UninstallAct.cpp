#include "UninstallPlan.h"
#include "FileOps.h"
#include "Records.h"
#include "Run.h"
#include "Sha256.h"
#include "UninstallCopy.h"

#include <algorithm>

namespace knobcellar::install
{
namespace
{

// Moves PATHS (the user's) out of P's bundle to its place in the kept folder.
void moveOut (const BundlePlan& p, const std::vector<std::string>& paths, UninstallOutcome& outcome)
{
    std::string error;
    outcome.movedTo = p.to;
    for (auto& path : paths)
    {
        auto from = childOf (p.bundle, path);
        auto to = childOf (p.to, path);
        if (! makeFolders (to.getParentDirectory(), error) || ! moveAcross (from, to, error))
        {
            if (! kindOf (from).exists) continue;   // (an editor's lock file, gone meanwhile)
            outcome.stoppedBy = error;
            return;
        }
        changed();
        ++outcome.moved;
    }
}

void keepProgram (const ProgramPlan& program, UninstallOutcome& outcome)
{
    std::string error;
    if (! makeFolders (program.to.getParentDirectory(), error) || ! moveAcross (program.file, program.to, error))
    {
        outcome.stoppedBy = error;
        return;
    }
    changed();
}

void removeOrNote (const juce::File& file, UninstallOutcome& outcome)
{
    std::string error;
    if (removeFile (file, error)) changed(); else outcome.errors.push_back (error);
}

void removeBundle (const BundlePlan& p, UninstallOutcome& outcome)
{
    std::string error;
    if (p.isLink)
    {
        outcome.wasLink = true;
        if (removeFile (p.bundle, error)) changed(); else { outcome.errors.push_back (error); return; }
        removeFile (p.beside, error);
        return;
    }
    if (! kindOf (p.bundle).folder)
    {
        outcome.absent = true;
        if (kindOf (p.beside).exists && removeFile (p.beside, error)) changed();
        return;
    }
    // Programs last: until they go, a failure leaves a bundle that loads.
    auto gone = p.gone;
    std::stable_partition (gone.begin(), gone.end(), [&] (const juce::File& f) { return ! isProgramFile (relativePath (f, p.bundle)); });
    for (auto& file : gone)
    {
        // (once a removal failed, the programs stay: the bundle still loads)
        if (! outcome.errors.empty() && isProgramFile (relativePath (file, p.bundle))) continue;
        removeOrNote (file, outcome);
    }
    for (auto it = p.folders.rbegin(); it != p.folders.rend(); ++it) removeIfEmpty (*it);
    removeIfEmpty (p.bundle);
    if (kindOf (p.bundle).exists && outcome.errors.empty())
    {
        // Files made since the plan (an editor's lock files) are the user's too.
        std::vector<std::string> left;
        std::vector<juce::File> folders;
        walk (p.bundle, p.bundle, left, folders);
        moveOut (p, left, outcome);
        if (! outcome.stoppedBy.empty()) return;
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) removeIfEmpty (*it);
        removeIfEmpty (p.bundle);
    }
    if (kindOf (p.bundle).exists)
    {
        if (outcome.errors.empty()) outcome.errors.push_back ("cannot remove " + text (p.bundle) + ": it is not empty");
        return;
    }
    outcome.removed = true;
    if (kindOf (p.beside).exists) removeOrNote (p.beside, outcome);
    if (p.name == "Knobcellar.component") refreshAudioUnits();
}

// A ReaScript folder's recorded files that are pristine go; a changed one
// stays where scripts of the user's find it.
void removeScripts (const juce::File& folder, const Layout& layout, UninstallOutcome& outcome)
{
    std::string error;
    auto record = readRecord (folder.getChildFile (recordName)).proven (true);
    for (auto& [path, hashes] : record.hashes)
    {
        auto file = folder.getChildFile (juce::String (path));
        auto kind = kindOf (file);
        if (! kind.exists) continue;
        juce::MemoryBlock bytes;
        if (kind.file && readAll (file, bytes, error)
            && (hashes.count (sha256Of (bytes)) != 0 || releasedConfiguration (path, sha256Of (bytes))))
            removeOrNote (file, outcome);
        else
            outcome.keptScripts.push_back (file);
    }
    // (the record goes last, and only when every shipped file went: the next run needs it)
    if (outcome.errors.empty()) removeOrNote (folder.getChildFile (recordName), outcome);
    if (folder != layout.reaperScripts) return;
    removeIfEmpty (folder);
    outcome.folderKept = kindOf (folder).exists;
    if (! outcome.folderKept) removeIfEmpty (layout.oldReaperScripts);
}

// The program, then its record (a run stopped before needs it), then on
// Windows their folder, which is the installer's own.
bool removeProgram (const Layout& layout, const juce::File& program, bool programIsOurs, std::string& why)
{
    if (programIsOurs && kindOf (program).exists)
    {
        if (! removeFile (program, why)) return false;
        changed();
    }
    std::string ignored;
    if (kindOf (programsRecordIn (layout)).exists && removeFile (programsRecordIn (layout), ignored)) changed();
   #if JUCE_WINDOWS
    removeIfEmpty (layout.binFolder);
   #endif
    return true;
}

} // namespace

std::vector<UninstallOutcome> actOn (const UninstallPlan& plan, const Layout& layout)
{
    std::vector<UninstallOutcome> outcomes (plan.steps.size());
    bool anyFailed = false;
    for (size_t i = 0; i < plan.steps.size(); ++i)
    {
        auto& step = plan.steps[i];
        auto& outcome = outcomes[i];
        switch (step.kind)
        {
            case UninstallStep::keepBundleFiles: moveOut (plan.bundles[step.index], plan.bundles[step.index].kept, outcome); break;
            case UninstallStep::keepProgram:     keepProgram (plan.programs[step.index], outcome); break;
            case UninstallStep::removeBundle:    removeBundle (plan.bundles[step.index], outcome); break;
            case UninstallStep::removeTool:      removeOrNote (plan.programs[step.index].file, outcome); break;
            case UninstallStep::removeScripts:   removeScripts (step.folder, layout, outcome); break;
            case UninstallStep::removeProgram:
            {
                // (only once everything else went: the next run needs this program)
                if (anyFailed) return outcomes;
                removeUninstallEntry();
                if (startedByTheInstalledProgram()) { outcome.deferred = true; break; }
                std::string error;
                if (! removeProgram (layout, plan.program, plan.programIsOurs, error)) outcome.errors.push_back (error);
                break;
            }
        }
        outcome.state = outcome.errors.empty() && outcome.stoppedBy.empty() ? UninstallOutcome::done : UninstallOutcome::failed;
        if (! outcome.stoppedBy.empty()) return outcomes;
        anyFailed = anyFailed || ! outcome.errors.empty();
    }
    return outcomes;
}

void finishUninstall (const UninstallPlan& plan, const Layout& layout)
{
    auto removeLater = [layout, program = plan.program, ours = plan.programIsOurs] { std::string ignored; removeProgram (layout, program, ours, ignored); };
    finishOnceTheInstalledProgramEnds (plan.program, removeLater);
}

} // namespace knobcellar::install
