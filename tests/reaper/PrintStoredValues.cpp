// Writes what the plug-in's own parameter holds for values a host sets, so
// that the ReaScript tests' stand-in rounds as the plug-in does rather than
// as a copy of its rounding says.
//
// Output: one tab-separated line per value, both with 17 significant digits
// (exact for a double): the normalised value a host sets, then what the
// parameter then reports. The values: n/2048 for every n from 0 to 2048, every 997th n/10^6,
// and values around the grid's steps, its ends and beyond them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* parameter = processor->getParameters()[0];

    std::vector<double> values;

    for (int n = 0; n <= 2048; ++n)
        values.push_back (n / 2048.0);

    for (int n = 0; n <= 1000000; n += 997)
        values.push_back (n / 1000000.0);

    for (double v : { 0.1234567, 1.0 / 3.0, 2.0 / 3.0, 0.0000004999, 0.0000005, 0.0000005001, 0.0000015,
                      0.9999994999, 0.9999995, 0.9999996, 1.0 - 1.0e-9, 1.0e-12, -0.2, 1.5, 0.5, 0.25 })
        values.push_back (v);

    std::ostringstream table;
    table << std::setprecision (17);

    for (double v : values)
    {
        // The VST3 wrapper hands the processor the host's double as a float;
        // the Audio Unit's values are floats to begin with.
        parameter->setValue ((float) v);
        table << v << '\t' << (double) parameter->getValue() << '\n';
    }

    if (argc < 2)
    {
        std::cout << table.str();
        return 0;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    return output.replaceWithText (table.str(), false, false, "\n") ? 0 : 1;
}
