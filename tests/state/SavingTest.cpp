#include "engine/FactoryBeats.h"
#include "state/SafeXml.h"
#include "state/UserFolder.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/TempDocumentsFolder.h"

namespace bexil::test
{
namespace
{

constexpr int beatSlot = 5;

/** Kits and beats go through the same rules; each test runs for both. */
class Saving : public ProcessorFixture, public ::testing::WithParamInterface<bool>
{
protected:
    bool kits() const { return GetParam(); }
    juce::File folder() const { return kits() ? documents.kits() : documents.beats(); }
    juce::File fileFor (const juce::String& stem) const
    {
        return folder().getChildFile (stem + (kits() ? ".bexilkit" : ".bexilbeat"));
    }

    SaveOutcome save (const juce::String& name)
    {
        return kits() ? processor->saveKitFile (name) : processor->saveBeatFile (name, beatSlot);
    }

    /** The kit's name, or the saved slot's. */
    juce::String currentName() const
    {
        if (!kits())
            return processor->readLivePattern (beatSlot).name;
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->kitName;
    }

    /** Something else to save, so that a file written by a later save would differ from an earlier one's. */
    void change (int n)
    {
        if (kits())
            setParameterValue (processor->parameters, padParamId (0, "decay"), 0.1f + 0.05f * (float) n);
        else
            processor->writeLivePattern (beatSlot, beatToPattern (factoryBeats()[(size_t) n]));
    }

    TempDocumentsFolder documents;
};

INSTANTIATE_TEST_SUITE_P (KitsAndBeats, Saving, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& kind) { return kind.param ? "Kits" : "Beats"; });

TEST_P (Saving, NamesThatCleanToOneFileNeverReplaceEachOther)
{
    struct Step
    {
        const char* typed;
        SaveOutcome outcome;
        const char* file; // the file written, for a save that goes ahead
    };
    const Step steps[] = {
        {"Funk/Rock", SaveOutcome::saved, "FunkRock"},
        {"FunkRock", SaveOutcome::taken, ""},
        {"Funk:Rock", SaveOutcome::taken, ""},
        {"FunkRock ", SaveOutcome::taken, ""}, // blanks around the name leave the file name
        {"  Funk/Rock", SaveOutcome::taken, ""},
        {"Funk|Rock?", SaveOutcome::taken, ""},
        {"FunkRock.", SaveOutcome::saved, "FunkRock."}, // a trailing dot stays: a file of its own
        {"Funk:Rock.", SaveOutcome::taken, ""},
        {"FunkRock..", SaveOutcome::saved, "FunkRock.."},
        {"funkrock", SaveOutcome::saved, "funkrock"},  // names differ in case on this file system
        {"Funk/Rock", SaveOutcome::saved, "FunkRock"}, // the same name again: how a user updates it
        {"Funk/Rock.", SaveOutcome::taken, ""},
    };

    int n = 0;
    for (const auto& step : steps)
    {
        change (++n);
        const auto before = snapshotFolder (folder());
        const auto nameBefore = currentName();

        EXPECT_EQ (save (step.typed), step.outcome) << step.typed;

        auto after = snapshotFolder (folder());
        if (step.outcome == SaveOutcome::taken)
        {
            // Nothing written, renamed or left behind: every file byte for byte and inode for inode as it was.
            EXPECT_TRUE (after == before) << step.typed;
            EXPECT_EQ (currentName(), nameBefore) << step.typed;
            continue;
        }

        const auto file = fileFor (step.file);
        EXPECT_EQ (currentName(), juce::String (step.typed));
        const auto xml = readXmlFile (file);
        ASSERT_NE (xml, nullptr) << step.typed;
        EXPECT_EQ (xml->getStringAttribute ("name"), juce::String (step.typed));
        // Only that file changed.
        after.erase (file.getFileName().toStdString());
        auto expected = before;
        expected.erase (file.getFileName().toStdString());
        EXPECT_TRUE (after == expected) << step.typed;
    }

    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4);
}

TEST_P (Saving, AFileOfThatNameThatCantBeReadIsNeverReplaced)
{
    ASSERT_EQ (save ("Good"), SaveOutcome::saved);
    const auto goodDocument = fileFor ("Good").loadFileAsString();

    auto cases = damages();
    cases.push_back (
        {"a folder", [] (const juce::File& f, const juce::String&) { return f.createDirectory().wasOk(); }});

    for (const auto& damage : cases)
    {
        const auto target = fileFor ("Target");
        if (!damage.plant (target, goodDocument))
        {
            std::cout << "[ SKIPPED  ] " << damage.what << ": can't be made on this machine\n";
            std::filesystem::remove_all (target.getFullPathName().toStdString());
            continue;
        }

        const auto before = snapshotFolder (folder());
        const auto nameBefore = currentName();
        EXPECT_EQ (save ("Target"), SaveOutcome::taken) << damage.what;
        EXPECT_TRUE (snapshotFolder (folder()) == before) << damage.what;
        EXPECT_EQ (currentName(), nameBefore) << damage.what;

        std::filesystem::remove_all (target.getFullPathName().toStdString());
    }

    // With the damage gone the name is free again.
    EXPECT_EQ (save ("Target"), SaveOutcome::saved);
}

TEST_P (Saving, ADocumentWithoutANameIsNamedAfterItsFile)
{
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (fileFor ("Lazy").replaceWithText (kits() ? "<BEXILKIT version=\"2\"/>" : "<BEXILBEAT data=\"\"/>"));
    EXPECT_EQ (save ("Lazy"), SaveOutcome::saved) << "the name it goes by is the one typed";

    ASSERT_TRUE (fileFor ("Other").replaceWithText (kits() ? "<BEXILKIT name=\"\"/>" : "<BEXILBEAT name=\"\"/>"));
    EXPECT_EQ (save ("Other"), SaveOutcome::taken) << "an empty name is a name";
}

} // namespace
} // namespace bexil::test
