/*
 * Builds parameter banks from lists of names and checks what a host would see of them:
 * identifiers, names, ranges and the values kept after a change. The name list decides only what
 * parameters are called; identifiers come from the position alone. Tests count parameters from 1,
 * as the default names do, while identifiers count from 0, so parameter 1 is "param0" and
 * parameter 2048 is "param2047".
 */
#include "BankHolder.h"

#include <gtest/gtest.h>

namespace ParameterBankTest
{

using knobcellar::numParameters;
using knobcellar::test::BankHolder;

TEST (ParameterBank, DefaultNamesAndIdentifiersWithAnEmptyTable)
{
    BankHolder bank ({});
    ASSERT_EQ (bank.getParameters().size(), numParameters);

    for (int number = 1; number <= numParameters; ++number)
    {
        const auto& p = bank.parameter (number);
        ASSERT_EQ (p.getParameterID(), "param" + juce::String (number - 1));
        ASSERT_EQ (p.getName (1024), "Parameter " + juce::String (number));
        // JUCE's Audio Unit wrapper orders its list by version hint after ID, so a single
        // parameter with another hint would change places there.
        ASSERT_EQ (p.getVersionHint(), 0);
    }
}

TEST (ParameterBank, TableEntriesNameParametersInOrder)
{
    juce::StringArray names { "Alpha", "", "Alpha" };

    // Adds N4 to N2051 after the three names above, so the entry at place k is "N" plus k and
    // three entries are left over beyond the last parameter.
    for (int k = 4; k <= numParameters + 3; ++k)
        names.add ("N" + juce::String (k));

    {
        BankHolder bank (names);
        ASSERT_EQ (bank.getParameters().size(), numParameters);
        EXPECT_EQ (bank.parameter (1).name, "Alpha");
        EXPECT_EQ (bank.parameter (2).name, "") << "an empty entry is used as it is";
        EXPECT_EQ (bank.parameter (3).name, "Alpha") << "repeated names are kept";
        EXPECT_NE (bank.parameter (1).getParameterID(), bank.parameter (3).getParameterID());
        EXPECT_EQ (bank.parameter (numParameters).name, "N2048") << "entries past 2,048 are ignored";
    }
    {
        // Leaves the first ten entries, so N10 is the last name given and parameter 11 is the
        // first to fall back to its default.
        names.removeRange (10, names.size());
        BankHolder bank (names);
        EXPECT_EQ (bank.parameter (10).name, "N10");
        EXPECT_EQ (bank.parameter (11).name, "Parameter 11");
        EXPECT_EQ (bank.parameter (numParameters).name, "Parameter 2048");
    }
}

TEST (ParameterBank, EveryParameterHasTheSameRangeAndAttributes)
{
    BankHolder bank ({});

    for (auto* p : bank.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::AudioParameterFloat*> (p);
        const auto& range = parameter.getNormalisableRange();
        ASSERT_EQ (range.start, 0.0f);
        ASSERT_EQ (range.end, 1.0f);
        // This step is what rounds values to six decimals. With a range of 0 to 1 and no skew, the
        // plain value also equals the normalised one, which the next test relies on.
        ASSERT_EQ (range.interval, 0.000001f);
        ASSERT_EQ (range.skew, 1.0f);
        ASSERT_FALSE (range.symmetricSkew);
        ASSERT_EQ (p->getDefaultValue(), 0.0f);
        ASSERT_EQ (parameter.get(), 0.0f);
        ASSERT_EQ (parameter.getLabel(), "");
        ASSERT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter);
        ASSERT_TRUE (parameter.isAutomatable());
        ASSERT_FALSE (parameter.isMetaParameter());
        ASSERT_FALSE (parameter.isOrientationInverted());
        ASSERT_FALSE (parameter.isDiscrete());
    }
}

TEST (ParameterBank, ValuesAreClampedRoundedAndShownWithSixDecimals)
{
    BankHolder bank ({});
    auto& seven = bank.parameter (7);
    juce::AudioProcessorParameter& p = seven; // the interface a host wrapper uses

    // Values snap to the nearest step of 0.000001: 0.1234567 is 123456.7 steps, which rounds to
    // 123457 and is stored as 0.123457. Values outside 0 to 1 end at the nearer limit.
    struct { float set; float stored; const char* text; } cases[] {
        { 0.25f,      0.25f,     "0.250000" },
        { 0.5f,       0.5f,      "0.500000" },
        { 0.1234567f, 0.123457f, "0.123457" },
        { 1.5f,       1.0f,      "1.000000" },
        { -0.2f,      0.0f,      "0.000000" },
    };

    for (auto& c : cases)
    {
        p.setValueNotifyingHost (c.set);
        // The tolerance is a tenth of a step: it forgives float rounding but not a value that
        // landed on the neighbouring step.
        EXPECT_NEAR (seven.get(), c.stored, 1.0e-7f) << c.set;
        EXPECT_EQ (p.getValue(), seven.get()) << "normalised and plain values agree";
        EXPECT_EQ (p.getText (p.getValue(), 1024), c.text) << c.set;
    }

    EXPECT_EQ (p.getText (0.5f, 3), "0.5") << "cut to the host's maximum length";
    EXPECT_FLOAT_EQ (p.getValueForText ("0.75"), 0.75f);

    p.setValueNotifyingHost (p.getDefaultValue());
    EXPECT_EQ (seven.get(), 0.0f);
}

} // namespace ParameterBankTest
