#pragma once

#include "Download.h"
#include "FileOps.h"
#include "Installer.h"
#include "Platform.h"
#include "Records.h"
#include "Sha256.h"

#include <string>
#include <vector>

// An install runs in four stages, each handing the next a value: verify
// (CheckedDownload), plan (Plan), act (Acted), report (messages from these
// values alone). Nothing is changed before the plan is whole.
namespace knobcellar::install
{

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
    Record recorded() const;
};

// Verify: the download read and checked against its manifest, and what of it
// this system installs, or why nothing may be installed from it.
struct CheckedDownload
{
    Download download;
    DownloadFault fault;
    bool listsNoBundle = false;          // nothing in the manifest for this system's hosts
    bool scriptsWithoutReaper = false;   // ReaScript files shipped, but no REAPER folder here
    bool earlierScriptsFolder = false;   // an earlier install's ReaScript folder, which stays as it was
    std::vector<Group> groups;

    bool refused() const { return fault.kind != DownloadFault::none || listsNoBundle; }
};

CheckedDownload verifyDownload (const Options& options, const Layout& layout);

// What the plan decided for one shipped file.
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

    juce::File written() const { return act == writeBeside ? beside : target; }
};

// Plan: every shipped file judged and every folder that a step changes
// checked, or the reason (a file that cannot be read, a folder that cannot
// be changed) why nothing is changed.
struct Plan
{
    Plan() = default;
    Plan (Plan&&) = default;
    Plan (const Plan&) = delete;   // steps point at their groups

    std::vector<Group> groups;
    std::vector<Record> olds;          // per group: what the installed version recorded
    std::vector<Step> steps;
    std::string refusal;
};

Plan planInstall (const CheckedDownload& checked);

// A name beside TARGET for the download's BYTES (NAME.SUFFIX, NAME.SUFFIX-2, ...);
// ALREADY_THERE when an earlier run put these very bytes there.
juce::File besideWith (const juce::File& target, const std::string& suffix, const juce::MemoryBlock& bytes, bool& alreadyThere);
std::string hashOfInstalled (const juce::File& file, juce::int64 size, bool& readable);

// Act: what each step did, and what the tidying after them did.
struct StepOutcome
{
    enum State { notReached, done, failed } state = notReached;
    Step step;             // as acted: a file found changed at the moment of change is kept, unlike the plan said
    std::string error;
};

// A file the installed version shipped and this one does not, or a record.
struct Tidied
{
    enum What { leftUnproven, couldNotRemove, keptChanged, recordNotWritten } what;
    juce::File file;
    std::string error;
};

struct Acted
{
    std::vector<StepOutcome> steps;    // one per plan step, in its order
    std::string failure;               // why the steps stopped; empty when all ran
    bool undone = false;               // they stopped before the first rename, and all was put back
    std::vector<Tidied> tidied;
    bool recordsWritten = true;
    std::vector<std::string> signProblems;   // per group (macOS); the first stops the rest
    std::string uninstallEntryError;         // Windows
};

Acted actOn (const Plan& plan, const CheckedDownload& checked, const Layout& layout);

// Report: said from the values above alone. Each stops the run (with its
// error) where the run did not succeed.
void reportVerified (const CheckedDownload& checked, const Options& options, const Layout& layout);
void reportPlan (const Plan& plan);
void reportInstall (const Plan& plan, const Acted& acted, const CheckedDownload& checked, const Options& options, const Layout& layout);

} // namespace knobcellar::install
