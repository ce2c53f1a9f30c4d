#include "Installer.h"
#include "Download.h"
#include "FileOps.h"
#include "InstallLock.h"
#include "Platform.h"
#include "Records.h"
#include "Run.h"
#include "Sha256.h"
#include "Uninstaller.h"


#include <cstdio>
#include <cstring>
#include <vector>

namespace knobcellar::install
{
namespace
{

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && std::memcmp (a.getData(), b.getData(), a.getSize()) == 0;
}

bool isConfigurationPath (const std::string& path)
{
    return (path.rfind ("reaper/", 0) == 0 && path.find ('/', 7) == std::string::npos) || isNameFile (path);
}

// A group of shipped files that go into one folder: a bundle, the ReaScript
// folder, or the programs in the bin folder.
struct Group
{
    enum Kind { bundle, scripts, programs } kind;
    std::string name;                  // the bundle's name, for bundles
    juce::File folder;                 // where the files go
    juce::File record, oldRecord;      // what an install recorded
    struct Entry { std::string source, target, hash; };
    std::vector<Entry> entries;        // source: path in the download; target: path in folder

    bool isConfiguration (const std::string& path) const { return kind == scripts || isNameFile (path); }
    // A bundle's program files count as shipped at a shipped path (signing
    // again rewrites them); the programs in the bin folder are proven by the record.
    bool isBundleProgram (const std::string& path) const { return kind == bundle && isProgramFile (path); }
    Record recorded() const
    {
        auto r = readRecord (record).proven (kind == scripts);
        if (oldRecord != juce::File()) r.addAll (readRecord (oldRecord).proven (false));
        return r;
    }
};

// What the plan decided for one shipped file, and (once acted) what was done.
struct Step
{
    enum Act { nothing, write, writeBeside, asideThenWrite } act = nothing;
    enum Why { asShipped, usersFile, usersEdit, editedInDownload, keptForDownload, changedDuringRun } why = asShipped;
    const Group* group = nullptr;
    std::string path, shippedHash, bytesHash;
    juce::File target, beside;         // beside: the other name (kept user file, or the new file)
    const juce::MemoryBlock* bytes = nullptr;
    bool shippedBytes = true;
    // What the target was when judged; its hash when it was hashed.
    FileState seen;
    std::string seenHash;
    // A pristine installed file kept (the download's copy differs): its hash stays recorded.
    std::string keptHash;
    bool done = false;                 // renamed into place
};

juce::File besideWith (const juce::File& target, const std::string& suffix, const juce::MemoryBlock& bytes, bool& alreadyThere)
{
    // One that an earlier run put there with these very bytes is reused.
    alreadyThere = false;
    for (int n = 1;; ++n)
    {
        auto candidate = target.getSiblingFile (target.getFileName() + "." + juce::String (suffix)
                                                + (n == 1 ? juce::String() : "-" + juce::String (n)));
        auto kind = kindOf (candidate);
        if (! kind.exists) return candidate;
        juce::MemoryBlock there;
        std::string ignored;
        if (kind.file && kind.size == (juce::int64) bytes.getSize() && readAll (candidate, there, ignored) && sameBytes (there, bytes))
        {
            alreadyThere = true;
            return candidate;
        }
    }
}

std::string hashOfInstalled (const juce::File& file, juce::int64 size, bool& readable)
{
    // Mapped, not copied: a plug-in binary is megabytes.
    juce::MemoryMappedFile installed (file, juce::MemoryMappedFile::readOnly);
    readable = installed.getData() != nullptr || size == 0;
    if (! readable) return {};
    return sha256Of (installed.getData(), installed.getSize());
}

Step plan (const Group& group, const Group::Entry& entry, const Download& download, const Record& old)
{
    Step step;
    step.group = &group;
    step.path = entry.target;
    step.shippedHash = entry.hash;
    step.target = group.folder.getChildFile (juce::String (entry.target));
    auto& found = download.files.at (entry.source);
    step.bytes = &found.bytes;
    step.bytesHash = found.hash;
    step.shippedBytes = step.bytesHash == entry.hash;
    step.why = step.shippedBytes ? Step::asShipped : Step::editedInDownload;
    auto kind = kindOf (step.target);
    step.seen = stateOf (step.target);
    // Installed as it stands in the download: nothing to write.
    if (kind.file && ! kind.link && kind.size == (juce::int64) step.bytes->getSize())
    {
        juce::MemoryMappedFile installed (step.target, juce::MemoryMappedFile::readOnly);
        if (step.bytes->isEmpty() || (installed.getData() != nullptr
                                      && std::memcmp (installed.getData(), step.bytes->getData(), step.bytes->getSize()) == 0))
        {
            step.seenHash = step.bytesHash;
            return step;
        }
    }
    bool program = group.isBundleProgram (entry.target);
    if (! kind.exists) { step.act = Step::write; return step; }
    bool config = group.isConfiguration (entry.target);
    bool users = kind.link || ! kind.file;
    if (! users)
    {
        bool mayBeShipped = group.kind == Group::programs || config || old.knows (entry.target) || isProgramFile (entry.target)
                         || kind.size == (juce::int64) step.bytes->getSize();
        if (! mayBeShipped) users = true;
        else if (program)
        {
            // No user writes these: only whether they are already this
            // version's matters, which their size often answers.
            if (kind.size != (juce::int64) step.bytes->getSize()) { step.act = Step::write; return step; }
            bool readable = true;
            juce::MemoryMappedFile installed (step.target, juce::MemoryMappedFile::readOnly);
            readable = installed.getData() != nullptr || kind.size == 0;
            if (! readable && heldOpenByAnother (step.target))
                stop (text (step.target) + " is in use: close REAPER (or your host) and run the installer again. Nothing was changed.");
        }
        else
        {
            bool readable = true;
            step.seenHash = hashOfInstalled (step.target, kind.size, readable);
            if (! readable)
            {
                if (heldOpenByAnother (step.target))
                    stop (text (step.target) + " is in use: close REAPER (or your host) and run the installer again. Nothing was changed.");
               #if JUCE_WINDOWS
                stop ("cannot read " + text (step.target) + "; give yourself the right to read it and run the installer again. Nothing was changed.");
               #else
                stop ("cannot read " + text (step.target) + "; make it readable (chmod u+r " + quotedForShell (step.target)
                      + ") and run the installer again. Nothing was changed.");
               #endif
            }
            bool pristine = old.shipped (entry.target, step.seenHash) || step.seenHash == entry.hash
                         || (config && releasedConfiguration (entry.target, step.seenHash));
            // Replacing a file splits its hard links: one linked elsewhere is the user's.
            users = ! pristine || (config && kind.links > 1);
        }
    }
    bool already = false;
    if (! users)
    {
        // The download's copy, edited there (or cut short), never replaces a
        // pristine installed one: it goes beside it, and the installed stays.
        if (! step.shippedBytes)
        {
            step.why = Step::keptForDownload;
            step.keptHash = step.seenHash;
            step.beside = besideWith (step.target, "download", *step.bytes, already);
            step.act = already ? Step::nothing : Step::writeBeside;
            return step;
        }
        step.act = Step::write;
        return step;
    }
    step.why = config ? Step::usersEdit : Step::usersFile;
    if (! step.shippedBytes)
    {
        step.why = Step::editedInDownload;
        step.beside = besideWith (step.target, "download", *step.bytes, already);
        step.act = already ? Step::nothing : Step::writeBeside;
    }
    else if (config)
    {
        // (a record naming two versions is one an interrupted run left: it
        // cannot say which default the user's file started from)
        bool defaultUnchanged = old.knows (entry.target)
            ? old.shipped (entry.target, entry.hash) && old.hashes.at (entry.target).size() == 1
            : releasedConfiguration (entry.target, entry.hash);
        auto beside = besideWith (step.target, "new", *step.bytes, already);
        if (defaultUnchanged && ! already) { step.act = Step::nothing; return step; }
        step.beside = beside;
        step.act = already ? Step::nothing : Step::writeBeside;
    }
    else
    {
        step.beside = freeNameBeside (step.target, "yours");
        step.act = Step::asideThenWrite;
    }
    return step;
}

juce::File writtenPath (const Step& step) { return step.act == Step::writeBeside ? step.beside : step.target; }

bool writeRecordFile (const juce::File& file, const Record& record, std::string& error)
{
    auto body = record.text();
    juce::MemoryBlock bytes (body.data(), body.size()), before;
    if (kindOf (file).file && readAll (file, before, error) && sameBytes (before, bytes))
    {
        removeLeftBeside (file);   // a run killed while writing it left its new text beside it
        return true;
    }
    error.clear();
    if (! writePartial (file, bytes, false, error) || ! replaceWith (partialFileFor (file), file, error)) return false;
    changed();
    return true;
}

std::vector<Group> groupsFor (const Layout& layout, const Record& manifest, const juce::File& from, bool& hasBundle)
{
    std::vector<Group> groups;
    for (auto& place : layout.bundles)
    {
        Group g { Group::bundle, place.name, place.folder.getChildFile (juce::String (place.name)),
                  place.folder.getChildFile ("." + juce::String (place.name) + recordName), {}, {} };
        g.oldRecord = g.folder.getChildFile ("Contents/Resources").getChildFile (recordName);   // where 1.0 kept it
        groups.push_back (g);
    }
    Group scripts { Group::scripts, "", layout.reaperScripts, layout.reaperScripts.getChildFile (recordName), {}, {} };
    Group programs { Group::programs, "", layout.binFolder, programsRecordIn (layout), {}, {} };
    hasBundle = false;
    for (auto& [path, hashes] : manifest.hashes)
    {
        auto hash = *hashes.begin();
        for (auto& g : groups)
            if (path.rfind (g.name + "/", 0) == 0)
            {
                g.entries.push_back ({ path, path.substr (g.name.size() + 1), hash });
                hasBundle = true;
            }
        if (path.rfind ("reaper/", 0) == 0 && path.find ('/', 7) == std::string::npos)
            scripts.entries.push_back ({ path, path.substr (7), hash });
        if (path == "bin/" + layout.toolName)
            programs.entries.push_back ({ path, layout.toolName, hash });
        if (path == "bin/knobcellar-install" || path == "install.exe")
            programs.entries.push_back ({ path, layout.programName, hash });
    }
    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (const Group& g) { return g.entries.empty(); }), groups.end());
    if (layout.reaperConfig.isDirectory())
    {
        if (! scripts.entries.empty()) groups.push_back (scripts);
    }
    else if (! scripts.entries.empty())
        say ("REAPER's folder " + text (layout.reaperConfig) + " is not there: the ReaScript files are not installed (they are in "
             + text (from.getChildFile ("reaper")) + ").");
    if (! programs.entries.empty()) groups.push_back (programs);
    return groups;
}

