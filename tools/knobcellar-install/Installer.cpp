#include "Installer.h"
#include "FileOps.h"
#include "InstallLock.h"
#include "Platform.h"
#include "Plan.h"
#include "Run.h"
#include "UninstallCopy.h"
#include "Uninstaller.h"

#include <cstdio>

namespace knobcellar::install
{
namespace
{

// Each stage hands the next a value; each report stops the run where its
// stage refused or failed.
void install (const Options& options, const Layout& layout)
{
    auto checked = verifyDownload (options, layout);
    reportVerified (checked, options, layout);
    auto plan = planInstall (checked);
    reportPlan (plan);
    auto acted = actOn (plan, checked, layout);
    reportInstall (plan, acted, checked, options, layout);
}

} // namespace

bool runInstaller (const Options& options)
{
    try
    {
        auto refusal = refusalToRunAsRoot();
        if (! refusal.empty()) stop (refusal);
        Layout layout;
        std::string error;
        if (! layoutForThisUser (layout, options.uninstall, error)) stop (error);
        bool succeeded = false;
        if (uninstallThroughACopy (options, layout, succeeded)) return succeeded;
        if (! makeFolders (layout.lockFile.getParentDirectory(), error)) stop (error + ". Nothing was changed.");
        InstallLock lock (layout.lockFile);
        if (! lock.acquire (options.lockWaitSeconds, say, error)) stop (error);
        tidyEarlierInstallers (layout);
        removeLeftoverCopies();
        if (options.uninstall) uninstall (options, layout);
        else install (options, layout);
        lock.releaseAndRemove();
        return true;
    }
    catch (const Failure& failure)
    {
        std::fflush (stdout);
        std::fprintf (stderr, "knobcellar-install: error: %s\n", failure.message.c_str());
        return false;
    }
}

bool writeManifestOf (const juce::File& top)
{
    std::string error;
    if (writeManifest (top, error)) return true;
    std::fprintf (stderr, "knobcellar-install: error: %s\n", error.c_str());
    return false;
}

} // namespace knobcellar::install
