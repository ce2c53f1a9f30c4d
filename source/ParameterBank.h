#pragma once

#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace knobcellar
{

/** The 2,048 parameters in order of parameter number. Parameter number k takes
    names[k - 1] when the table has that entry (even an empty one), otherwise
    its default name. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::StringArray& names);

} // namespace knobcellar
