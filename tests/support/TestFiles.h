#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace knobcellar::test
{

/** A fresh folder under the system's temporary directory, removed with its
    contents when the object goes. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("knobcellar-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively (false); }

    juce::File operator/ (const char* relativePath) const { return folder.getChildFile (relativePath); }

    juce::File folder;
};

/** Writes `bytes` to `file` exactly (creating its folders), and returns it. */
inline juce::File writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

/** `s` written `times` times over. */
inline std::string repeat (const std::string& s, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += s;

    return result;
}

/** Makes a symbolic link at `link` that points to `target`. */
inline bool makeLink (const juce::File& link, const juce::String& target)
{
    link.getParentDirectory().createDirectory();
    return juce::File::createSymbolicLink (link, target, true);
}

} // namespace knobcellar::test
