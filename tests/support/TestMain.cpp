#if KNOBCELLAR_TEST_DISPLAY
 #include "VirtualDisplay.h"
#endif

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
   #if KNOBCELLAR_TEST_DISPLAY
    // JUCE connects to the display when it starts, so a private one (when
    // DISPLAY is not set) must be up first. Tests that need it say so if it failed.
    juce::String reason;
    knobcellar::test::ensureDisplay (reason);
   #endif

    // Processors, parameters and editors need JUCE's message manager; this
    // thread becomes the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
