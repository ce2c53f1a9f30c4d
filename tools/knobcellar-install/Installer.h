#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace knobcellar::install
{

struct Options
{
    juce::File from;          // the unpacked download (or build): holds manifest.sha256
    juce::File program;       // this program's own file
    bool uninstall = false;
    int lockWaitSeconds = 120;
};

// Installs (or upgrades) from options.from, or uninstalls. Prints what it did
// on standard output; returns false after printing an error on standard error.
bool runInstaller (const Options& options);

// Writes TOP/manifest.sha256 (--write-manifest TOP); false after printing an error.
bool writeManifestOf (const juce::File& top);

} // namespace knobcellar::install
