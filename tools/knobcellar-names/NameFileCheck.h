#pragma once

#include "NameFile.h"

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
    NameFileFacts facts;                 // the encoding, and where the text ends
    std::vector<NamedParameter> named;   // in order of parameter number
    std::vector<Warning> warnings;       // in order of line number
};

/** Reads a name file's bytes as the plug-in does, and checks what it finds. */
NameFileCheck checkNameFile (juce::InputStream& bytes);

/** "UTF-8", "Windows-1252" and so on. */
juce::String describe (NameFileEncoding encoding);

} // namespace knobcellar::names
