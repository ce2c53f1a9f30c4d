#include "Plan.h"
#include "Run.h"

#include <cstring>

namespace knobcellar::install
{

Record Group::recorded() const
{
    auto r = readRecord (record).proven (kind == scripts);
    if (oldRecord != juce::File()) r.addAll (readRecord (oldRecord).proven (false));
    return r;
}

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
        if (kind.file && kind.size == (juce::int64) bytes.getSize() && readAll (candidate, there, ignored) && there == bytes)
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

namespace
{

std::string inUse (const juce::File& file)
{
    return text (file) + " is in use: close REAPER (or your host) and run the installer again. Nothing was changed.";
}

std::string cannotRead (const juce::File& file)
{
   #if JUCE_WINDOWS
    return "cannot read " + text (file) + "; give yourself the right to read it and run the installer again. Nothing was changed.";
   #else
    return "cannot read " + text (file) + "; make it readable (chmod u+r " + quotedForShell (file)
         + ") and run the installer again. Nothing was changed.";
   #endif
}

// Whether the installed file at STEP's target is one a release shipped
// (false: the user's); REFUSAL when it cannot be told.
bool judgedShipped (Step& step, const Group& group, const Group::Entry& entry, const PathKind& kind, const Record& old, std::string& refusal)
{
    if (kind.link || ! kind.file) return false;
    bool config = group.isConfiguration (entry.target);
    bool mayBeShipped = group.kind == Group::programs || config || old.knows (entry.target) || isProgramFile (entry.target)
                     || kind.size == (juce::int64) step.bytes->getSize();
    if (! mayBeShipped) return false;
    if (group.isBundleProgram (entry.target))
    {
        // No user writes these: only whether they are already this
        // version's matters, which their size often answers.
        if (kind.size != (juce::int64) step.bytes->getSize()) return true;
        juce::MemoryMappedFile installed (step.target, juce::MemoryMappedFile::readOnly);
        bool readable = installed.getData() != nullptr || kind.size == 0;
        if (! readable && heldOpenByAnother (step.target)) refusal = inUse (step.target);
        return true;
    }
    bool readable = true;
    step.seenHash = hashOfInstalled (step.target, kind.size, readable);
    if (! readable)
    {
        refusal = heldOpenByAnother (step.target) ? inUse (step.target) : cannotRead (step.target);
        return true;
    }
    bool pristine = old.shipped (entry.target, step.seenHash) || step.seenHash == entry.hash
                 || (config && releasedConfiguration (entry.target, step.seenHash));
    // Replacing a file splits its hard links: one linked elsewhere is the user's.
    return pristine && ! (config && kind.links > 1);
}

// The step for an installed file that the user's is, or may have edited.
void keepUsers (Step& step, const Group& group, const Group::Entry& entry, const Record& old)
{
    bool config = group.isConfiguration (entry.target);
    bool already = false;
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
        if (defaultUnchanged && ! already) return;
        step.beside = beside;
        step.act = already ? Step::nothing : Step::writeBeside;
    }
    else
    {
        step.beside = freeNameBeside (step.target, "yours");
        step.act = Step::asideThenWrite;
    }
}

Step planStep (const Group& group, const Group::Entry& entry, const Download& download, const Record& old, std::string& refusal)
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
    if (! kind.exists) { step.act = Step::write; return step; }
    if (! judgedShipped (step, group, entry, kind, old, refusal)) { keepUsers (step, group, entry, old); return step; }
    if (step.shippedBytes) { step.act = Step::write; return step; }
    // The download's copy, edited there (or cut short), never replaces a
    // pristine installed one: it goes beside it, and the installed stays.
    bool already = false;
    step.why = Step::keptForDownload;
    step.keptHash = step.seenHash;
    step.beside = besideWith (step.target, "download", *step.bytes, already);
    step.act = already ? Step::nothing : Step::writeBeside;
    return step;
}

// Why a folder that the plan changes cannot be changed, or a file it replaces is held open.
std::string firstBlocked (const Plan& plan)
{
    juce::File blocking;
    for (auto& g : plan.groups)
    {
        auto folder = g.record != juce::File() ? g.record.getParentDirectory() : g.folder;
        if (! canChange (folder, blocking)) return cannotChange (folder, blocking) + " Nothing was changed.";
    }
    for (auto& step : plan.steps)
    {
        if (step.act == Step::nothing) continue;
        auto folder = step.written().getParentDirectory();
        if (! canChange (folder, blocking)) return cannotChange (folder, blocking) + " Nothing was changed.";
        if (step.act != Step::writeBeside && heldOpenByAnother (step.target)) return inUse (step.target);
    }
    return {};
}

} // namespace

Plan planInstall (const CheckedDownload& checked)
{
    Plan plan;
    plan.groups = checked.groups;
    for (auto& g : plan.groups) plan.olds.push_back (g.recorded());
    for (size_t i = 0; i < plan.groups.size(); ++i)
        for (auto& entry : plan.groups[i].entries)
        {
            plan.steps.push_back (planStep (plan.groups[i], entry, checked.download, plan.olds[i], plan.refusal));
            if (! plan.refusal.empty()) return plan;
        }
    plan.refusal = firstBlocked (plan);
    return plan;
}

} // namespace knobcellar::install
