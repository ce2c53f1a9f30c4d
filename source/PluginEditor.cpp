#include "PluginEditor.h"

#include "HelpText.h"
#include "PluginProcessor.h"

KnobcellarAudioProcessorEditor::KnobcellarAudioProcessorEditor (KnobcellarAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS // the height-and-style Font constructor picks the metrics we want

    titleLabel.setText ("Knobcellar 1.0 - Shared Parameter Storage", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (21.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (titleLabel);

    // Font and colour first: the box gives inserted text the ones current then.
    helpBox.setMultiLine (true, true);
    helpBox.setReadOnly (true);
    helpBox.setScrollbarsShown (true);
    helpBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    helpBox.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    helpBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::lightgrey);
    helpBox.setFont (juce::Font (15.0f, juce::Font::plain));
    helpBox.setText (knobcellar::helpText, false);
    addAndMakeVisible (helpBox);

    JUCE_END_IGNORE_DEPRECATION_WARNINGS

    // Last, so that the resized() it causes places both children.
    setSize (640, 425);
}

KnobcellarAudioProcessorEditor::~KnobcellarAudioProcessorEditor() = default;

void KnobcellarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void KnobcellarAudioProcessorEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    titleLabel.setBounds (16, 12, width - 32, 32);
    helpBox.setBounds (16, 56, width - 32, height - 72);
}
