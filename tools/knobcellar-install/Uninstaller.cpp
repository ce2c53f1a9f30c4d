#include "Uninstaller.h"
#include "FileOps.h"
#include "Records.h"
#include "Run.h"

#include <vector>

namespace knobcellar::install
{
namespace
{

// Files and links below FOLDER, by their paths from TOP, and its folders
// (deepest last); links are not followed.
void walk (const juce::File& top, const juce::File& folder, std::vector<std::string>& files, std::vector<juce::File>& folders)
{
    for (auto& name : namesIn (folder))
    {
        auto child = childOf (folder, name);
        auto kind = kindOf (child);
        if (kind.folder && ! kind.link) { folders.push_back (child); walk (top, child, files, folders); }
        else files.push_back (relativePath (child, top));
    }
}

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

BundlePlan planBundle (const Layout& layout, const std::string& name, const juce::File& folder)
{
    BundlePlan p;
    p.name = name;
    p.bundle = folder.getChildFile (juce::String (name));
    p.beside = folder.getChildFile ("." + juce::String (name) + recordName);
    p.oldRecord = p.bundle.getChildFile ("Contents/Resources").getChildFile (recordName);
    auto kind = kindOf (p.bundle);
    p.isLink = kind.link;
    if (! kind.folder || kind.link) return p;
    auto record = readRecord (p.beside).proven (false);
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
                ours = record.shipped (path, hash) || (isNameFile (path) && releasedConfiguration (path, hash)) || isProgramFile (path);
            }
        }
        if (ours) p.gone.push_back (file); else p.kept.push_back (path);
    }
    if (! p.kept.empty())
    {
        p.to = layout.keptFolder.getChildFile (juce::String (name));
        if (kindOf (p.to).exists) p.to = freeNameBeside (p.to, "kept");
    }
    return p;
}

// A program in the bin folder: one whose bytes the record proves this
// installer wrote goes; another file at its path is the user's (a wrapper,
// a build of their own) and is moved to the kept folder.
struct ProgramPlan
{
    juce::File file, to;   // to: where the user's goes
    bool ours = false;
};

