#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What an Audio Unit host sees of a processor, as JUCE's Audio Unit client
// presents it with this plug-in's settings. The Audio Unit cannot be built on
// Linux; this states the expectations so they can be checked against the real
// parameter bank here.
namespace knobcellar::test::au
{

/** AU parameter ID: the identifier's juce::String::hashCode as unsigned 32-bit,
    with bit 31 cleared (Studio One compatible IDs). */
inline juce::uint32 parameterIdFor (const juce::String& identifier)
{
    return (juce::uint32) identifier.hashCode() & 0x7fffffffu;
}

/** The global-scope parameter list: IDs in ascending order, then stably sorted
    by the identifiers' version hints. */
inline std::vector<juce::uint32> parameterList (juce::AudioProcessor& processor)
{
    std::vector<std::pair<juce::uint32, int>> pairs;

    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            pairs.emplace_back (parameterIdFor (withId->getParameterID()), withId->getVersionHint());

    std::sort (pairs.begin(), pairs.end());
    std::stable_sort (pairs.begin(), pairs.end(), [] (auto& a, auto& b) { return a.second < b.second; });

    std::vector<juce::uint32> ids;

    for (auto& pair : pairs)
        ids.push_back (pair.first);

    return ids;
}

/** kAudioUnitProperty_ParameterInfo, as named facts rather than flag bits. */
struct ParameterInfo
{
    juce::String name;
    bool genericUnit = true;
    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.0f;
    bool readable = true, writable = true, hasNameString = true, valuesHaveStrings = true;
    bool highResolution = true;
    bool canRamp = false;
    bool nonRealTime = false;
};

/** The information for `id` in the global scope; nothing for an unknown ID. */
inline std::optional<ParameterInfo> parameterInfo (juce::AudioProcessor& processor, juce::uint32 id)
{
    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);

        if (withId == nullptr || parameterIdFor (withId->getParameterID()) != id)
            continue;

        ParameterInfo info;
        info.name = p->getName (1024);
        info.defaultValue = p->getDefaultValue();
        info.highResolution = ! JUCE_FORCE_LEGACY_PARAMETER_AUTOMATION_TYPE;
        info.canRamp = ! p->isDiscrete() && ! p->isBoolean();
        info.nonRealTime = ! p->isAutomatable() || info.name.isEmpty();
        return info;
    }

    return std::nullopt;
}

/** kAudioUnitProperty_FactoryPresets: one per program, an empty name shown as "Untitled". */
inline juce::StringArray factoryPresets (juce::AudioProcessor& processor)
{
    juce::StringArray names;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto name = processor.getProgramName (i);
        names.add (name.isEmpty() ? "Untitled" : name);
    }

    return names;
}

/** kAudioUnitProperty_ElementCount of the input or output scope: one element per bus. */
inline int elementCount (juce::AudioProcessor& processor, bool isInput)
{
    return processor.getBusCount (isInput);
}

} // namespace knobcellar::test::au
