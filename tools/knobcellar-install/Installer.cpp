#include "Installer.h"
#include "FileOps.h"
#include "InstallLock.h"
#include "Platform.h"
#include "Records.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdio>
#include <cstring>
#include <csignal>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace knobcellar::install
{
namespace
{

struct Failure { std::string message; };
[[noreturn]] void stop (const std::string& message) { throw Failure { message }; }

void say (const std::string& line)
{
    // Output may go to a pipe that closed (| head): the run goes on regardless.
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

std::string text (const juce::File& f) { return f.getFullPathName().toStdString(); }

// Test-only: KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=N ends this process at once
// right after its Nth change on disk, so that tests can stop it at every step.
void changed()
{
    static int count = 0;
    static int killAfter = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP", "0").getIntValue();
    if (++count != killAfter) return;
   #if JUCE_WINDOWS
    TerminateProcess (GetCurrentProcess(), 137);
   #else
    std::raise (SIGKILL);
   #endif
}

const char* recordName = ".shipped.sha256";
const char* manifestName = "manifest.sha256";

Record readRecord (const juce::File& file)
{
    juce::MemoryBlock bytes;
    std::string ignored;
    if (! kindOf (file).file || ! readAll (file, bytes, ignored)) return {};
    return Record::parse (bytes.toString().toStdString());
}

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && std::memcmp (a.getData(), b.getData(), a.getSize()) == 0;
}

// A group of shipped files that go into one folder: a bundle, the ReaScript
// folder, or the programs in the bin folder.
struct Group
{
    enum Kind { bundle, scripts, programs } kind;
    std::string name;                  // the bundle's name, for bundles
    juce::File folder;                 // where the files go
    juce::File record, oldRecord;      // what an install recorded (none for programs)
    struct Entry { std::string source, target, hash; };
    std::vector<Entry> entries;        // source: path in the download; target: path in folder

    bool isConfiguration (const std::string& path) const
    {
        return kind == scripts || isNameFile (path);
    }
    Record recorded() const
    {
        auto r = readRecord (record).proven (kind == scripts);
        if (oldRecord != juce::File()) r.addAll (readRecord (oldRecord).proven (false));
        return r;
    }
};

struct Step
{
    enum Act { nothing, write, writeBeside, asideThenWrite } act = nothing;
    const Group* group = nullptr;
    std::string path, shippedHash, bytesHash;
    juce::File target, beside;         // beside: the other name (kept user file, or the new file)
    juce::MemoryBlock bytes;
    bool shippedBytes = true, keptUsers = false;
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

Step plan (const Group& group, const Group::Entry& entry, const juce::File& from, const Record& old)
{
    Step step;
    step.group = &group;
    step.path = entry.target;
    step.shippedHash = entry.hash;
    step.target = group.folder.getChildFile (juce::String (entry.target));
    std::string error;
    auto source = from.getChildFile (juce::String (entry.source));
    if (! readAll (source, step.bytes, error)) stop (error + ". Nothing was changed.");
    auto kind = kindOf (step.target);
    // Installed as it stands in the download: nothing to write, and the
    // record names the manifest's hash whatever the bytes (no hash needed).
    if (kind.file && ! kind.link && kind.size == (juce::int64) step.bytes.getSize())
    {
        juce::MemoryMappedFile installed (step.target, juce::MemoryMappedFile::readOnly);
        if (step.bytes.isEmpty() || (installed.getData() != nullptr
                                     && std::memcmp (installed.getData(), step.bytes.getData(), step.bytes.getSize()) == 0))
            return step;
    }
    // The manifest, not the file found, says what was shipped. (Programs
    // are megabytes, and no user edits one in the download: not hashed.)
    bool program = group.kind == Group::programs || (group.kind == Group::bundle && isProgramFile (entry.target));
    step.bytesHash = program ? entry.hash : sha256Of (step.bytes);
    step.shippedBytes = step.bytesHash == entry.hash;
    if (! kind.exists) { step.act = Step::write; return step; }
    bool config = group.isConfiguration (entry.target);
    bool users = kind.link || ! kind.file;
    if (! users)
    {
        bool mayBeShipped = group.kind == Group::programs || config || old.knows (entry.target) || isProgramFile (entry.target)
                         || kind.size == (juce::int64) step.bytes.getSize();
        if (! mayBeShipped) users = true;
        else
        {
            // Programs are never the user's: only whether they are already
            // this version's matters, which their size often answers.
            if (program && kind.size != (juce::int64) step.bytes.getSize()) { step.act = Step::write; return step; }
            // Mapped, not copied: a plug-in binary is megabytes.
            juce::MemoryMappedFile installed (step.target, juce::MemoryMappedFile::readOnly);
            if (installed.getData() == nullptr && kind.size > 0)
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
            auto hash = program ? std::string() : juce::SHA256 (installed.getData(), installed.getSize()).toHexString().toStdString();
            bool pristine = program || old.shipped (entry.target, hash) || hash == entry.hash
                         || (config && releasedConfiguration (entry.target, hash));
            // Replacing a file splits its hard links: one linked elsewhere is the user's.
            users = ! pristine || (config && kind.links > 1);
        }
    }
    if (! users) { step.act = Step::write; return step; }
    step.keptUsers = true;
    bool already = false;
    if (! step.shippedBytes)
    {
        step.beside = besideWith (step.target, "download", step.bytes, already);
        step.act = already ? Step::nothing : Step::writeBeside;
    }
    else if (config)
    {
        // (a record naming two versions is one an interrupted run left: it
        // cannot say which default the user's file started from)
        bool defaultUnchanged = old.knows (entry.target)
            ? old.shipped (entry.target, entry.hash) && old.hashes.at (entry.target).size() == 1
            : releasedConfiguration (entry.target, entry.hash);
        auto beside = besideWith (step.target, "new", step.bytes, already);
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

std::string mendWritable (const juce::File& dir)
{
    return "cannot change " + text (dir) + " (it is read-only); make it writable (chmod u+w " + quotedForShell (dir)
         + ") and run the installer again. Nothing was changed.";
}

// The new text a killed run wrote beside FILE (.NAME.knobcellar-new) goes.
void removeLeftBeside (const juce::File& file)
{
    std::string error;
    auto partial = partialFileFor (file);
    if (kindOf (partial).file && removeFile (partial, error)) changed();
}

void writeRecordFile (const juce::File& file, const Record& record)
{
    std::string error;
    auto body = record.text();
    juce::MemoryBlock bytes (body.data(), body.size()), before;
    if (kindOf (file).file && readAll (file, before, error) && sameBytes (before, bytes))
    {
        removeLeftBeside (file);   // a run killed while writing it left its new text beside it
        return;
    }
    if (! writePartial (file, bytes, false, error) || ! replaceWith (partialFileFor (file), file, error))
        stop (error + ". Nothing was changed.");
    changed();
}

// Earlier installers' leftovers: a staging folder of an interrupted run (its
// bundle is put back when none is installed), and the lock folder, whose
// files are that installer's own scratch files.
void tidyEarlierInstallers (const Layout& layout)
{
    std::string error;
    for (auto& place : layout.bundles)
    {
        if (! place.folder.isDirectory()) continue;
        auto bundle = place.folder.getChildFile (juce::String (place.name));
        for (auto& staging : place.folder.findChildFiles (juce::File::findDirectories, false, "." + juce::String (place.name) + ".*-*"))
        {
            auto name = staging.getFileName();
            if (! name.contains (".txn-") && ! name.contains (".done-")) continue;
            if (! kindOf (bundle).exists && name.contains (".txn-"))
            {
                bool ready = staging.getChildFile ("ready").existsAsFile();
                for (auto side : { "new", "old" })
                {
                    auto candidate = staging.getChildFile (side).getChildFile (juce::String (place.name));
                    // (that installer marked a run ready once its copies were complete)
                    if (! ready || ! kindOf (candidate).folder) continue;
                    if (! renameNew (candidate, bundle, error)) stop (error);
                    changed();
                    auto record = staging.getChildFile (side).getChildFile ("." + juce::String (place.name) + recordName);
                    auto beside = place.folder.getChildFile ("." + juce::String (place.name) + recordName);
                    if (record.existsAsFile() && ! kindOf (beside).exists && renameNew (record, beside, error)) changed();
                    say ("Put back " + text (bundle) + " from what an interrupted run of an earlier installer left.");
                    break;
                }
            }
            if (! makeFolders (layout.keptFolder, error)) stop (error);
            auto to = layout.keptFolder.getChildFile (name);
            if (kindOf (to).exists) to = freeNameBeside (to, "kept");
            if (! renameNew (staging, to, error)) stop (error);
            changed();
            say ("Moved what an interrupted run of an earlier installer left, " + text (staging) + ", to " + text (to) + ".");
        }
    }
    // Earlier installers kept the user's files in the plug-in folder; the
    // one kept folder is out of the hosts' way.
    for (auto& place : layout.bundles)
    {
        if (! place.folder.isDirectory()) continue;
        for (auto& kept : place.folder.findChildFiles (juce::File::findDirectories, false, "Knobcellar-kept-*"))
        {
            if (kindOf (kept).link) continue;
            if (! makeFolders (layout.keptFolder, error)) stop (error);
            auto to = layout.keptFolder.getChildFile (kept.getFileName());
            if (kindOf (to).exists) to = freeNameBeside (to, "moved");
            if (! renameNew (kept, to, error)) stop (error);
            changed();
            say ("Moved " + text (kept) + ", your files that an earlier install kept, to " + text (to) + ".");
        }
    }
   #if ! JUCE_WINDOWS
    auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    for (auto& lock : home.findChildFiles (juce::File::findFilesAndDirectories, false, ".knobcellar-install.lock*"))
    {
        auto kind = kindOf (lock);
        if (kind.link) { removeFile (lock, error); continue; }
        if (! kind.folder) continue;
        bool onlyScratch = true;
        for (auto& f : lock.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            auto name = f.getFileName();
            juce::MemoryBlock bytes;
            bool scratch = name == "owner" || name.startsWith ("list") || name == "hashes" || name.startsWith ("broken-") || name.endsWith (".out");
            if (! scratch && kindOf (f).file && readAll (f, bytes, error))
                scratch = releasedConfiguration (name.toStdString(), sha256Of (bytes));
            onlyScratch = onlyScratch && scratch && ! kindOf (f).folder;
        }
        if (! onlyScratch) continue;
        error.clear();
        for (auto& f : lock.findChildFiles (juce::File::findFiles, false)) removeFile (f, error);
        removeIfEmpty (lock);
        // (a run as root leaves one that only root may change; it stops no run of this installer)
        if (kindOf (lock).exists)
            say ("An earlier installer's lock, " + text (lock) + ", could not be removed (" + (error.empty() ? std::string ("it is not empty") : error)
                 + "); it stops that installer's runs, not this one's. Remove it: rm -r " + quotedForShell (lock)
                 + " (with sudo if a run as root made it).");
    }
   #endif
    auto installing = layout.binFolder.getChildFile (juce::String (layout.toolName) + ".installing");
    if (kindOf (installing).exists) removeFile (installing, error);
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
    Group programs { Group::programs, "", layout.binFolder, {}, {}, {} };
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
    juce::ignoreUnused (from);
    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (const Group& g) { return g.entries.empty(); }), groups.end());
    if (layout.reaperConfig.isDirectory())
        groups.push_back (scripts);
    else if (! scripts.entries.empty())
        say ("REAPER's folder " + text (layout.reaperConfig) + " is not there: the ReaScript files are not installed (they are in "
             + text (from.getChildFile ("reaper")) + ").");
    groups.push_back (programs);
    return groups;
}

void install (const Options& options, const Layout& layout)
{
    auto manifestFile = options.from.getChildFile (manifestName);
    auto manifest = readRecord (manifestFile);
    if (manifest.hashes.empty())
        stop ("no " + std::string (manifestName) + " in " + text (options.from)
              + ": run the installer that came with the plug-in, in the unpacked download (to uninstall: "
              + text (options.program) + " --uninstall). Nothing was changed.");
    bool hasBundle = false;
    auto groups = groupsFor (layout, manifest, options.from, hasBundle);
    if (! hasBundle) stop ("the manifest " + text (manifestFile) + " lists no plug-in bundle for this system. Nothing was changed.");

    // Everything is read and decided before anything is changed.
    std::vector<Record> olds;
    std::vector<Step> steps;
    for (auto& g : groups) olds.push_back (g.recorded());
    for (size_t i = 0; i < groups.size(); ++i)
        for (auto& entry : groups[i].entries)
            steps.push_back (plan (groups[i], entry, options.from, olds[i]));

    juce::File blocking;
    for (auto& g : groups)
        if (! canChange (g.record != juce::File() ? g.record.getParentDirectory() : g.folder, blocking)) stop (mendWritable (blocking));
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        if (! canChange (writtenPath (step).getParentDirectory(), blocking)) stop (mendWritable (blocking));
        if (step.act != Step::writeBeside && heldOpenByAnother (step.target))
            stop (text (step.target) + " is in use: close REAPER (or your host) and run the installer again. Nothing was changed.");
    }

    // The records first name both versions, so that a run stopped anywhere
    // below leaves every file it wrote provably shipped.
    std::string error;
    std::vector<juce::File> recordsWritten;
    std::vector<std::pair<juce::File, juce::MemoryBlock>> recordsBefore;
    std::vector<Record> finals (groups.size());
    auto undo = [&] (const std::string& why)
    {
        for (auto& step : steps)
            if (step.act != Step::nothing) removeFile (partialFileFor (writtenPath (step)), error);
        for (auto& [file, bytes] : recordsBefore)
        {
            if (bytes.isEmpty()) removeFile (file, error);
            else if (writePartial (file, bytes, false, error)) replaceWith (partialFileFor (file), file, error);
        }
        stop (why + ". Nothing was changed.");
    };
    for (size_t i = 0; i < groups.size(); ++i)
    {
        for (auto& step : steps)
            if (step.group == &groups[i])
            {
                finals[i].add (step.path, step.shippedHash);
                if (! step.beside.getFullPathName().isEmpty() && step.act != Step::asideThenWrite && step.shippedBytes)
                    finals[i].add (step.beside.getRelativePathFrom (groups[i].folder).replaceCharacter ('\\', '/').toStdString(), step.bytesHash);
            }
        if (groups[i].record == juce::File()) continue;
        juce::MemoryBlock before;
        if (kindOf (groups[i].record).file) readAll (groups[i].record, before, error);
        recordsBefore.emplace_back (groups[i].record, before);
        auto both = olds[i];
        both.addAll (finals[i]);
        if (! makeFolders (groups[i].record.getParentDirectory(), error)) undo (error);
        try { writeRecordFile (groups[i].record, both); }
        catch (const Failure& f) { undo (f.message.substr (0, f.message.size() - std::strlen (". Nothing was changed."))); }
    }
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        if (! makeFolders (writtenPath (step).getParentDirectory(), error)) undo (error);
        bool program = step.group->kind == Group::programs || step.path.find ("/MacOS/") != std::string::npos
                    || juce::String (step.path).endsWith (".so");
        if (! writePartial (writtenPath (step), step.bytes, program, error)) undo (error);
        changed();
    }

    // Each file is renamed over its target: whole, old or new, at any moment.
    for (auto& step : steps)
    {
        if (step.act == Step::nothing) continue;
        if (step.act == Step::asideThenWrite)
        {
            if (! renameNew (step.target, step.beside, error)) stop (error + "; run the installer again.");
            changed();
        }
        auto to = writtenPath (step);
        if (! replaceWith (partialFileFor (to), to, error))
            stop (error + (heldOpenByAnother (to) ? "; close REAPER (or your host) and run the installer again." : "; run the installer again."));
        clearQuarantine (to);
        changed();
    }
    // A run killed before its renames left new files beside their targets:
    // those this run did not write again (it found the file in place) go.
    for (auto& step : steps)
        for (auto& file : { step.target, step.beside })
            if (file != juce::File()) removeLeftBeside (file);

    // What the installed version shipped and this one does not goes when
    // pristine; then each record names this version's files alone.
    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& g = groups[i];
        if (g.record == juce::File()) continue;
        for (auto& [path, hashes] : olds[i].hashes)
        {
            if (finals[i].knows (path)) continue;
            auto file = g.folder.getChildFile (juce::String (path));
            removeLeftBeside (file);
            auto kind = kindOf (file);
            if (! kind.exists) continue;
            juce::MemoryBlock bytes;
            if (kind.file && readAll (file, bytes, error) && hashes.count (sha256Of (bytes)) != 0)
            {
                if (removeFile (file, error)) changed();
            }
            else
                say ("Kept your changed " + text (file) + " (this version does not ship it).");
        }
        writeRecordFile (g.record, finals[i]);
        if (g.oldRecord != juce::File() && kindOf (g.oldRecord).file && removeFile (g.oldRecord, error)) changed();
    }

    for (auto& step : steps)
    {
        if (! step.keptUsers) continue;
        if (! step.shippedBytes && step.act != Step::nothing)
            say ("Kept your " + text (step.target) + "; the file in the download differs from the one this version ships (it was edited there), so it went beside it: "
                 + text (step.beside));
        else if (! step.shippedBytes)
            say ("Kept your " + text (step.target) + "; the edited file from the download is beside it: " + text (step.beside));
        else if (step.act == Step::asideThenWrite)
            say ("Kept your file " + text (step.target) + " beside the one this version ships there: it is now " + text (step.beside));
        else
        {
            auto what = step.group->kind == Group::scripts ? "Kept your changed " : "Kept your edited name file ";
            if (step.beside.getFullPathName().isNotEmpty())
                say (what + text (step.target) + "; this version's default is beside it: " + text (step.beside));
            else
                say (what + text (step.target) + ".");
        }
    }
    for (auto& step : steps)
        if (step.act == Step::write && ! step.shippedBytes)
            say ("Installed " + text (step.target) + " as the download holds it, edited: it differs from the one this version ships.");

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
    say ("Installed knobcellar-names: " + text (tool));
   #if JUCE_WINDOWS
    if (! writeUninstallEntry (program, layout.bundles.front().folder.getChildFile ("Knobcellar.vst3"), error)) stop (error);
   #endif
    for (auto& g : groups)
    {
        if (g.kind != Group::bundle) continue;
        for (auto& entry : g.entries)
            if (juce::String (entry.target).endsWith ("/KnobcellarConfig.csv"))
            {
                say ("Your name file: " + text (g.folder.getChildFile (juce::String (entry.target))));
                say ("Name the parameters in it, then check it with: " + quotedForShell (tool) + " --bundle " + quotedForShell (g.folder));
            }
    }
   #if JUCE_WINDOWS
    say ("To uninstall: Settings > Apps > Installed apps > Knobcellar > Uninstall, or run " + quotedForShell (program) + " --uninstall");
   #else
    say ("To uninstall: " + quotedForShell (program) + " --uninstall");
   #endif
}

