#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar::names
{

/** What replacing a bundle's name file did. */
struct NameFileReplacement
{
    bool replaced = false;
    juce::File kept;        // the earlier file's copy; none when there was no file
    juce::String failure;   // why nothing was replaced
};

/** Writes `text` (as UTF-8) as `nameFile`. An existing file is first copied
    beside it, under a name that no file has (KnobcellarConfig-before-import.csv,
    then -2, -3 ...), and is replaced only while it still holds the bytes that
    copy holds; the new file takes its place in one rename. */
NameFileReplacement replaceNameFile (const juce::File& nameFile, const juce::String& text);

} // namespace knobcellar::names
