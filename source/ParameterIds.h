#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar
{

/** How many parameters the bank holds. */
inline constexpr int numParameters = 2048;

/** "param" followed by number - 1: param0 for parameter number 1. */
inline juce::String parameterIdFor (int parameterNumber)
{
    return "param" + juce::String (parameterNumber - 1);
}

/** "Parameter " followed by the number: Parameter 1 for parameter number 1. */
inline juce::String defaultNameFor (int parameterNumber)
{
    return "Parameter " + juce::String (parameterNumber);
}

} // namespace knobcellar
