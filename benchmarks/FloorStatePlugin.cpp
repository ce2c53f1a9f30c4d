// Framework floor as a plug-in: (c) the value-tree state with no parameters.
#include "FloorProcessors.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new knobcellar::bench::EmptyStateProcessor();
}
