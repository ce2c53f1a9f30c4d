#include "BundleNameFile.h"

#include "NameFile.h"

namespace knobcellar::names
{

std::optional<BundleNameFile> findBundleNameFile (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");
    const auto resourcesCopy = contents.getChildFile ("Resources").getChildFile (nameFileName);

    // Linux and macOS builds look in Contents/Resources first, then beside the image.
    const auto searchFrom = [&] (const juce::String& kind, const juce::File& image)
    {
        BundleNameFile found { kind, image, locateNameFile (image, image), {} };
        const auto besideImage = image.getSiblingFile (nameFileName);

        if (found.nameFile == resourcesCopy && besideImage.existsAsFile())
            found.unreadCopy = besideImage;

        return found;
    };

    if (const auto image = contents.getChildFile ("x86_64-linux/Knobcellar.so"); image.existsAsFile())
        return searchFrom ("VST3 for Linux", image);

    if (const auto image = contents.getChildFile ("MacOS/Knobcellar"); image.existsAsFile())
        return searchFrom (bundle.hasFileExtension ("component") ? "Audio Unit for macOS" : "VST3 for macOS", image);

    // The Windows build reads only the file beside its DLL.
    if (const auto image = contents.getChildFile ("x86_64-win/Knobcellar.vst3"); image.existsAsFile())
        return BundleNameFile { "VST3 for Windows", image, image.getSiblingFile (nameFileName),
                                resourcesCopy.existsAsFile() ? resourcesCopy : juce::File() };

    return std::nullopt;
}

} // namespace knobcellar::names