// Removes a ReaScript folder's recorded files that are pristine; a changed
// one stays where scripts of the user's find it, and is named.
void removeRecordedScripts (const juce::File& folder)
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
        {
            if (! removeFile (file, error)) stop (error + "; run the installer again.");
            changed();
        }
        else
            say ("Kept your changed " + text (file) + ".");
    }
    if (! removeFile (folder.getChildFile (recordName), error)) stop (error + "; run the installer again.");
    changed();
}

void uninstallBundle (const Layout& layout, const std::string& name, const juce::File& folder)
{
    std::string error;
    auto bundle = folder.getChildFile (juce::String (name));
    auto beside = folder.getChildFile ("." + juce::String (name) + recordName);
    auto kind = kindOf (bundle);
    if (kind.link)
    {
        if (! removeFile (bundle, error)) stop (error);
        removeFile (beside, error);
        changed();
        say ("Removed the symbolic link " + text (bundle) + " (what it pointed to is left as it is).");
        return;
    }
    if (! kind.folder)
    {
        say ("No plug-in at " + text (bundle) + ".");
        if (kindOf (beside).exists && removeFile (beside, error)) changed();
        return;
    }
    auto oldRecord = bundle.getChildFile ("Contents/Resources").getChildFile (recordName);
    auto record = readRecord (beside).proven (false);
    record.addAll (readRecord (oldRecord).proven (false));
    juce::File blocking;
    if (! canChange (folder, blocking)) stop (mendWritable (blocking));
    std::vector<juce::File> gone;
    for (auto& [path, hashes] : record.hashes)
    {
        auto file = bundle.getChildFile (juce::String (path));
        auto partial = partialFileFor (file);
        if (kindOf (partial).file && removeFile (partial, error)) changed();
        auto fileKind = kindOf (file);
        if (! fileKind.file) continue;
        juce::MemoryBlock bytes;
        if (! readAll (file, bytes, error)) continue;
        auto hash = sha256Of (bytes);
        bool config = file.getFileName() == "KnobcellarConfig.csv";
        if (hashes.count (hash) == 0 && ! (config && releasedConfiguration (path, hash)) && ! isProgramFile (path)) continue;
        if (! canChange (file.getParentDirectory(), blocking)) stop (mendWritable (blocking));
        gone.push_back (file);
    }
    for (auto& file : gone)
    {
        if (! removeFile (file, error)) stop (error + "; run the installer again.");
        changed();
    }
    if (kindOf (oldRecord).file && removeFile (oldRecord, error)) changed();
    for (auto& file : gone)
        for (auto dir = file.getParentDirectory(); dir.isAChildOf (bundle); dir = dir.getParentDirectory())
            removeIfEmpty (dir);
    removeIfEmpty (bundle);
    if (kindOf (bundle).exists)
    {
        // Hosts scan the plug-in folders: what is left (the user's files) leaves them whole.
        if (! makeFolders (layout.keptFolder, error)) stop (error);
        auto to = layout.keptFolder.getChildFile (juce::String (name));
        if (kindOf (to).exists) to = freeNameBeside (to, "kept");
        if (! renameNew (bundle, to, error))
            stop (error + ": your files stay in " + text (bundle) + "; move them out of the plug-in folder yourself.");
        changed();
        say ("Kept your files from " + text (bundle) + " (ones this version did not ship, or you changed): they are now in " + text (to));
    }
    if (kindOf (beside).exists && removeFile (beside, error)) changed();
    say ("Removed the plug-in " + text (bundle));
    if (name == "Knobcellar.component") refreshAudioUnits();
}

