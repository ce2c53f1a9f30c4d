#include "ParameterBank.h"

namespace knobcellar
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::StringArray& names)
{
    // Linear 0..1 in steps of 0.000001: values keep six decimals, and JUCE's
    // own text conversion shows exactly six.
    const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.000001f);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int number = 1; number <= numParameters; ++number)
    {
        const auto name = number <= names.size() ? names[number - 1] : defaultNameFor (number);

        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameterIdFor (number), 0 }, name, range, 0.0f,
            juce::AudioParameterFloatAttributes {}));
    }

    return layout;
}

} // namespace knobcellar