std::vector<ProgramPlan> planPrograms (const Layout& layout)
{
    auto record = readRecord (programsRecordIn (layout));
    std::vector<ProgramPlan> plans;
    for (auto& name : { layout.toolName, layout.programName })
    {
        ProgramPlan p;
        p.file = layout.binFolder.getChildFile (juce::String (name));
        auto kind = kindOf (p.file);
        if (! kind.exists) continue;
        juce::MemoryBlock bytes;
        std::string error;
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

// Removes a ReaScript folder's recorded files that are pristine; a changed
// one stays where scripts of the user's find it, and is named.
void removeRecordedScripts (const juce::File& folder, std::vector<std::string>& failures)
{
    std::string error;
    auto record = readRecord (folder.getChildFile (recordName)).proven (true);
    auto before = failures.size();
    for (auto& [path, hashes] : record.hashes)
    {
        auto file = folder.getChildFile (juce::String (path));
        auto kind = kindOf (file);
        if (! kind.exists) continue;
        juce::MemoryBlock bytes;
        if (kind.file && readAll (file, bytes, error)
            && (hashes.count (sha256Of (bytes)) != 0 || releasedConfiguration (path, sha256Of (bytes))))
        {
            if (removeFile (file, error)) changed(); else failures.push_back (error);
        }
        else
            say ("Kept your changed " + text (file) + ".");
    }
    // (the record goes last, and only when every shipped file went: the next run needs it)
    if (failures.size() != before) return;
    if (removeFile (folder.getChildFile (recordName), error)) changed(); else failures.push_back (error);
}

} // namespace

void uninstall (const Options& options, const Layout& layout)
{
    std::string error;
    // Plan: every file judged and every folder this run changes checked before anything is.
    std::vector<BundlePlan> plans;
    for (auto& place : layout.bundles) plans.push_back (planBundle (layout, place.name, place.folder));
    auto programs = planPrograms (layout);
    juce::File blocking;
    std::vector<juce::File> changing { layout.binFolder };
    for (auto& place : layout.bundles)
        if (kindOf (place.folder.getChildFile (juce::String (place.name))).exists) changing.push_back (place.folder);
    for (auto& p : plans)
    {
        for (auto& file : p.gone) changing.push_back (file.getParentDirectory());
        if (! p.kept.empty()) changing.push_back (layout.keptFolder);
    }
    for (auto& program : programs)
        if (! program.ours) changing.push_back (layout.keptFolder);
    for (auto& folder : { layout.reaperScripts, layout.oldReaperScripts })
        if (kindOf (folder.getChildFile (recordName)).file) changing.push_back (folder);
    for (auto& folder : changing)
        if (! canChange (folder, blocking)) stop (cannotChange (folder, blocking) + " Nothing was changed.");
    // A folder behind a link to a disk that is not mounted may hold an install: it is not "none".
    std::vector<juce::File> places { layout.reaperScripts, layout.binFolder };
    for (auto& place : layout.bundles) places.push_back (place.folder);
    for (auto& folder : places)
        if (! canChange (folder, blocking) && accessProblem (blocking).kind == AccessProblem::danglingLink)
            stop (cannotChange (folder, blocking) + " Nothing was changed.");

    // Act: the user's files out of the plug-in folders first, so that a
    // bundle never stands without its program while another of its files
    // cannot be moved.
    auto moveOut = [&] (BundlePlan& p, const std::vector<std::string>& paths)
    {
        if (p.to == juce::File())
        {
            p.to = layout.keptFolder.getChildFile (juce::String (p.name));
            if (kindOf (p.to).exists) p.to = freeNameBeside (p.to, "kept");
        }
        size_t moved = 0;
        for (auto& path : paths)
        {
            auto from = childOf (p.bundle, path);
            auto to = childOf (p.to, path);
            if (! makeFolders (to.getParentDirectory(), error) || ! moveAcross (from, to, error))
            {
                if (! kindOf (from).exists) continue;   // (an editor's lock file, gone meanwhile)
                stop (error + ". Nothing of the plug-in was removed"
                      + (moved == 0 ? std::string (", and none of your files was moved") : "; your files moved so far are in " + text (p.to))
                      + ". Mend that and run the installer again: " + quotedForShell (layout.binFolder.getChildFile (juce::String (layout.programName))) + " --uninstall");
            }
            changed();
            ++moved;
        }
        if (moved != 0)
            say ("Kept your files from " + text (p.bundle) + " (ones this version did not ship, or you changed): they are now in " + text (p.to));
    };
    for (auto& p : plans) moveOut (p, p.kept);
    for (auto& program : programs)
    {
        if (program.ours) continue;
        if (! makeFolders (program.to.getParentDirectory(), error) || ! moveAcross (program.file, program.to, error))
            stop (error + ". Nothing of the plug-in was removed. Mend that and run the installer again: "
                  + quotedForShell (layout.binFolder.getChildFile (juce::String (layout.programName))) + " --uninstall");
        changed();
        say ("Kept " + text (program.file) + ", which is no program the installer's record shows a release installed (one of yours, or one an installer "
             "of before the record put there): it is now " + text (program.to));
    }
    std::vector<std::string> failures;
    for (auto& p : plans)
    {
        if (p.isLink)
        {
            if (removeFile (p.bundle, error)) changed(); else { failures.push_back (error); continue; }
            removeFile (p.beside, error);
            say ("Removed the symbolic link " + text (p.bundle) + " (what it pointed to is left as it is).");
            continue;
        }
        if (! kindOf (p.bundle).folder)
        {
            say ("No plug-in at " + text (p.bundle) + ".");
            if (kindOf (p.beside).exists && removeFile (p.beside, error)) changed();
            continue;
        }
        // Programs last: until they go, a failure leaves a bundle that loads.
        std::stable_partition (p.gone.begin(), p.gone.end(), [&] (const juce::File& f)
                               { return ! isProgramFile (relativePath (f, p.bundle)); });
        size_t before = failures.size();
        for (auto& file : p.gone)
        {
            // (once a removal failed, the programs stay: the bundle still loads)
            if (failures.size() != before && isProgramFile (relativePath (file, p.bundle))) continue;
            if (removeFile (file, error)) changed(); else failures.push_back (error);
        }
        for (auto it = p.folders.rbegin(); it != p.folders.rend(); ++it) removeIfEmpty (*it);
        removeIfEmpty (p.bundle);
        if (kindOf (p.bundle).exists && failures.size() == before)
        {
            // Files made since the plan (an editor's lock files) are the user's too.
            std::vector<std::string> left;
            std::vector<juce::File> folders;
            walk (p.bundle, p.bundle, left, folders);
            moveOut (p, left);
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) removeIfEmpty (*it);
            removeIfEmpty (p.bundle);
        }
        if (kindOf (p.bundle).exists)
        {
            if (failures.size() == before) failures.push_back ("cannot remove " + text (p.bundle) + ": it is not empty");
            continue;
        }
        if (kindOf (p.beside).exists) { if (removeFile (p.beside, error)) changed(); else failures.push_back (error); }
        say ("Removed the plug-in " + text (p.bundle));
        if (p.name == "Knobcellar.component") refreshAudioUnits();
    }

    auto tool = layout.binFolder.getChildFile (juce::String (layout.toolName));
    for (auto& program : programs)
        if (program.ours && program.file == tool)
        {
            if (removeFile (tool, error)) { changed(); say ("Removed " + text (tool)); }
            else failures.push_back (error);
        }
    if (kindOf (layout.oldReaperScripts.getChildFile (recordName)).file) removeRecordedScripts (layout.oldReaperScripts, failures);
    if (kindOf (layout.reaperScripts.getChildFile (recordName)).file)
    {
        removeRecordedScripts (layout.reaperScripts, failures);
        removeIfEmpty (layout.reaperScripts);
        if (! kindOf (layout.reaperScripts).exists)
        {
            removeIfEmpty (layout.oldReaperScripts);
            say ("Removed the ReaScript files: " + text (layout.reaperScripts));
        }
        else
            say ("Removed the shipped ReaScript files; " + text (layout.reaperScripts) + " keeps your own.");
    }
    if (! failures.empty())
    {
        std::string list;
        for (auto& f : failures) list += (list.empty() ? "" : "; ") + f;
        stop ("Knobcellar is not wholly uninstalled: " + list + ". Mend that and run the installer again: "
              + quotedForShell (layout.binFolder.getChildFile (juce::String (layout.programName))) + " --uninstall");
    }
    removeUninstallEntry();
    auto program = layout.binFolder.getChildFile (juce::String (layout.programName));
    for (auto& p : programs)
        if (p.ours && p.file == program)
        {
           #if JUCE_WINDOWS
            if (program == options.program) removeProgramAfterExit (program);
            else
           #endif
            if (removeFile (program, error)) changed();
            else stop ("Knobcellar is uninstalled but for this program, " + text (program) + ": " + error + "; remove it yourself.");
        }
    // (the record goes last: a run stopped before needs it)
    if (kindOf (programsRecordIn (layout)).exists && removeFile (programsRecordIn (layout), error)) changed();
    juce::ignoreUnused (options);
    say ("Knobcellar is uninstalled.");
}

} // namespace knobcellar::install
