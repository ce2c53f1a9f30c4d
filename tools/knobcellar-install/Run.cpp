#include "Run.h"
#include "FileOps.h"
#include "Platform.h"

#include <csignal>
#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace knobcellar::install
{

const char* const recordName = ".shipped.sha256";

juce::File programsRecordIn (const Layout& layout) { return layout.binFolder.getChildFile (".knobcellar" + juce::String (recordName)); }

void stop (const std::string& message) { throw Failure { message }; }

void say (const std::string& line)
{
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

std::string text (const juce::File& f) { return f.getFullPathName().toStdString(); }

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

Record readRecord (const juce::File& file)
{
    juce::MemoryBlock bytes;
    std::string ignored;
    if (! kindOf (file).file || ! readAll (file, bytes, ignored)) return {};
    return Record::parse (bytes.toString().toStdString());
}

void removeLeftBeside (const juce::File& file)
{
    std::string error;
    auto partial = partialFileFor (file);
    if (kindOf (partial).file && removeFile (partial, error)) changed();
}

std::string cannotChange (const juce::File& folder, const juce::File& dir)
{
    auto problem = accessProblem (dir);
    auto where = dir == folder ? text (dir) : text (dir) + " (on the way to " + text (folder) + ")";
    switch (problem.kind)
    {
        case AccessProblem::danglingLink:
            return where + " is a symbolic link to " + problem.detail + ", which is not there (a disk that is not mounted, or a folder moved away): "
                 "mount the disk or make that folder, or remove the link (rm " + quotedForShell (dir) + "), and run the installer again.";
        case AccessProblem::notAFolder:
            return where + " is a file, not a folder: move it aside (mv " + quotedForShell (dir) + " " + quotedForShell (dir.getSiblingFile (dir.getFileName() + ".file"))
                 + ") and run the installer again.";
        case AccessProblem::readOnlyDisk:
            return where + " is on a read-only file system (" + problem.detail + "): mount it writable and run the installer again.";
        case AccessProblem::othersFolder:
            return where + " belongs to " + problem.detail + ", and you may not change it: ask them (or an administrator) to give it to you "
                 "(sudo chown \"$USER\" " + quotedForShell (dir) + ") and run the installer again.";
        case AccessProblem::noPermission:
           #if JUCE_WINDOWS
            return "you may not change " + where + ": give yourself the right to change it and run the installer again.";
           #else
            return "cannot change " + where + " (it is read-only); make it writable (chmod u+w " + quotedForShell (dir) + ") and run the installer again.";
           #endif
        case AccessProblem::none: case AccessProblem::other: break;
    }
    return "cannot change " + where + ": " + problem.detail + "; run the installer again once it can be changed.";
}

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


} // namespace knobcellar::install
