/*
 * Lists a folder's files with their hashes in a manifest, and checks an unpacked download against
 * such a manifest. Writing walks the tree, gathers each file's hash in a Record and puts the text
 * in place through a partial file. Reading judges the manifest's own text first, then its paths,
 * and only then opens the files it lists. The bytes that were hashed stay in the Download, so
 * later steps can install what was checked without reading it again. The first fault ends the
 * check and leaves the Download partly filled.
 */
#include "Download.h"
#include "FileOps.h"

namespace knobcellar::install
{

static const char* const manifestName = "manifest.sha256";

// Every regular file below FOLDER, by its path from TOP with '/' between parts;
// symbolic links are neither listed nor followed (as find -type f).
static void listFiles (const juce::File& top, const juce::File& folder, std::vector<std::string>& paths)
{
    for (auto& name : namesIn (folder))
    {
        auto child = childOf (folder, name);
        // kindOf looks at a link itself, not at what it leads to, so a link to a parent folder
        // cannot send the walk round in a circle.
        auto kind = kindOf (child);
        if (kind.link) continue;
        if (kind.folder) listFiles (top, child, paths);
        else if (kind.file) paths.push_back (relativePath (child, top));
    }
}

bool writeManifest (const juce::File& top, std::string& error)
{
    std::vector<std::string> paths;
    listFiles (top, top, paths);
    Record manifest;
    // Whole paths are compared, so just the two names at the top are left out: a
    // bin/manifest.sha256 would be listed.
    for (auto& path : paths)
    {
        // (a run killed while writing it left manifest.sha256's new text beside it)
        if (path == manifestName || path == "." + std::string (manifestName) + ".knobcellar-new") continue;
        if (! isSafeRelativePath (path))
        {
            error = "cannot list " + path + " in the manifest: a path with a backslash, a colon or a NUL is not one Windows can unpack";
            return false;
        }
        juce::MemoryBlock bytes;
        if (! readAll (childOf (top, path), bytes, error)) return false;
        manifest.add (path, sha256Of (bytes));
    }
    auto text = manifest.text();
    auto target = top.getChildFile (manifestName);
    return writePartial (target, juce::MemoryBlock (text.data(), text.size()), false, error)
        && replaceWith (partialFileFor (target), target, error);
}

DownloadFault readDownload (const juce::File& folder, const std::function<bool (const std::string&)>& isConfiguration, Download& download)
{
    download.folder = folder;
    auto manifestFile = folder.getChildFile (manifestName);
    juce::MemoryBlock text;
    std::string error;
    if (! kindOf (manifestFile).exists) return { DownloadFault::noManifest, {}, {} };
    if (! readAll (manifestFile, text, error)) return { DownloadFault::noManifest, {}, error };
    // From here the manifest's own text is judged, before any file it lists is opened.
    download.manifest = Record::parse (text.toString().toStdString());
    auto& manifest = download.manifest;
    download.manifestHasEnd = manifest.end != Record::End::none;
    // Nothing at all was recognised, not even a bad line, so this counts as having no manifest.
    // One bad line is enough to reach the checks below.
    if (manifest.hashes.empty() && ! manifest.fromManifest && manifest.end == Record::End::none && manifest.badLines == 0 && manifest.unsafePaths.empty())
        return { DownloadFault::noManifest, {}, "it lists no file" };
    if (! manifest.unsafePaths.empty()) return { DownloadFault::pathOutside, manifest.unsafePaths.front(), {} };
    if (manifest.end == Record::End::differs)
        return { DownloadFault::manifestDamaged, {}, "its entries do not match its end line (it was cut short or changed)" };
    // (this installer's manifests start with its mark and end with the end line)
    if (manifest.fromManifest && manifest.end == Record::End::none)
        return { DownloadFault::manifestDamaged, {}, "it ends before its end line (it was cut short)" };
    if (manifest.badLines != 0)
        return { DownloadFault::manifestDamaged, {}, std::to_string (manifest.badLines) + " of its lines are not entries" };
    // Without an end line a cut can still leave something that reads as an entry, such as a path
    // ending in "bin/kno"; the missing line break gives it away.
    if (! manifest.endsWithLineBreak)
        return { DownloadFault::manifestDamaged, {}, "its last line is cut short" };
    // A Record can hold several hashes for one path, but a manifest must give exactly one: the
    // comparison in the next loop looks at the first alone.
    for (auto& [path, hashes] : manifest.hashes)
    {
        if (! isInShippedFolders (path)) return { DownloadFault::pathOutside, path, {} };
        if (hashes.size() != 1) return { DownloadFault::manifestDamaged, {}, "it gives " + path + " two hashes" };
    }
    for (auto& [path, hashes] : manifest.hashes)
    {
        auto file = childOf (folder, path);
        Download::File found;
        if (! file.existsAsFile()) return { DownloadFault::fileMissing, path, {} };
        if (! readAll (file, found.bytes, error)) return { DownloadFault::fileMissing, path, error };
        found.hash = sha256Of (found.bytes);
        // An edited configuration file passes, and goes on with the hash of the bytes found here,
        // not with the manifest's.
        if (found.hash != *hashes.begin() && ! isConfiguration (path)) return { DownloadFault::fileDiffers, path, {} };
        download.files.emplace (path, std::move (found));
    }
    // Files the manifest does not name are no fault; they are noted by the same '/' paths that it
    // uses as keys.
    std::vector<std::string> present;
    for (auto top : { "Knobcellar.vst3", "Knobcellar.component", "bin", "reaper" })
        if (folder.getChildFile (top).isDirectory())
            listFiles (folder, folder.getChildFile (top), present);
    for (auto& path : present)
        if (! manifest.knows (path)) download.unlisted.push_back (path);
    return {};
}

} // namespace knobcellar::install
