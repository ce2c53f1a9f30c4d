// Writes, for every parameter of the plug-in's real bank, where each host
// format lists it, so that the ReaScript module's tests check its index
// mapping against the plug-in's own identifiers rather than a copy of them.
//
// Output: a header line, then one tab-separated line per parameter number:
//   number  identifier  vst3_index  au_index  au_id
// vst3_index is the processor's own order (JUCE's VST3 wrapper lists the
// parameters so and appends its Bypass). au_index is the place in the list
// that JUCE's Audio Unit wrapper builds: parameters sorted by AU parameter ID,
// then stably by version hint.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

namespace
{

struct Listed
{
    int number;
    juce::String identifier;
    std::uint32_t auId;
    int versionHint;
};

// The identifier text hashed as JUCE's Audio Unit wrapper does, with the
// Studio One compatible setting that clears bit 31.
std::uint32_t audioUnitIdFor (const juce::String& identifier)
{
    return static_cast<std::uint32_t> (identifier.hashCode()) & 0x7fffffffu;
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    std::vector<Listed> bank;
    const auto& parameters = processor->getParameters();

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]);

        if (withId == nullptr)
        {
            std::cerr << "parameter " << index << " has no identifier\n";
            return 1;
        }

        bank.push_back ({ index + 1, withId->getParameterID(), audioUnitIdFor (withId->getParameterID()),
                          withId->getVersionHint() });
    }

    auto auOrder = bank;
    std::sort (auOrder.begin(), auOrder.end(), [] (const auto& a, const auto& b) { return a.auId < b.auId; });
    std::stable_sort (auOrder.begin(), auOrder.end(), [] (const auto& a, const auto& b) { return a.versionHint < b.versionHint; });

    std::map<int, int> auIndexOfNumber;

    for (size_t place = 0; place < auOrder.size(); ++place)
    {
        if (place > 0 && auOrder[place].auId == auOrder[place - 1].auId)
        {
            std::cerr << auOrder[place].identifier << " and " << auOrder[place - 1].identifier
                      << " share the Audio Unit parameter ID " << auOrder[place].auId << "\n";
            return 1;
        }

        auIndexOfNumber[auOrder[place].number] = static_cast<int> (place);
    }

    juce::String table ("number\tidentifier\tvst3_index\tau_index\tau_id\n");

    for (const auto& p : bank)
        table << p.number << '\t' << p.identifier << '\t' << (p.number - 1) << '\t'
              << auIndexOfNumber[p.number] << '\t' << juce::String (static_cast<juce::int64> (p.auId)) << '\n';

    if (argc < 2)
    {
        std::cout << table;
        return 0;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    return output.replaceWithText (table, false, false, "\n") ? 0 : 1;
}
