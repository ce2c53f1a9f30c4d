// The reader against the plain reference, on the fuzzer's seed files and on
// mutants of them made with a fixed seed: a quick, repeatable share of what
// scripts/fuzz does, in every test run.

#include "NameFile.h"
#include "NameFileReference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace NameFileReferenceTest
{

namespace test = knobcellar::test;

namespace
{

constexpr int maxRecords = 2048;

std::vector<juce::File> seedFiles()
{
    const juce::File corpus (KNOBCELLAR_NAME_FILE_CORPUS);
    auto files = corpus.findChildFiles (juce::File::findFiles, false);
    std::sort (files.begin(), files.end());
    return { files.begin(), files.end() };
}

// One small edit of the kind that moves records, separators and encodings.
std::string mutate (std::string bytes, juce::Random& random)
{
    static const char interesting[] { '\n', '\r', '\t', ',', ' ', '\0', '\x0b', '\xA0', '\xC3', '\xFF', '\xFE', 'x' };
    const auto at = [&] { return (size_t) random.nextInt ((int) bytes.size() + 1); };

    for (int edits = 1 + random.nextInt (4); --edits >= 0;)
    {
        switch (random.nextInt (4))
        {
            case 0:  bytes.insert (at(), 1, interesting[random.nextInt ((int) sizeof (interesting))]); break;
            case 1:  if (! bytes.empty()) bytes.erase (at() % bytes.size(), 1); break;
            case 2:  if (! bytes.empty()) bytes[at() % bytes.size()] = (char) random.nextInt (256); break;
            default: bytes.resize (at()); break;
        }
    }

    return bytes;
}

} // namespace

TEST (NameFileReference, ReaderMatchesTheReferenceOnSeedsAndMutants)
{
    const auto seeds = seedFiles();
    ASSERT_GE (seeds.size(), 10u) << KNOBCELLAR_NAME_FILE_CORPUS;

    test::TemporaryFolder folder;
    const auto nameFile = folder / knobcellar::nameFileName;
    juce::Random random (2048);
    int compared = 0;

    for (const auto& seed : seeds)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (seed.loadFileAsData (block));
        const std::string original ((const char*) block.getData(), block.getSize());

        for (int variant = 0; variant < 200; ++variant)
        {
            const auto bytes = variant == 0 ? original : mutate (original, random);
            const auto expected = test::referenceNameTable (bytes.data(), bytes.size(), maxRecords);

            juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
            ASSERT_EQ (knobcellar::readNameTable (stream, maxRecords), expected) << seed.getFileName() << ", variant " << variant;

            // Through a file as well, for a share of them (files cost time).
            if (variant % 10 == 0)
            {
                test::writeBytes (nameFile, bytes);
                ASSERT_EQ (knobcellar::readNameTable (nameFile, maxRecords), expected) << seed.getFileName() << ", variant " << variant;
            }

            ++compared;
        }
    }

    std::printf ("[   INFO   ] %d name files compared with the reference\n", compared);
}

} // namespace NameFileReferenceTest
