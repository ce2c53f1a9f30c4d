#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace knobcellar::names
{

/** Which name file the plug-in in a bundle reads. */
struct BundleNameFile
{
    juce::String kind;      // "VST3 for Linux" and so on
    juce::File image;       // the plug-in's executable image inside the bundle
    juce::File nameFile;    // the file it reads (it may not exist)
    juce::File unreadCopy;  // a name file in the bundle that it does not read, if any
};

/** Finds the plug-in's image in a .vst3 or .component bundle and applies the
    plug-in's own search to it. Nothing when the bundle holds no Knobcellar image. */
std::optional<BundleNameFile> findBundleNameFile (const juce::File& bundle);

} // namespace knobcellar::names
