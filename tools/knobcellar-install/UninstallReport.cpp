/*
 * Turns the plan and its outcomes into what the user reads, without looking at the disk again.
 * reportUninstall goes through steps and outcomes side by side, so both must have the same length
 * and order. A failed move of the user's files ends the report at its own step through stop, while
 * failed removals are gathered and told together when the removeProgram step comes up. The code
 * after each stop counts on it not returning.
 */
#include "UninstallPlan.h"
#include "FileOps.h"
#include "Run.h"

namespace knobcellar::install
{
namespace
{

// Names the installed program's path, not that of the running one, which may be a temporary copy.
std::string againCommand (const Layout& layout)
{
    return quotedForShell (layout.binFolder.getChildFile (juce::String (layout.programName))) + " --uninstall";
}

// Serves two steps: the moves made before any removal, and those removeBundle makes for files that
// turned up after the plan. Each step has its own count, so one bundle can get this message twice.
void reportKeptFiles (const BundlePlan& p, const UninstallOutcome& outcome, const Layout& layout)
{
    if (! outcome.stoppedBy.empty())
        stop (outcome.stoppedBy + ". Nothing of the plug-in was removed"
              + (outcome.moved == 0 ? std::string (", and none of your files was moved") : "; your files moved so far are in " + text (outcome.movedTo))
              + ". Mend that and run the installer again: " + againCommand (layout));
    if (outcome.moved != 0)
        say ("Kept your files from " + text (p.bundle) + " (ones this version did not ship, or you changed): they are now in " + text (outcome.movedTo));
}

void reportStep (const UninstallPlan& plan, const UninstallStep& step, const UninstallOutcome& outcome, const Layout& layout)
{
    switch (step.kind)
    {
        case UninstallStep::keepBundleFiles:
            reportKeptFiles (plan.bundles[step.index], outcome, layout);
            break;
        case UninstallStep::keepProgram:
        {
            auto& program = plan.programs[step.index];
            if (! outcome.stoppedBy.empty())
                stop (outcome.stoppedBy + ". Nothing of the plug-in was removed. Mend that and run the installer again: " + againCommand (layout));
            say ("Kept " + text (program.file) + ", which is no program the installer's record shows a release installed (one of yours, or one an installer "
                 "of before the record put there): it is now " + text (program.to));
            break;
        }
        case UninstallStep::removeBundle:
        {
            auto& p = plan.bundles[step.index];
            if (outcome.wasLink)
            {
                // A link that could not be removed gets no line here; its error reaches the user
                // through the failures that reportUninstall gathers.
                if (outcome.errors.empty()) say ("Removed the symbolic link " + text (p.bundle) + " (what it pointed to is left as it is).");
                break;
            }
            if (outcome.absent) { say ("No plug-in at " + text (p.bundle) + "."); break; }
            reportKeptFiles (p, outcome, layout);
            // When the bundle is still there this stays silent, and the error is told at the end.
            if (outcome.removed) say ("Removed the plug-in " + text (p.bundle));
            break;
        }
        case UninstallStep::removeTool:
            if (outcome.errors.empty()) say ("Removed " + text (plan.programs[step.index].file));
            break;
        case UninstallStep::removeScripts:
            for (auto& file : outcome.keptScripts) say ("Kept your changed " + text (file) + ".");
            // The old script folder gets no closing line of its own, only the lines for changed
            // files kept in it.
            if (step.folder != layout.reaperScripts) break;
            if (! outcome.folderKept) say ("Removed the ReaScript files: " + text (step.folder));
            else say ("Removed the shipped ReaScript files; " + text (step.folder) + " keeps your own.");
            break;
        // reportUninstall handles this kind itself and returns, so it does not get here.
        case UninstallStep::removeProgram:
            break;
    }
}

} // namespace

void reportUninstallPlan (const UninstallPlan& plan)
{
    // With an empty refusal this returns and the run goes on to actOn.
    if (! plan.refusal.empty()) stop (plan.refusal);
}

void reportUninstall (const UninstallPlan& plan, const std::vector<UninstallOutcome>& outcomes, const Layout& layout)
{
    std::string failures;
    // The loop ends at the removeProgram step, the last one. Say a bundle could not be removed:
    // actOn still runs the steps after it but returns before removeProgram, whose outcome stays
    // notReached, and `failures` by then holds the bundle's error.
    for (size_t i = 0; i < plan.steps.size(); ++i)
    {
        auto& step = plan.steps[i];
        auto& outcome = outcomes[i];
        if (step.kind == UninstallStep::removeProgram)
        {
            // (it is reached only when every step before it went well)
            if (outcome.state == UninstallOutcome::notReached)
                stop ("Knobcellar is not wholly uninstalled: " + failures + ". Mend that and run the installer again: " + againCommand (layout));
            // The step records one error at most, so the first is the whole story. A deferred
            // removal counts as done.
            if (outcome.state == UninstallOutcome::failed)
                stop ("Knobcellar is uninstalled but for this program, " + text (plan.program) + ": " + outcome.errors.front() + "; remove it yourself.");
            // (when a copy runs the uninstall, this is said before the installed program goes)
            say ("Knobcellar is uninstalled.");
            return;
        }
        reportStep (plan, step, outcome, layout);
        // Two errors A and B become "A; B", which fits into the one sentence that stop prints.
        for (auto& error : outcome.errors) failures += (failures.empty() ? "" : "; ") + error;
    }
}

} // namespace knobcellar::install
