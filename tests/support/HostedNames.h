#pragma once

#include "NameFileReference.h"
#include "Vst3Bundle.h"

#include <cstdio>
#include <string>

namespace knobcellar::test
{

inline constexpr int bankSize = 2048;

/** The names a hosted instance shows for its 2,048 parameters (the wrapper's
    bypass parameter, last, left out). */
inline juce::StringArray hostedParameterNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    const auto& parameters = instance.getParameters();

    for (int i = 0; i < juce::jmin (bankSize, parameters.size()); ++i)
        names.add (parameters.getUnchecked (i)->getName (1024));

    return names;
}

/** The 2,048 names a bank takes from `table`: entry k, else "Parameter k". */
inline juce::StringArray bankNamesFor (const juce::StringArray& table)
{
    juce::StringArray names;

    for (int number = 1; number <= bankSize; ++number)
        names.add (number <= table.size() ? table[number - 1] : "Parameter " + juce::String (number));

    return names;
}

/** The name table that the record rules give for `bytes`. */
inline juce::StringArray tableFor (const std::string& bytes)
{
    return referenceNameTable (bytes.data(), bytes.size(), bankSize);
}

/** Where two lists of names first differ, for a readable failure. */
inline std::string firstDifference (const juce::StringArray& got, const juce::StringArray& expected)
{
    for (int i = 0; i < juce::jmax (got.size(), expected.size()); ++i)
        if (i >= got.size() || i >= expected.size() || got[i] != expected[i])
            return "parameter " + std::to_string (i + 1) + ": got \"" + got[i].toStdString()
                   + "\", expected \"" + expected[i].toStdString() + "\"";

    return "none";
}

/** The process's resident memory in bytes: now, and its peak (VmHWM). */
inline juce::int64 residentBytes (const char* field = "VmRSS:")
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf (field, false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getLargeIntValue() * 1024;
}

inline juce::int64 peakResidentBytes() { return residentBytes ("VmHWM:"); }

/** Starts a new peak-memory measurement (Linux: writing 5 to clear_refs). */
inline void resetPeakResidentBytes()
{
    if (auto* f = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", f);
        std::fclose (f);
    }
}

} // namespace knobcellar::test
