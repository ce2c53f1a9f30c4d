#include "Plan.h"
#include "Run.h"

#include <algorithm>

namespace knobcellar::install
{
namespace
{

bool writeRecordFile (const juce::File& file, const Record& record, std::string& error)
{
    auto body = record.text();
    juce::MemoryBlock bytes (body.data(), body.size()), before;
    if (kindOf (file).file && readAll (file, before, error) && before == bytes)
    {
        removeLeftBeside (file);   // a run killed while writing it left its new text beside it
        return true;
    }
    error.clear();
    if (! writePartial (file, bytes, false, error) || ! replaceWith (partialFileFor (file), file, error)) return false;
    changed();
    return true;
}

// What GROUP's record names once its steps are done as they stand.
Record recordFor (const Group& group, const std::vector<StepOutcome>& outcomes)
{
    Record r;
    for (auto& outcome : outcomes)
    {
        auto& step = outcome.step;
        if (step.group != &group) continue;
        r.add (step.path, step.shippedHash);
        if (! step.keptHash.empty()) r.add (step.path, step.keptHash);
        if (! step.beside.getFullPathName().isEmpty() && step.act != Step::asideThenWrite && step.shippedBytes)
            r.add (relativePath (step.beside, group.folder), step.bytesHash);
    }
    return r;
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

// PATH is a default this installer put beside one of RECORD's files (NAME.new, NAME.new-2).
bool isDefaultBesideOf (const Record& record, const std::string& path)
{
    auto at = path.rfind (".new");
    return at != std::string::npos && record.knows (path.substr (0, at))
        && (at + 4 == path.size() || (path[at + 4] == '-' && path.find_first_not_of ("0123456789", at + 5) == std::string::npos));
}

bool isProgramStep (const Step& step)
{
    return step.group->kind == Group::programs || step.path.find ("/MacOS/") != std::string::npos
        || juce::String (step.path).endsWith (".so");
}

// What a run that has renamed nothing yet puts back when it stops.
struct Undo
{
    std::vector<std::pair<juce::File, juce::MemoryBlock>> recordsBefore;
    std::vector<juce::File> foldersMade;

    // Makes FOLDER and its missing parents, noting those it makes, so that
    // an undone run leaves no empty folder of its own behind.
    bool makeFolders (const juce::File& folder, std::string& error)
    {
        for (auto f = folder; ! kindOf (f).exists && f.getParentDirectory() != f; f = f.getParentDirectory())
            foldersMade.push_back (f);
        return install::makeFolders (folder, error);
    }

    void run (Acted& acted, const std::string& why) const
    {
        std::string ignored;
        for (auto& outcome : acted.steps)
            if (outcome.step.act != Step::nothing) removeFile (partialFileFor (outcome.step.written()), ignored);
        for (auto& [file, bytes] : recordsBefore)
        {
            removeFile (partialFileFor (file), ignored);   // a write of it that stopped part-way
            if (bytes.isEmpty()) removeFile (file, ignored);
            else if (writePartial (file, bytes, false, ignored)) replaceWith (partialFileFor (file), file, ignored);
        }
        // Deepest first; a folder that holds anything (the user's, or a
        // parent of another run's) stays.
        auto folders = foldersMade;
        std::sort (folders.begin(), folders.end(), [] (auto& a, auto& b) { return a.getFullPathName().length() > b.getFullPathName().length(); });
        for (auto& folder : folders) removeIfEmpty (folder);
        acted.failure = why;
        acted.undone = true;
    }
};

// First what can be undone: the records name both versions (so that a run
// stopped anywhere later leaves every file it wrote provably shipped), and
// each new file is written beside its target.
void prepare (const Plan& plan, Acted& acted, Undo& undo)
{
    std::string error;
    for (size_t i = 0; i < plan.groups.size(); ++i)
    {
        auto& g = plan.groups[i];
        if (g.record == juce::File()) continue;
        juce::MemoryBlock before;
        if (kindOf (g.record).file) readAll (g.record, before, error);
        undo.recordsBefore.emplace_back (g.record, before);
        auto both = plan.olds[i];
        both.addAll (recordFor (g, acted.steps));
        if (! undo.makeFolders (g.record.getParentDirectory(), error) || ! writeRecordFile (g.record, both, error)) return undo.run (acted, error);
    }
    for (auto& outcome : acted.steps)
    {
        auto& step = outcome.step;
        if (step.act == Step::nothing) continue;
        if (! undo.makeFolders (step.written().getParentDirectory(), error) || ! writePartial (step.written(), *step.bytes, isProgramStep (step), error))
        {
            outcome.state = StepOutcome::failed;
            outcome.error = error;
            return undo.run (acted, error);
        }
        changed();
    }
}

// One step's renames, each whole (old or new at any moment); RENAMED once
// anything is. A file judged pristine but changed since is the user's: this
// version's goes beside it (configuration, or what is no file now), or the
// user's goes aside.
bool renameInto (Step& step, bool& renamed, std::string& error)
{
    if (step.act == Step::write && ! unchangedSinceJudged (step))
    {
        step.why = Step::changedDuringRun;
        if (step.group->isConfiguration (step.path) || ! kindOf (step.target).file)
        {
            bool already = false;
            step.beside = besideWith (step.target, "new", *step.bytes, already);
            std::string ignored;
            if (already) { removeFile (partialFileFor (step.target), ignored); step.act = Step::nothing; return true; }
            if (! renameNew (partialFileFor (step.target), step.beside, error)) return false;
            step.act = Step::writeBeside;
            renamed = true;
            changed();
            return true;
        }
        step.beside = freeNameBeside (step.target, "yours");
        step.act = Step::asideThenWrite;
    }
    if (step.act == Step::asideThenWrite)
    {
        if (! moveAcross (step.target, step.beside, error)) return false;
        renamed = true;
        changed();
    }
    auto to = step.written();
    if (! replaceWith (partialFileFor (to), to, error))
    {
        if (heldOpenByAnother (to)) error += "; close REAPER (or your host)";
        return false;
    }
    renamed = true;
    clearQuarantine (to);
    changed();
    return true;
}

void renameAll (Acted& acted, const Undo& undo)
{
    bool renamed = false;
    std::string error;
    for (auto& outcome : acted.steps)
    {
        if (outcome.step.act == Step::nothing) continue;
        if (renameInto (outcome.step, renamed, error))
        {
            if (outcome.step.act != Step::nothing) outcome.state = StepOutcome::done;
            continue;
        }
        outcome.state = StepOutcome::failed;
        outcome.error = error;
        if (! renamed) return undo.run (acted, error);
        // (what was not renamed stays as it was: its new file goes)
        std::string ignored;
        for (auto& other : acted.steps)
            if (other.step.act != Step::nothing && other.state != StepOutcome::done)
                removeFile (partialFileFor (other.step.written()), ignored);
        acted.failure = error;
        return;
    }
}

// What the installed version shipped and this one does not goes when
// pristine (checked again the moment before); then each record names this
// version's files alone.
void retireAndRecord (const Plan& plan, const CheckedDownload& checked, Acted& acted)
{
    std::string error;
    for (size_t i = 0; i < plan.groups.size(); ++i)
    {
        auto& g = plan.groups[i];
        if (g.record == juce::File()) continue;
        auto finals = recordFor (g, acted.steps);
        for (auto& [path, hashes] : plan.olds[i].hashes)
        {
            if (finals.knows (path)) continue;
            auto file = g.folder.getChildFile (juce::String (path));
            removeLeftBeside (file);
            auto kind = kindOf (file);
            if (! kind.exists) continue;
            if (! checked.download.manifestHasEnd && ! isDefaultBesideOf (finals, path))
            {
                // (a manifest without its end line cannot prove that this version no longer ships a file)
                finals.hashes[path] = hashes;
                acted.tidied.push_back ({ Tidied::leftUnproven, file, {} });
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
                    acted.tidied.push_back ({ Tidied::couldNotRemove, file, error });
                }
            }
            else
                acted.tidied.push_back ({ Tidied::keptChanged, file, {} });
        }
        if (! writeRecordFile (g.record, finals, error))
        {
            // (the record written first still names both versions: nothing of the user's is at risk)
            acted.recordsWritten = false;
            acted.tidied.push_back ({ Tidied::recordNotWritten, g.record, error });
            continue;
        }
        if (g.oldRecord != juce::File() && kindOf (g.oldRecord).file && removeFile (g.oldRecord, error)) changed();
    }
}

// The system's part: bundles signed again where needed (macOS), and the
// Settings entry (Windows). The first failure ends it.
void registerWithSystem (const Plan& plan, const Layout& layout, Acted& acted)
{
    for (auto& g : plan.groups)
    {
        acted.signProblems.push_back (g.kind == Group::bundle ? signAgainWhereNeeded (g.folder) : std::string());
        if (! acted.signProblems.back().empty()) return;
        if (g.kind == Group::bundle && g.name == "Knobcellar.component") refreshAudioUnits();
    }
   #if JUCE_WINDOWS
    auto program = layout.binFolder.getChildFile (juce::String (layout.programName));
    for (auto& step : plan.steps)
        if (step.group->kind == Group::programs && step.path != layout.toolName)
        {
            if (! writeUninstallEntry (program, layout.bundles.front().folder.getChildFile ("Knobcellar.vst3"), acted.uninstallEntryError)) return;
            break;
        }
   #else
    juce::ignoreUnused (layout);
   #endif
}

} // namespace

Acted actOn (const Plan& plan, const CheckedDownload& checked, const Layout& layout)
{
    Acted acted;
    for (auto& step : plan.steps) acted.steps.push_back ({ StepOutcome::notReached, step, {} });
    Undo undo;
    prepare (plan, acted, undo);
    if (acted.failure.empty()) renameAll (acted, undo);
    if (! acted.failure.empty()) return acted;
    // A run killed before its renames left new files beside their targets:
    // those this run did not write again (it found the file in place) go.
    for (auto& outcome : acted.steps)
        for (auto& file : { outcome.step.target, outcome.step.beside })
            if (file != juce::File()) removeLeftBeside (file);
    retireAndRecord (plan, checked, acted);
    registerWithSystem (plan, layout, acted);
    return acted;
}

} // namespace knobcellar::install
