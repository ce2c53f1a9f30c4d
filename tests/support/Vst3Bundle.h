#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace knobcellar::test
{

/** The Knobcellar.vst3 that the build made (KNOBCELLAR_VST3 overrides it). */
inline juce::File builtVst3Bundle()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_VST3", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (KNOBCELLAR_VST3_BUNDLE));
}

/** The plug-in's executable inside a VST3 bundle: the DLL in Contents/x86_64-win
    on Windows (where the installer also puts the name file), the shared object
    in Contents/x86_64-linux on Linux. */
inline juce::File vst3Executable (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return bundle.getChildFile ("Contents/x86_64-win/Knobcellar.vst3");
   #else
    return bundle.getChildFile ("Contents/x86_64-linux/Knobcellar.so");
   #endif
}

/** A copy of the built bundle in a temporary folder, so that each test can lay
    out its own name files. The host loads every copy as a module of its own. */
struct Vst3BundleCopy
{
    Vst3BundleCopy()
    {
        folder.createDirectory();
        builtVst3Bundle().copyDirectoryTo (bundle);
    }

    ~Vst3BundleCopy() { folder.deleteRecursively (false); }

    juce::File resourcesNameFile() const { return bundle.getChildFile ("Contents/Resources/KnobcellarConfig.csv"); }
    juce::File nameFileBesideExecutable() const { return vst3Executable (bundle).getSiblingFile ("KnobcellarConfig.csv"); }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512) const
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());

        if (descriptions.isEmpty())
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
        jassert (instance != nullptr || error.isNotEmpty());
        return instance;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("knobcellar-host-" + juce::Uuid().toString());
    juce::File bundle = folder.getChildFile ("Knobcellar.vst3");
};

} // namespace knobcellar::test
