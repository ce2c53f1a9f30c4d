#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  The framework floors the plug-in is measured against: processors that do
    exactly what KnobcellarAudioProcessor does, minus the work of our own code.
    They are built both into the in-process benchmark and as plug-ins of their
    own (FloorStatePlugin.cpp, FloorStateBankPlugin.cpp, FloorBankPlugin.cpp). */

namespace knobcellar::bench
{

inline constexpr int floorBankSize = 2048;

/** No buses, no audio work, one unnamed program, no state, no editor. */
class FloorProcessor : public juce::AudioProcessor
{
public:
    FloorProcessor() : juce::AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "Knobcellar Floor"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Parameter number k as the plug-in makes it, with its default name. */
inline std::unique_ptr<juce::AudioParameterFloat> makeDefaultParameter (int number)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "param" + juce::String (number - 1), 0 },
        "Parameter " + juce::String (number),
        juce::NormalisableRange<float> (0.0f, 1.0f, 0.000001f), 0.0f,
        juce::AudioParameterFloatAttributes {});
}

/** (c) The value-tree state alone: what it costs with nothing in it. */
class EmptyStateProcessor final : public FloorProcessor
{
private:
    juce::AudioProcessorValueTreeState parameters { *this, nullptr, "PARAMETERS", {} };
};

/** (d) The framework's bank: 2,048 default-named parameters handed to a
    value-tree state, with no name-file work. */
class StateBankProcessor final : public FloorProcessor
{
private:
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        for (int number = 1; number <= floorBankSize; ++number)
            layout.add (makeDefaultParameter (number));

        return layout;
    }

    juce::AudioProcessorValueTreeState parameters { *this, nullptr, "PARAMETERS", makeLayout() };
};

/** (e) A bare bank: the same 2,048 parameters added with addParameter, no
    value-tree state. */
class BareBankProcessor final : public FloorProcessor
{
public:
    BareBankProcessor()
    {
        for (int number = 1; number <= floorBankSize; ++number)
            addParameter (makeDefaultParameter (number).release());
    }
};

} // namespace knobcellar::bench
