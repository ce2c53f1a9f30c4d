// Framework floor as a plug-in: (e) 2,048 parameters added with addParameter.
#include "FloorProcessors.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new knobcellar::bench::BareBankProcessor();
}
