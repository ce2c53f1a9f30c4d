#pragma once

#include "Records.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace knobcellar::install
{

// Writes TOP/manifest.sha256: every file under TOP (symbolic links and the
// manifest itself left out) in the order of its path's bytes, and the end
// line (Record::text). False with a sentence in `error`.
bool writeManifest (const juce::File& top, std::string& error);

// The unpacked download, checked against its manifest before anything is
// decided: each listed file read once, its bytes and their hash kept.
struct Download
{
    juce::File folder;
    Record manifest;
    bool manifestHasEnd = false;        // written with an end line (by writeManifest)
    struct File { juce::MemoryBlock bytes; std::string hash; };
    std::map<std::string, File> files;  // by the manifest's path
    std::vector<std::string> unlisted;  // files in its shipped folders that the manifest does not list
};

// Why a download cannot be installed from.
struct DownloadFault
{
    enum Kind { none, noManifest, manifestDamaged, pathOutside, fileMissing, fileDiffers } kind = none;
    std::string path;     // the manifest's path (pathOutside, fileMissing, fileDiffers)
    std::string detail;   // the system's reason, or what is wrong with the manifest
};

// Reads and checks the download in FOLDER: the manifest whole (by its end
// line; one without, as sha256sum writes it, whole lines that all read),
// every path in the download's folders, every listed file there and equal to
// its hash except those IS_CONFIGURATION accepts (a user may edit those in
// the download).
DownloadFault readDownload (const juce::File& folder, const std::function<bool (const std::string&)>& isConfiguration, Download& download);

} // namespace knobcellar::install
