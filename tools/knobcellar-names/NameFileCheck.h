#pragma once

#include "NameFileBytes.h"

#include <vector>

namespace knobcellar::names
{

/** A parameter that the name file names. */
struct NamedParameter
{
    int number = 0;       // parameter number, 1 to 2048
    int lineNumber = 0;   // the line of the record that names it
    juce::String name;
};

/** Something in the file that likely does not do what its writer meant. */
struct Warning
{
    int lineNumber = 0;
    juce::String text;
};

/** What the plug-in makes of one name file, and what looks wrong in it. */
struct NameFileCheck
{
    NameFileBytes bytes;
    std::vector<NamedParameter> named;   // in order of parameter number
    std::vector<Warning> warnings;       // in order of line number
};

/** Checks a name file, given its bytes and the name table the plug-in's
    reader builds from them. */
NameFileCheck checkNameFile (const juce::MemoryBlock& bytes, const juce::StringArray& nameTable);

} // namespace knobcellar::names
