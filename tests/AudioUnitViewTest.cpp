#include "AudioUnitView.h"
#include "BankHolder.h"

#include <gtest/gtest.h>

#include <set>

namespace au = knobcellar::test::au;
using knobcellar::numParameters;
using knobcellar::test::BankHolder;

namespace
{

juce::uint32 idOfNumber (int parameterNumber)
{
    return au::parameterIdFor ("param" + juce::String (parameterNumber - 1));
}

} // namespace

TEST (AudioUnitView, ParameterIdsAreDistinctWithBit31Clear)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const auto list = au::parameterList (*processor);

    ASSERT_EQ (list.size(), (size_t) numParameters);
    EXPECT_EQ (std::set<juce::uint32> (list.begin(), list.end()).size(), (size_t) numParameters);

    for (auto id : list)
        ASSERT_LT (id, 0x80000000u);
}

TEST (AudioUnitView, ParameterListRunsInHashOrderNotNumberOrder)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const auto list = au::parameterList (*processor);
    ASSERT_EQ (list.size(), (size_t) numParameters);

    // param0-9, then param100-999, then param10-99, then param1000-2047.
    std::vector<juce::uint32> expected;
    for (auto [first, last] : { std::pair { 1, 10 }, { 101, 1000 }, { 11, 100 }, { 1001, 2048 } })
        for (int number = first; number <= last; ++number)
            expected.push_back (idOfNumber (number));

    EXPECT_EQ (list, expected);
    EXPECT_EQ (list[0], idOfNumber (1));
    EXPECT_EQ (list[10], idOfNumber (101)) << "place 10 holds param100";
    EXPECT_EQ (list[910], idOfNumber (11)) << "place 910 holds param10";
    EXPECT_EQ (list[1000], idOfNumber (1001)) << "place 1000 holds param1000";
    EXPECT_EQ (list.back(), idOfNumber (2048));
}

TEST (AudioUnitView, ParameterInfoMarksOnlyEmptyNamesNonRealTime)
{
    BankHolder bank ({ "Named", "", "   " });

    for (int number = 1; number <= numParameters; ++number)
    {
        const auto info = au::parameterInfo (bank, idOfNumber (number));
        ASSERT_TRUE (info.has_value()) << number;
        ASSERT_TRUE (info->genericUnit);
        ASSERT_EQ (info->minValue, 0.0f);
        ASSERT_EQ (info->maxValue, 1.0f);
        ASSERT_EQ (info->defaultValue, 0.0f);
        ASSERT_TRUE (info->readable && info->writable && info->hasNameString && info->valuesHaveStrings);
        ASSERT_TRUE (info->highResolution);
        ASSERT_TRUE (info->canRamp);
        ASSERT_EQ (info->nonRealTime, number == 2) << number;
    }

    EXPECT_EQ (au::parameterInfo (bank, idOfNumber (1))->name, "Named");
    EXPECT_EQ (au::parameterInfo (bank, idOfNumber (3))->name, "   ") << "the bank takes names as given";
    EXPECT_FALSE (au::parameterInfo (bank, au::parameterIdFor ("param2048")).has_value());
    EXPECT_FALSE (au::parameterInfo (bank, 0).has_value());
}

TEST (AudioUnitView, OneFactoryPresetAndNoElements)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    EXPECT_EQ (au::factoryPresets (*processor), juce::StringArray { "Untitled" });
    EXPECT_EQ (au::elementCount (*processor, true), 0);
    EXPECT_EQ (au::elementCount (*processor, false), 0);
}