// PATH is a default this installer put beside one of RECORD's files (NAME.new, NAME.new-2).
bool isDefaultBesideOf (const Record& record, const std::string& path)
{
    auto at = path.rfind (".new");
    return at != std::string::npos && record.knows (path.substr (0, at))
        && (at + 4 == path.size() || (path[at + 4] == '-' && path.find_first_not_of ("0123456789", at + 5) == std::string::npos));
}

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
std::string whereItStopped (const std::vector<Step>& steps)
{
    std::string done, notYet;
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        auto& list = step.done ? done : notYet;
        list += (list.empty() ? "" : ", ") + text (writtenPath (step));
    }
    return " Installed: " + (done.empty() ? std::string ("none") : done) + ". Still as before: " + (notYet.empty() ? std::string ("none") : notYet)
         + ". Each file is whole (this version's or the one before); run the installer again to finish.";
}

// The file at STEP's target is what the plan judged, as far as size, time and hash tell.
bool unchangedSinceJudged (const Step& step)
{
    auto now = stateOf (step.target);
    if (now != step.seen) return false;
    if (! now.exists || step.seenHash.empty()) return true;
    bool readable = true;
    return hashOfInstalled (step.target, now.size, readable) == step.seenHash;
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

void install (const Options& options, const Layout& layout)
{
    // Verify: the download whole, its manifest whole and inside its folders.
    Download download;
    auto fault = readDownload (options.from, isConfigurationPath, download);
    if (fault.kind != DownloadFault::none) stop (describe (fault, options));
    auto manifestFile = options.from.getChildFile ("manifest.sha256");
    bool hasBundle = false;
    auto groups = groupsFor (layout, download.manifest, options.from, hasBundle);
    if (! hasBundle) stop ("the manifest " + text (manifestFile) + " lists no plug-in bundle for this system. Nothing was changed.");

    // Plan: everything is read and decided, every folder checked, before anything is changed.
    std::vector<Record> olds;
    std::vector<Step> steps;
    for (auto& g : groups) olds.push_back (g.recorded());
    for (size_t i = 0; i < groups.size(); ++i)
        for (auto& entry : groups[i].entries)
            steps.push_back (plan (groups[i], entry, download, olds[i]));
    juce::File blocking;
    for (auto& g : groups)
    {
        auto folder = g.record != juce::File() ? g.record.getParentDirectory() : g.folder;
        if (! canChange (folder, blocking)) stop (cannotChange (folder, blocking) + " Nothing was changed.");
    }
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        auto folder = writtenPath (step).getParentDirectory();
        if (! canChange (folder, blocking)) stop (cannotChange (folder, blocking) + " Nothing was changed.");
        if (step.act != Step::writeBeside && heldOpenByAnother (step.target))
            stop (text (step.target) + " is in use: close REAPER (or your host) and run the installer again. Nothing was changed.");
    }

    // Act, first what can be undone: the records name both versions (so that
    // a run stopped anywhere below leaves every file it wrote provably
    // shipped), and each new file is written beside its target.
    std::string error;
    std::vector<std::pair<juce::File, juce::MemoryBlock>> recordsBefore;
    auto undo = [&] (const std::string& why)
    {
        std::string ignored;
        for (auto& step : steps)
            if (step.act != Step::nothing) removeFile (partialFileFor (writtenPath (step)), ignored);
        for (auto& [file, bytes] : recordsBefore)
        {
            if (bytes.isEmpty()) removeFile (file, ignored);
            else if (writePartial (file, bytes, false, ignored)) replaceWith (partialFileFor (file), file, ignored);
        }
        stop (why + ". Nothing was changed.");
    };
    auto recordFor = [&] (size_t i)
    {
        Record r;
        for (auto& step : steps)
            if (step.group == &groups[i])
            {
                r.add (step.path, step.shippedHash);
                if (! step.keptHash.empty()) r.add (step.path, step.keptHash);
                if (! step.beside.getFullPathName().isEmpty() && step.act != Step::asideThenWrite && step.shippedBytes)
                    r.add (relativePath (step.beside, groups[i].folder), step.bytesHash);
            }
        return r;
    };
    for (size_t i = 0; i < groups.size(); ++i)
    {
        if (groups[i].record == juce::File()) continue;
        juce::MemoryBlock before;
        if (kindOf (groups[i].record).file) readAll (groups[i].record, before, error);
        recordsBefore.emplace_back (groups[i].record, before);
        auto both = olds[i];
        both.addAll (recordFor (i));
        if (! makeFolders (groups[i].record.getParentDirectory(), error) || ! writeRecordFile (groups[i].record, both, error)) undo (error);
    }
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        if (! makeFolders (writtenPath (step).getParentDirectory(), error)) undo (error);
        bool program = step.group->kind == Group::programs || step.path.find ("/MacOS/") != std::string::npos
                    || juce::String (step.path).endsWith (".so");
        if (! writePartial (writtenPath (step), *step.bytes, program, error)) undo (error);
        changed();
    }

    // Each file is renamed over its target: whole, old or new, at any moment.
    // A file judged pristine is checked again first: one saved since is the user's.
    bool renamed = false;
    auto stopHere = [&] (const std::string& why)
    {
        if (! renamed) undo (why);
        std::string ignored;
        for (auto& step : steps)
            if (step.act != Step::nothing && ! step.done) removeFile (partialFileFor (writtenPath (step)), ignored);
        stop (why + "." + whereItStopped (steps));
    };
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        if (step.act == Step::write && ! unchangedSinceJudged (step))
        {
            step.why = Step::changedDuringRun;
            bool config = step.group->isConfiguration (step.path);
            if (config || ! kindOf (step.target).file)
            {
                bool already = false;
                step.beside = besideWith (step.target, "new", *step.bytes, already);
                if (already) { std::string ignored; removeFile (partialFileFor (step.target), ignored); step.act = Step::nothing; continue; }
                if (! renameNew (partialFileFor (step.target), step.beside, error)) stopHere (error);
                step.act = Step::writeBeside;
                step.done = renamed = true;
                changed();
                continue;
            }
            step.beside = freeNameBeside (step.target, "yours");
            step.act = Step::asideThenWrite;
        }
        if (step.act == Step::asideThenWrite)
        {
            if (! moveAcross (step.target, step.beside, error)) stopHere (error);
            renamed = true;
            changed();
        }
        auto to = writtenPath (step);
        if (! replaceWith (partialFileFor (to), to, error))
            stopHere (error + (heldOpenByAnother (to) ? "; close REAPER (or your host)" : ""));
        step.done = renamed = true;
        clearQuarantine (to);
        changed();
    }
    // A run killed before its renames left new files beside their targets:
    // those this run did not write again (it found the file in place) go.
    for (auto& step : steps)
        for (auto& file : { step.target, step.beside })
            if (file != juce::File()) removeLeftBeside (file);

    // What the installed version shipped and this one does not goes when
    // pristine (checked again the moment before); then each record names
    // this version's files alone.
    std::vector<std::string> notes;
    bool recordsWritten = true;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& g = groups[i];
        if (g.record == juce::File()) continue;
        auto finals = recordFor (i);
        for (auto& [path, hashes] : olds[i].hashes)
        {
            if (finals.knows (path)) continue;
            auto file = g.folder.getChildFile (juce::String (path));
            removeLeftBeside (file);
            auto kind = kindOf (file);
            if (! kind.exists) continue;
            if (! download.manifestHasEnd && ! isDefaultBesideOf (finals, path))
            {
                // (a manifest without its end line cannot prove that this version no longer ships a file)
                finals.hashes[path] = hashes;
                notes.push_back ("Left " + text (file) + " in place: the download's manifest has no end line that shows it whole, so it cannot tell that this version no longer ships it.");
                continue;
            }
            juce::MemoryBlock bytes;
            auto before = stateOf (file);
            if (kind.file && readAll (file, bytes, error) && hashes.count (sha256Of (bytes)) != 0 && stateOf (file) == before)
            {
                if (removeFile (file, error)) changed();
                else
                {
                    finals.hashes[path] = hashes;
                    notes.push_back ("Could not remove " + text (file) + ", which this version no longer ships: " + error + "; remove it yourself.");
                }
            }
            else
                notes.push_back ("Kept your changed " + text (file) + " (this version does not ship it).");
        }
        if (! writeRecordFile (g.record, finals, error))
        {
            // (the record written first still names both versions: nothing of the user's is at risk)
            recordsWritten = false;
            notes.push_back ("Could not write " + text (g.record) + ", the record of what this version shipped: " + error
                             + ". Every file above is installed; run the installer again to write it.");
            continue;
        }
        if (g.oldRecord != juce::File() && kindOf (g.oldRecord).file && removeFile (g.oldRecord, error)) changed();
    }

    // Report, from what each step did.
    for (auto& step : steps) reportKept (step);
    for (auto& note : notes) say (note);
    for (auto& path : download.unlisted)
    {
        auto place = placeFor (layout, path);
        say ("Not installed: " + text (childOf (options.from, path)) + " is in the download but not in its manifest, so it is not a file this version ships"
             + (place == juce::File() ? std::string (".") : "; to use it, copy it to " + text (place) + " yourself."));
    }
    for (auto& g : groups)
    {
        if (g.kind == Group::bundle)
        {
            auto problem = signAgainWhereNeeded (g.folder);
            if (! problem.empty()) stop (problem);
            say ("Installed the plug-in: " + text (g.folder));
            if (g.name == "Knobcellar.component") refreshAudioUnits();
        }
        if (g.kind == Group::scripts) say ("Installed the ReaScript files: " + text (g.folder));
    }
    if (kindOf (layout.oldReaperScripts.getChildFile (recordName)).file)
        say ("An earlier install put the ReaScript files in " + text (layout.oldReaperScripts)
             + "; they stay there as they were, for scripts of yours that load them. Scripts load the module from " + text (layout.reaperScripts) + " now.");

    auto tool = layout.binFolder.getChildFile (juce::String (layout.toolName));
    auto program = layout.binFolder.getChildFile (juce::String (layout.programName));
    bool toolShipped = false, programShipped = false;
    for (auto& step : steps)
        if (step.group->kind == Group::programs)
            (step.path == layout.toolName ? toolShipped : programShipped) = true;
    if (toolShipped) say ("Installed knobcellar-names: " + text (tool));
   #if JUCE_WINDOWS
    if (programShipped && ! writeUninstallEntry (program, layout.bundles.front().folder.getChildFile ("Knobcellar.vst3"), error)) stop (error);
   #endif
    for (auto& g : groups)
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
    if (! recordsWritten) stop ("the install is complete, but its record could not be written (above); run the installer again.");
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
        if (! makeFolders (layout.lockFile.getParentDirectory(), error)) stop (error + ". Nothing was changed.");
        InstallLock lock (layout.lockFile);
        if (! lock.acquire (options.lockWaitSeconds, say, error)) stop (error);
        tidyEarlierInstallers (layout);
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
