#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar::test
{

/** Makes sure windows can be put on a display: when DISPLAY is not set, starts
    a private Xvfb server for this process (stopped when the process ends) and
    points DISPLAY at it. Call it before JUCE starts, since JUCE connects to the
    display once. Returns false, with the reason, when that fails. */
bool ensureDisplay (juce::String& reason);

/** Whether a display that could not be had fails a test rather than skipping
    it: in CI (CI=true) on a build with X11, since CI installs Xvfb. */
bool displayIsRequired();

/** Gives the keyboard focus to a mapped top-level window, as a window manager
    would when the user clicks it (Xvfb runs without one). */
bool focusWindow (unsigned long window);

} // namespace knobcellar::test
