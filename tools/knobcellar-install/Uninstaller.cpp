/*
 * Runs an uninstall from plan to report.
 */
#include "Uninstaller.h"
#include "UninstallPlan.h"

namespace knobcellar::install
{

void uninstall (const Options& options, const Layout& layout)
{
    juce::ignoreUnused (options);
    auto plan = planUninstall (layout);
    reportUninstallPlan (plan);
    auto outcomes = actOn (plan, layout);
    reportUninstall (plan, outcomes, layout);
    // The last outcome is removeProgram's; the installed program can go only after the report,
    // whose output passes through its run.
    if (outcomes.back().deferred) finishUninstall (plan, layout);
}

} // namespace knobcellar::install
