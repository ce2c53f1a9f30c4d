/*
 * Reads a download and sorts the files its manifest lists by the folder each belongs in on this
 * system. verifyDownload gives up at the first fault that readDownload finds; otherwise groupsFor
 * builds the groups, and the flags beside them are worked out from these groups and the layout.
 */
#include "Plan.h"
#include "Run.h"

#include <algorithm>

namespace knobcellar::install
{
namespace
{

// Takes files directly in reaper/: the search starts at 7, just past that prefix, so
// "reaper/a.lua" passes and "reaper/sub/a.lua" does not, unless it is a name file.
bool isConfigurationPath (const std::string& path)
{
    return (path.rfind ("reaper/", 0) == 0 && path.find ('/', 7) == std::string::npos) || isNameFile (path);
}

// The manifest's files, by the folder each goes into on this system.
std::vector<Group> groupsFor (const Layout& layout, const Record& manifest)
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
    for (auto& [path, hashes] : manifest.hashes)
    {
        // Relies on each manifest path having at least one hash, and uses the first.
        auto hash = *hashes.begin();
        // The slash keeps a bundle from taking files of another whose name merely starts the same.
        // "Knobcellar.component/Contents/x" is entered as "Contents/x". A path that matches no
        // group here or below is left out.
        for (auto& g : groups)
            if (path.rfind (g.name + "/", 0) == 0)
                g.entries.push_back ({ path, path.substr (g.name.size() + 1), hash });
        if (path.rfind ("reaper/", 0) == 0 && path.find ('/', 7) == std::string::npos)
            scripts.entries.push_back ({ path, path.substr (7), hash });
        if (path == "bin/" + layout.toolName)
            programs.entries.push_back ({ path, layout.toolName, hash });
        // Either manifest name is installed under the layout's programName.
        if (path == "bin/knobcellar-install" || path == "install.exe")
            programs.entries.push_back ({ path, layout.programName, hash });
    }
    // Bundles the manifest has no files for are dropped, which is what lets listsNoBundle be told
    // from the groups alone.
    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (const Group& g) { return g.entries.empty(); }), groups.end());
    if (! scripts.entries.empty()) groups.push_back (scripts);
    if (! programs.entries.empty()) groups.push_back (programs);
    return groups;
}

} // namespace

CheckedDownload verifyDownload (const Options& options, const Layout& layout)
{
    CheckedDownload checked;
    checked.fault = readDownload (options.from, isConfigurationPath, checked.download);
    // On a fault the groups stay empty, so callers must look at the fault first.
    if (checked.fault.kind != DownloadFault::none) return checked;
    checked.groups = groupsFor (layout, checked.download.manifest);
    checked.earlierScriptsFolder = kindOf (layout.oldReaperScripts.getChildFile (recordName)).file;
    checked.listsNoBundle = std::none_of (checked.groups.begin(), checked.groups.end(),
                                          [] (const Group& g) { return g.kind == Group::bundle; });
    // (the ReaScript files go only where REAPER keeps its own)
    auto scripts = std::find_if (checked.groups.begin(), checked.groups.end(), [] (const Group& g) { return g.kind == Group::scripts; });
    // The flag records that scripts were listed but left out, since the group itself is gone
    // afterwards.
    if (scripts != checked.groups.end() && ! layout.reaperConfig.isDirectory())
    {
        checked.scriptsWithoutReaper = true;
        checked.groups.erase (scripts);
    }
    return checked;
}

} // namespace knobcellar::install