void uninstall (const Options& options, const Layout& layout)
{
    std::string error;
    // Every folder this run changes must be changeable before anything is.
    juce::File blocking;
    std::vector<juce::File> changing { layout.binFolder };
    for (auto& place : layout.bundles)
        if (kindOf (place.folder.getChildFile (juce::String (place.name))).exists) changing.push_back (place.folder);
    for (auto& folder : { layout.reaperScripts, layout.oldReaperScripts })
        if (kindOf (folder.getChildFile (recordName)).file) changing.push_back (folder);
    for (auto& folder : changing)
        if (! canChange (folder, blocking)) stop (mendWritable (blocking));
    for (auto& place : layout.bundles)
        uninstallBundle (layout, place.name, place.folder);

    auto tool = layout.binFolder.getChildFile (juce::String (layout.toolName));
    if (kindOf (tool).exists)
    {
        if (! removeFile (tool, error)) stop (error);
        changed();
        say ("Removed " + text (tool));
    }
    if (kindOf (layout.oldReaperScripts.getChildFile (recordName)).file) removeRecordedScripts (layout.oldReaperScripts);
    if (kindOf (layout.reaperScripts.getChildFile (recordName)).file)
    {
        removeRecordedScripts (layout.reaperScripts);
        removeIfEmpty (layout.reaperScripts);
        if (! kindOf (layout.reaperScripts).exists)
        {
            removeIfEmpty (layout.oldReaperScripts);
            say ("Removed the ReaScript files: " + text (layout.reaperScripts));
        }
        else
            say ("Removed the shipped ReaScript files; " + text (layout.reaperScripts) + " keeps your own.");
    }
    removeUninstallEntry();
    auto program = layout.binFolder.getChildFile (juce::String (layout.programName));
    if (kindOf (program).exists)
    {
       #if JUCE_WINDOWS
        if (program == options.program) removeProgramAfterExit (program);
        else
       #endif
        if (removeFile (program, error)) changed();
    }
    juce::ignoreUnused (options);
    say ("Knobcellar is uninstalled.");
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
        if (! layoutForThisUser (layout, error)) stop (error);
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

} // namespace knobcellar::install
