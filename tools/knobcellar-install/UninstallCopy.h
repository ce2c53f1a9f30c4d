#pragma once

#include "Installer.h"
#include "Platform.h"

#include <functional>

// Windows cannot remove a program's file while it runs, and a program a
// user starts from Settings > Apps is the installed one. So the installed
// program's --uninstall copies it into the temporary folder and runs the
// uninstall from there, its output shown where this run's goes; the copy
// removes the installed program once that run has ended. What is left is
// the copy, which the next run removes. Elsewhere there is nothing to do.
namespace knobcellar::install
{

// When this run is the installed program's own --uninstall and a copy took
// it over: true, with the copy's outcome in `succeeded`. False when the run
// goes on here (another program, another system, or no copy could start).
bool uninstallThroughACopy (const Options& options, const Layout& layout, bool& succeeded);

// In a copy that the installed program's run started: true.
bool startedByTheInstalledProgram();

// In that copy, once everything else is done and said: lets the installed
// program's run end, waits until it has and the system has let go of
// PROGRAM, then calls FINISH (which removes it). FINISH can say nothing:
// the output went through that run.
void finishOnceTheInstalledProgramEnds (const juce::File& program, const std::function<void()>& finish);

// The copies earlier uninstalls left in the temporary folder, but this one.
void removeLeftoverCopies();

} // namespace knobcellar::install
