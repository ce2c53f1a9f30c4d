// What hosts see of the plug-in follows from these build settings; a changed
// build description must fail here rather than silently change saved states,
// parameter IDs or MIDI handling in users' projects.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

static_assert (std::string_view (JucePlugin_Name) == "Knobcellar");
static_assert (std::string_view (JucePlugin_VersionString) == "1.0.0");
static_assert (JucePlugin_VersionCode == 0x10000);
static_assert (std::string_view (JucePlugin_AUExportPrefixQuoted) == "KnobcellarAU");

// Codes that saved Audio Unit states and VST3 class IDs depend on.
static_assert (JucePlugin_ManufacturerCode == 0x4b6e6372); // 'Kncr'
static_assert (JucePlugin_PluginCode == 0x4b637062);       // 'Kcpb'
static_assert (JucePlugin_AUMainType == 0x61756678);       // 'aufx', an effect
static_assert (JucePlugin_AUSubType == JucePlugin_PluginCode);
static_assert (JucePlugin_AUManufacturerCode == JucePlugin_ManufacturerCode);

static_assert (JucePlugin_IsSynth == 0);
static_assert (JucePlugin_WantsMidiInput == 0);
static_assert (JucePlugin_ProducesMidiOutput == 0);
static_assert (JucePlugin_IsMidiEffect == 0);
static_assert (JucePlugin_EditorRequiresKeyboardFocus == 1);

#ifdef JucePlugin_PreferredChannelConfigurations
 #error "Channel configurations come from the processor's (empty) buses; do not set preferred ones."
#endif

// Parameters are addressed by hashes of their identifiers, with bit 31 clear.
static_assert (JUCE_FORCE_USE_LEGACY_PARAM_IDS == 0);
static_assert (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS == 1);
static_assert (JUCE_AU_WRAPPERS_SAVE_PROGRAM_STATES == 0);
static_assert (JUCE_FORCE_LEGACY_PARAMETER_AUTOMATION_TYPE == 0);

// Exactly the formats this platform builds: the Audio Unit only on macOS.
static_assert (JucePlugin_Build_AAX == 0 && JucePlugin_Build_VST == 0 && JucePlugin_Build_Standalone == 0);
static_assert (JucePlugin_Build_AUv3 == 0 && JucePlugin_Build_LV2 == 0 && JucePlugin_Build_Unity == 0);
#if ! JUCE_MAC
static_assert (JucePlugin_Build_AU == 0);
#endif

// Release builds leave out JUCE's debug assertions and logging.
#if defined (NDEBUG) && (JUCE_DEBUG || JUCE_LOG_ASSERTIONS)
 #error "A release build must not carry JUCE's debug assertions or logging."
#endif
