/*
 * Decides a whole uninstall before actOn changes anything. planUninstall sorts the files of each
 * bundle and the programs in the bin folder into the installer's and the user's, going by the
 * records and the bytes on disk, then has firstBlocked check the folders that this would change. A
 * refusal leaves the plan without steps. Otherwise the steps are listed in the order they are run,
 * and most point by index into the plan's bundles or programs, so neither vector may be reordered
 * afterwards.
 */
#include "UninstallPlan.h"
#include "FileOps.h"
#include "Records.h"
#include "Run.h"
#include "Sha256.h"

namespace knobcellar::install
{

void walk (const juce::File& top, const juce::File& folder, std::vector<std::string>& files, std::vector<juce::File>& folders)
{
    for (auto& name : namesIn (folder))
    {
        auto child = childOf (folder, name);
        auto kind = kindOf (child);
        // A folder is listed before those inside it, so callers remove folders by going through
        // the list backwards. A link to a folder is listed with the files, and what lies behind it
        // is never visited.
        if (kind.folder && ! kind.link) { folders.push_back (child); walk (top, child, files, folders); }
        else files.push_back (relativePath (child, top));
    }
}

namespace
{

BundlePlan planBundle (const Layout& layout, const std::string& name, const juce::File& folder)
{
    BundlePlan p;
    p.name = name;
    p.bundle = folder.getChildFile (juce::String (name));
    p.beside = folder.getChildFile ("." + juce::String (name) + recordName);
    p.oldRecord = p.bundle.getChildFile ("Contents/Resources").getChildFile (recordName);
    auto kind = kindOf (p.bundle);
    p.isLink = kind.link;
    // Without a real folder there is nothing to sort: `gone`, `kept` and `to` stay empty, and
    // removeBundle sees for itself whether it has a link or nothing.
    if (! kind.folder || kind.link) return p;
    auto record = readRecord (p.beside).proven (false);
    // Both records count, so a file that only the 1.0 record lists is still known.
    record.addAll (readRecord (p.oldRecord).proven (false));
    std::vector<std::string> files;
    walk (p.bundle, p.bundle, files, p.folders);
    for (auto& path : files)
    {
        auto file = childOf (p.bundle, path);
        auto fileKind = kindOf (file);
        bool ours = false;
        if (fileKind.file && (path == std::string ("Contents/Resources/") + recordName || juce::String (path).endsWith (".knobcellar-new")))
            ours = true;   // (the 1.0 record; what a killed run left beside a file)
        else if (fileKind.file && record.knows (path))
        {
            juce::MemoryBlock bytes;
            std::string error;
            if (readAll (file, bytes, error))
            {
                auto hash = sha256Of (bytes);
                // A recorded program file goes even when its hash differs. Any other recorded file
                // needs shipped bytes or, for a name file, those of a released configuration. One
                // that cannot be read stays the user's and is moved, not removed.
                ours = record.shipped (path, hash) || (isNameFile (path) && releasedConfiguration (path, hash)) || isProgramFile (path);
            }
        }
        if (ours) p.gone.push_back (file); else p.kept.push_back (path);
    }
    // (also where files made after this plan go, an editor's lock files)
    p.to = layout.keptFolder.getChildFile (juce::String (name));
    // The folder may hold files from an earlier uninstall; another name keeps the two sets apart.
    if (kindOf (p.to).exists) p.to = freeNameBeside (p.to, "kept");
    return p;
}

std::vector<ProgramPlan> planPrograms (const Layout& layout)
{
    auto record = readRecord (programsRecordIn (layout));
    std::vector<ProgramPlan> plans;
    for (auto& name : { layout.toolName, layout.programName })
    {
        ProgramPlan p;
        p.file = layout.binFolder.getChildFile (juce::String (name));
        auto kind = kindOf (p.file);
        // A missing program gets no entry, so an index does not tell which program it is: with the
        // tool gone, the installer's is 0. That is why planUninstall compares paths.
        if (! kind.exists) continue;
        juce::MemoryBlock bytes;
        std::string error;
        // Whatever cannot be proven, for want of a usable record or because the file cannot be
        // read, counts as the user's and is moved.
        p.ours = record.fromManifest && kind.file && readAll (p.file, bytes, error) && record.shipped (name, sha256Of (bytes));
        if (! p.ours)
        {
            p.to = layout.keptFolder.getChildFile ("bin").getChildFile (juce::String (name));
            if (kindOf (p.to).exists) p.to = freeNameBeside (p.to, "kept");
        }
        plans.push_back (p);
    }
    return plans;
}

// Why a folder that the plan changes cannot be changed: every one is checked before anything is.
std::string firstBlocked (const UninstallPlan& plan, const Layout& layout)
{
    juce::File blocking;
    std::vector<juce::File> changing { layout.binFolder };
    for (auto& place : layout.bundles)
        if (kindOf (place.folder.getChildFile (juce::String (place.name))).exists) changing.push_back (place.folder);
    for (auto& p : plan.bundles)
    {
        for (auto& file : p.gone) changing.push_back (file.getParentDirectory());
        if (! p.kept.empty()) changing.push_back (layout.keptFolder);
    }
    for (auto& program : plan.programs)
        if (! program.ours) changing.push_back (layout.keptFolder);
    for (auto& folder : { layout.reaperScripts, layout.oldReaperScripts })
        if (kindOf (folder.getChildFile (recordName)).file) changing.push_back (folder);
    for (auto& folder : changing)
        if (! canChange (folder, blocking)) return cannotChange (folder, blocking) + " Nothing was changed.";
    // A folder behind a link to a disk that is not mounted may hold an install: it is not "none".
    std::vector<juce::File> places { layout.reaperScripts, layout.binFolder };
    for (auto& place : layout.bundles) places.push_back (place.folder);
    // Only a dangling link refuses here. A place blocked in another way did not matter to the
    // checks above, so it does not hold up the uninstall.
    for (auto& folder : places)
        if (! canChange (folder, blocking) && accessProblem (blocking).kind == AccessProblem::danglingLink)
            return cannotChange (folder, blocking) + " Nothing was changed.";
    return {};
}

} // namespace

UninstallPlan planUninstall (const Layout& layout)
{
    UninstallPlan plan;
    for (auto& place : layout.bundles) plan.bundles.push_back (planBundle (layout, place.name, place.folder));
    plan.programs = planPrograms (layout);
    plan.refusal = firstBlocked (plan, layout);
    if (! plan.refusal.empty()) return plan;

    // Each bundle gets this step, even with nothing to keep: moveOut then moves nothing and the
    // report says nothing.
    for (size_t i = 0; i < plan.bundles.size(); ++i) plan.steps.push_back ({ UninstallStep::keepBundleFiles, i, {} });
    for (size_t i = 0; i < plan.programs.size(); ++i)
        if (! plan.programs[i].ours) plan.steps.push_back ({ UninstallStep::keepProgram, i, {} });
    for (size_t i = 0; i < plan.bundles.size(); ++i) plan.steps.push_back ({ UninstallStep::removeBundle, i, {} });
    auto tool = layout.binFolder.getChildFile (juce::String (layout.toolName));
    plan.program = layout.binFolder.getChildFile (juce::String (layout.programName));
    for (size_t i = 0; i < plan.programs.size(); ++i)
    {
        auto& p = plan.programs[i];
        if (p.ours && p.file == tool) plan.steps.push_back ({ UninstallStep::removeTool, i, {} });
        if (p.ours && p.file == plan.program) plan.programIsOurs = true;
    }
    // The old folder goes first: removeScripts tries to remove it, once empty, at the end of the
    // step for reaperScripts, and by then its own files must be gone.
    for (auto& folder : { layout.oldReaperScripts, layout.reaperScripts })
        if (kindOf (folder.getChildFile (recordName)).file) plan.steps.push_back ({ UninstallStep::removeScripts, 0, folder });
    // This step ends every plan that is not refused, and uninstall reads `deferred` from the last
    // outcome. Two bundles, two proven programs and one recorded script folder make seven steps:
    // two keeps, two removals, the tool, the scripts, this.
    plan.steps.push_back ({ UninstallStep::removeProgram, 0, {} });
    return plan;
}

} // namespace knobcellar::install
