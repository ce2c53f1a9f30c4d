#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processors, parameters and editors need JUCE's message manager; this thread
// becomes the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
