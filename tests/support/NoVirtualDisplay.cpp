// VirtualDisplay.h for a build without X11: there is no private display to
// start, so the tests that need one skip with this reason.
#include "VirtualDisplay.h"

namespace knobcellar::test
{

bool ensureDisplay (juce::String& reason)
{
    reason = "no display: this build found no X11 when it was configured, and a private Xvfb display needs it";
    return false;
}

bool focusWindow (unsigned long) { return false; }

} // namespace knobcellar::test
