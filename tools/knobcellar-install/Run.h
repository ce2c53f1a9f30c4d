#pragma once

#include "Records.h"

#include <juce_core/juce_core.h>

#include <string>

// What an install and an uninstall share: how a run stops, speaks and counts
// its changes, and where the records are.
namespace knobcellar::install
{

struct Failure { std::string message; };
[[noreturn]] void stop (const std::string& message);

// A line on standard output (a pipe that closed does not stop the run).
void say (const std::string& line);
std::string text (const juce::File& f);

// Called after each change on disk. Test-only:
// KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=N ends the process at once right after
// its Nth change, so that tests can stop it at every step.
void changed();

extern const char* const recordName;     // beside a bundle, in the ReaScript folder
// The record of the programs this installer wrote into the bin folder.
juce::File programsRecordIn (const struct Layout& layout);
Record readRecord (const juce::File& file);

// Removes what a killed run left beside FILE (.NAME.knobcellar-new).
void removeLeftBeside (const juce::File& file);

// Why DIR (a folder this run must change, or what stands in its way) cannot
// be changed, and what to do, as a sentence ending in "."; FOLDER is the
// one the run needs.
std::string cannotChange (const juce::File& folder, const juce::File& dir);

// Earlier installers' leftovers: a staging folder of an interrupted run (its
// bundle is put back when none is installed), and the lock folder, whose
// files are that installer's own scratch files.
void tidyEarlierInstallers (const struct Layout& layout);

} // namespace knobcellar::install
