#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace knobcellar
{

/** How many parameters the bank holds. */
inline constexpr int numParameters = 2048;

/** "param" followed by number - 1: param0 for parameter number 1. */
juce::String parameterIdFor (int parameterNumber);

/** "Parameter " followed by the number: Parameter 1 for parameter number 1. */
juce::String defaultNameFor (int parameterNumber);

/** The 2,048 parameters in order of parameter number. Parameter number k takes
    names[k - 1] when the table has that entry (even an empty one), otherwise
    its default name. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::StringArray& names);

} // namespace knobcellar
