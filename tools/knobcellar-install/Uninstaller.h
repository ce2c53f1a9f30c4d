#pragma once

#include "Installer.h"
#include "Platform.h"

namespace knobcellar::install
{

// Removes what an install put there. The user's files are moved out of the
// plug-in folders (copied and checked, across file systems) before any
// shipped file is removed; when they cannot be, nothing is removed.
void uninstall (const Options& options, const Layout& layout);

} // namespace knobcellar::install
