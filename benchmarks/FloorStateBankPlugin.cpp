// Framework floor as a plug-in: (d) 2,048 default-named parameters in a value-tree state.
#include "FloorProcessors.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new knobcellar::bench::StateBankProcessor();
}
