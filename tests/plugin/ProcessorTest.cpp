/*
 * Exercises the whole plug-in through JUCE's AudioProcessor interface, as a host would, using
 * instances from the plug-in's own factory function. The checks cover what an instance reports
 * about itself, and that processing, program changes and state calls alter nothing. The last test
 * writes a name file beside the executable, where each new instance looks for its names. That file
 * is shared by the whole test program, so it has to be gone again before other tests create
 * instances.
 */
#include "PluginProcessor.h"
#include "ParameterBank.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace ProcessorTest
{

namespace
{

// The factory returns a raw pointer that the caller must delete, so it is wrapped at once.
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

// In this test program the plug-in's code lies in the executable, so the name
// file it reads is the one beside the executable.
juce::File nameFileBesideThisExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("KnobcellarConfig.csv");
}

} // namespace

TEST (Processor, DescribesAnInstanceWithNoAudioAndNoMidi)
{
    auto processor = createProcessor();

    EXPECT_EQ (processor->getName(), "Knobcellar");
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getBusCount (true), 0);
    EXPECT_EQ (processor->getBusCount (false), 0);
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
    EXPECT_TRUE (processor->hasEditor());
    // Stops the test on a wrong count, since getFirst and getLast return null for an empty list
    // and the casts below would then have nothing to read.
    ASSERT_EQ (processor->getParameters().size(), knobcellar::numParameters);
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters().getFirst())->getParameterID(), "param0");
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters().getLast())->getParameterID(), "param2047");
}

TEST (Processor, HasOneUnnamedProgramThatCannotBeChanged)
{
    auto processor = createProcessor();

    EXPECT_EQ (processor->getNumPrograms(), 1);
    processor->setCurrentProgram (3);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    processor->changeProgramName (0, "Renamed");

    // Indices outside the single program, -1 and 5, must answer with an empty name just as 0 does,
    // even after the attempt to rename it.
    for (int index : { -1, 0, 5 })
        EXPECT_EQ (processor->getProgramName (index), "") << index;
}

TEST (Processor, ProcessingLeavesAudioAndMidiUntouched)
{
    auto processor = createProcessor();
    processor->prepareToPlay (48000.0, 64);

    // Each sample gets its own value, from 0 to 127/128, all exact in a float, so swapped channels
    // or shifted samples would show up as well as changed levels.
    juce::AudioBuffer<float> audio (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            audio.setSample (ch, i, (float) (ch * 64 + i) / 128.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    const juce::AudioBuffer<float> audioBefore (audio);
    processor->processBlock (audio, midi);
    processor->releaseResources();

    // Compares bytes rather than numbers, so even a change from 0.0 to -0.0 would count.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (audio.getReadPointer (ch), audioBefore.getReadPointer (ch), 64 * sizeof (float)), 0);

    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, 3);
    EXPECT_TRUE (event.getMessage().isNoteOn());
    EXPECT_EQ (event.getMessage().getNoteNumber(), 60);
}

TEST (Processor, SavesNoStateAndIgnoresAnyItIsGiven)
{
    auto processor = createProcessor();

    juce::MemoryBlock empty;
    processor->getStateInformation (empty);
    EXPECT_TRUE (empty.isEmpty());

    const juce::MemoryBlock filled ("abcdef", 6);
    auto block = filled;
    processor->getStateInformation (block);
    EXPECT_EQ (block, filled) << "a filled block keeps its size and bytes";

    // A value other than the default is set first; otherwise a state call that reset the
    // parameters would go unnoticed.
    auto* parameter = processor->getParameters()[6];
    parameter->setValueNotifyingHost (0.25f);

    processor->setStateInformation (nullptr, 0);
    processor->setStateInformation (filled.getData(), (int) filled.getSize());

    // The other instance has all its parameters at 0, so if its state carried values, loading it
    // would pull this parameter back from 0.25.
    juce::MemoryBlock otherState;
    createProcessor()->getStateInformation (otherState);
    processor->setStateInformation (otherState.getData(), (int) otherState.getSize());

    EXPECT_EQ (parameter->getValue(), 0.25f);

    for (auto* p : processor->getParameters())
    {
        if (p != parameter)
        {
            ASSERT_EQ (p->getValue(), 0.0f);
        }
    }
}

TEST (Processor, EachInstanceReadsTheNameFileWhenItIsCreated)
{
    const auto nameFile = nameFileBesideThisExecutable();
    // Runs however the test ends, early return included. A file left behind would name the
    // parameters of instances that later tests create.
    const juce::ScopeGuard removeFile { [&] { nameFile.deleteFile(); } };

    knobcellar::test::writeBytes (nameFile, "1,First\n2,Second");
    auto first = createProcessor();

    knobcellar::test::writeBytes (nameFile, "1,Edited");
    auto second = createProcessor();

    // Checked only after the file was rewritten and a second instance made, which shows that the
    // first keeps the names it read and that the two share no table.
    EXPECT_EQ (first->getParameters()[0]->getName (100), "First");
    EXPECT_EQ (first->getParameters()[1]->getName (100), "Second");
    EXPECT_EQ (first->getName(), "Knobcellar");

    EXPECT_EQ (second->getParameters()[0]->getName (100), "Edited");
    // The new file has one record, so the second name returns to its default instead of keeping
    // "Second" from the earlier file.
    EXPECT_EQ (second->getParameters()[1]->getName (100), "Parameter 2");
}

} // namespace ProcessorTest
