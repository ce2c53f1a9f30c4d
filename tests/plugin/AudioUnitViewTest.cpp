/*
 * Checks the parameter view that au::parameterList and au::parameterInfo give of a processor.
 * Identifiers come from strings such as "param0", so the tests turn a parameter number into its
 * string and identifier first and then compare the list or ask for the details. The plugin's own
 * processor serves where only identifiers matter; a BankHolder with chosen names serves where
 * names decide the result.
 */
#include "AudioUnitView.h"
#include "BankHolder.h"

#include <gtest/gtest.h>

#include <set>

namespace AudioUnitViewTest
{

namespace au = knobcellar::test::au;
using knobcellar::numParameters;
using knobcellar::test::BankHolder;

namespace
{

// Numbers count from 1 but the strings count from 0: number 1 gives the identifier of "param0",
// number 2048 that of "param2047".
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
    // The set drops duplicates, so two parameters sharing an identifier would make it smaller than
    // the list.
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
    // Both ends are included and are numbers, not string suffixes. The runs hold 10, 900, 90 and
    // 1048 entries, so they start at places 0, 10, 910 and 1000.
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

TEST (AudioUnitView, ParametersAreContinuousGenericFromZeroToOneAndOnlyEmptyNamesAreNonRealTime)
{
    BankHolder bank ({ "Named", "", "   " });

    for (int number = 1; number <= numParameters; ++number)
    {
        const auto info = au::parameterInfo (bank, idOfNumber (number));
        ASSERT_TRUE (info.has_value()) << number;
        ASSERT_EQ (info->unit, au::Unit::generic) << number;
        ASSERT_EQ (info->maxValue, 1.0f) << number;
        ASSERT_EQ (info->defaultValue, 0.0f) << number;
        ASSERT_TRUE (info->writable && info->canRamp) << number;
        ASSERT_FALSE (info->globalMeta || info->inClump) << number;
        // Number 2 has the empty name. Number 3, made of spaces, and the numbers past the three
        // given names must stay automatable.
        ASSERT_EQ (info->nonRealTime, number == 2) << number << ": hosts automate all but unnamed parameters";
    }

    EXPECT_EQ (au::parameterInfo (bank, idOfNumber (1))->name, "Named");
    EXPECT_EQ (au::parameterInfo (bank, idOfNumber (3))->name, "   ") << "the bank takes names as given";
}

TEST (AudioUnitView, UnknownParameterIdsAreRefused)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    // The strings lie just outside the range or differ in case only; 2048 is a parameter number,
    // which must not pass for an identifier.
    for (juce::uint32 id : { au::parameterIdFor ("param2048"), au::parameterIdFor ("param-1"),
                             au::parameterIdFor ("Param0"), 0u, 2048u, 0x7fffffffu })
        EXPECT_FALSE (au::parameterInfo (*processor, id).has_value()) << id;
}

} // namespace AudioUnitViewTest
