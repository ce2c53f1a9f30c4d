/*
 * Gives tests a real AudioProcessor built from a list of names, with no audio work, editor or
 * saved state. The constructor turns the names into a parameter layout and hands it to the value
 * tree state, which adds the parameters to this processor; parameter() then finds them in the
 * processor's own list.
 */
#pragma once

#include "ParameterBank.h"

namespace knobcellar::test
{

/** The parameters a layout holds, owned by a processor as in the plug-in. */
struct BankHolder : juce::AudioProcessor
{
    explicit BankHolder (const juce::StringArray& names)
        : state (*this, nullptr, "PARAMETERS", knobcellar::createParameterLayout (names)) {}

    juce::AudioParameterFloat& parameter (int number) const
    {
        // Numbers count from 1 and the list from 0, so parameter 1 is entry 0. The number must lie
        // within the list and name a float parameter, since the cast's result is dereferenced at
        // once.
        return *dynamic_cast<juce::AudioParameterFloat*> (getParameters()[number - 1]);
    }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Built after the AudioProcessor base, which must already exist to receive the parameters, and
    // destroyed before it.
    juce::AudioProcessorValueTreeState state;
};

} // namespace knobcellar::test
