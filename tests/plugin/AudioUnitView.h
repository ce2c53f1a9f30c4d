#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What an Audio Unit host sees of a processor: the parts of JUCE 8's Audio
// Unit client (juce_audio_plugin_client_AU_1.mm, GetParameterList and
// GetParameterInfo) that depend on the processor, with this plug-in's build
// settings (hashed IDs, Studio One compatible). The Audio Unit cannot be built
// on Linux; this lets its expectations be checked against the real bank here.
// Flags the client sets for every parameter whatever the processor does
// (readable, high resolution, ...) are left out: there is nothing to check.
namespace knobcellar::test::au
{

/** The identifier the client hashes: the parameter's ID, or its index for a
    parameter without one (as LegacyAudioParameter::getParamID does). */
inline juce::String identifierOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

/** AU parameter ID: the identifier's juce::String::hashCode as unsigned 32-bit,
    with bit 31 cleared (Studio One compatible IDs). */
inline juce::uint32 parameterIdFor (const juce::String& identifier)
{
    return (juce::uint32) identifier.hashCode() & 0x7fffffffu;
}

/** The global-scope parameter list: IDs in ascending order, then stably sorted
    by the parameters' version hints. */
inline std::vector<juce::uint32> parameterList (juce::AudioProcessor& processor)
{
    std::vector<std::pair<juce::uint32, int>> pairs;

    for (auto* p : processor.getParameters())
        pairs.emplace_back (parameterIdFor (identifierOf (*p)), p->getVersionHint());

    std::sort (pairs.begin(), pairs.end(), [] (auto& a, auto& b) { return a.first < b.first; });
    std::stable_sort (pairs.begin(), pairs.end(), [] (auto& a, auto& b) { return a.second < b.second; });

    std::vector<juce::uint32> ids;

    for (auto& pair : pairs)
        ids.push_back (pair.first);

    return ids;
}

enum class Unit { generic, indexed, boolean, linearGain };

/** The parts of kAudioUnitProperty_ParameterInfo that follow from the processor. */
struct ParameterInfo
{
    juce::String name;
    Unit unit = Unit::generic;
    float maxValue = 1.0f, defaultValue = 0.0f;  // the minimum is always 0
    bool writable = true;    // false for a meter
    bool canRamp = false;    // continuous parameters
    bool nonRealTime = false;
    bool globalMeta = false;
    bool inClump = false;    // the parameter sits in a group
};

/** The information for `id` in the global scope; nothing for an unknown ID. */
inline std::optional<ParameterInfo> parameterInfo (juce::AudioProcessor& processor, juce::uint32 id)
{
    for (auto* p : processor.getParameters())
    {
        if (parameterIdFor (identifierOf (*p)) != id)
            continue;

        const auto discrete = p->isDiscrete();
        const auto isMeter = (((unsigned int) p->getCategory() & 0xffff0000) >> 16) == 2;

        ParameterInfo info;
        info.name = p->getName (1024);
        info.unit = isMeter ? Unit::linearGain
                  : discrete ? (p->isBoolean() ? Unit::boolean : Unit::indexed)
                             : Unit::generic;
        info.maxValue = discrete ? (float) (p->getNumSteps() - 1) : 1.0f;
        info.defaultValue = p->getDefaultValue() * info.maxValue;
        info.writable = ! isMeter;
        info.canRamp = ! discrete;
        info.nonRealTime = info.name.isEmpty() || ! p->isAutomatable();
        info.globalMeta = p->isMetaParameter();
        info.inClump = ! processor.getParameterTree().getGroupsForParameter (p).isEmpty();
        return info;
    }

    return std::nullopt;
}

} // namespace knobcellar::test::au
