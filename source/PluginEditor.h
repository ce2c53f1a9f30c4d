#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KnobcellarAudioProcessor;

/** The plug-in window: a title and a read-only help text, nothing else. It shows
    no parameter and reads nothing from the processor. */
class KnobcellarAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit KnobcellarAudioProcessorEditor (KnobcellarAudioProcessor& owner);
    ~KnobcellarAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct KnobcellarEditorInspector; // lets tests reach the two children

    juce::Label titleLabel;
    juce::TextEditor helpBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobcellarAudioProcessorEditor)
};
