#include "PluginProcessor.h"

#include "NameFile.h"
#include "ParameterBank.h"
#include "PluginEditor.h"

#if JUCE_MAC || JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

/** The name file this plug-in reads: the one in its bundle's Contents/Resources,
    else the one beside its executable. Found from the plug-in's own image, never
    the host's. */
static juce::File getKnobcellarCSV()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

   #if JUCE_WINDOWS
    // Windows users keep the file beside the plug-in's DLL in Contents/x86_64-win.
    return executable.getSiblingFile (knobcellar::nameFileName);
   #else
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&getKnobcellarCSV), &info) == 0 || info.dli_fname == nullptr)
        return executable.getSiblingFile (knobcellar::nameFileName);

    // A relative image path is taken against the working directory, as the
    // juce::File constructor would.
    const auto image = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (info.dli_fname));
    return knobcellar::locateNameFile (image, executable);
   #endif
}

KnobcellarAudioProcessor::KnobcellarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, "PARAMETERS",
                  knobcellar::createParameterLayout (
                      knobcellar::readNameTable (getKnobcellarCSV(), knobcellar::numParameters)))
{
}

KnobcellarAudioProcessor::~KnobcellarAudioProcessor() = default;

const juce::String KnobcellarAudioProcessor::getName() const { return "Knobcellar"; }

void KnobcellarAudioProcessor::prepareToPlay (double, int) {}
void KnobcellarAudioProcessor::releaseResources() {}
void KnobcellarAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double KnobcellarAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KnobcellarAudioProcessor::acceptsMidi() const { return false; }
bool KnobcellarAudioProcessor::producesMidi() const { return false; }
bool KnobcellarAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KnobcellarAudioProcessor::createEditor() { return new KnobcellarAudioProcessorEditor (*this); }
bool KnobcellarAudioProcessor::hasEditor() const { return true; }

// One unnamed program; requests to switch or rename it are accepted and ignored.
int KnobcellarAudioProcessor::getNumPrograms() { return 1; }
int KnobcellarAudioProcessor::getCurrentProgram() { return 0; }
void KnobcellarAudioProcessor::setCurrentProgram (int) {}
const juce::String KnobcellarAudioProcessor::getProgramName (int) { return {}; }
void KnobcellarAudioProcessor::changeProgramName (int, const juce::String&) {}

// No state of our own: a new instance starts at the defaults, and a restored
// state changes nothing. The block handed in is left exactly as it is.
void KnobcellarAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KnobcellarAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KnobcellarAudioProcessor();
}
