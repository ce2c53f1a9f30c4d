#pragma once

namespace knobcellar
{

/** The text of the plug-in window: five blocks separated by one empty line,
    each paragraph a single line that the window wraps. Plain ASCII. */
inline constexpr const char* helpText =
    "The VST that does nothing... so your scripts can do more.\n"
    "\n"
    "Knobcellar provides 2,048 named parameters that REAPER scripts and extensions can read and write "
    "without sharing the same gmem space. It was first made for Dialwarden, it can also serve other "
    "scripts, and it works well with ReaLearn.\n"
    "\n"
    "RECOMMENDED SETUP\n"
    "Place Knobcellar first in REAPER's \"Monitoring FX\" chain, not on the \"Master track\". Monitoring FX "
    "stay reachable across projects. Dialwarden may automate this placement in a future update.\n"
    "\n"
    "CUSTOM PARAMETER NAMES\n"
    "To name the parameters, edit \"KnobcellarConfig.csv\" (tab- or comma-separated ID and name). On Windows "
    "the file lies beside the VST3 plug-in's own executable in \"Contents/x86_64-win\"; on macOS it is inside "
    "the bundle under \"Contents/Resources\". Reload the plug-in after editing the file.\n"
    "\n"
    "View and control the parameters in REAPER's generic FX interface: click the \"UI\" button.";

} // namespace knobcellar
