/*
 * Checks saving patterns to beat files and loading them back into the processor's pattern slots.
 * The fixture writes files into a TempDocumentsFolder, loadBeatText puts given text into a file
 * there and loads it into a slot, and groove builds a pattern that differs from the default in
 * every field. The tests cover the exact bytes of a saved file, clamped slots and cleaned file
 * names, a save that fails, loading with an undo snapshot, the fallbacks for a missing name or
 * data, files that are refused without changing anything, and factory beats.
 */
#include "engine/FactoryBeats.h"
#include "engine/PatternText.h"
#include "state/BeatFile.h"
#include "state/SafeXml.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/TempDocumentsFolder.h"

namespace bexil::test
{
namespace
{

class BeatFiles : public ProcessorFixture
{
protected:
    bool loadBeatText (const juce::String& text, int slot, const juce::String& fileName = "Test.bexilbeat")
    {
        const auto file = documents.folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        // The file name also supplies the pattern's name when the file carries none, as the "name
        // taken from the file" case shows.
        return processor->loadBeatFile (file, slot);
    }

    size_t undoEntries() const
    {
        // The undo stack is only read while holding sharedStateLock.
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->undoStack.size();
    }

    /** A pattern unlike the default in every field. */
    static Pattern groove (const juce::String& name)
    {
        Pattern p;
        p.steps[0][0] = {100, 0, 100, 0, 0, 0};
        p.steps[1][4] = {127, 2, 50, 1, -3, 20};
        // Row 11, step 63 lies past a length of 12, so this checks that steps outside the length
        // are saved and loaded all the same.
        p.steps[11][63] = {60, 0, 100, 2, 12, -50}; // beyond the length: kept all the same
        p.length = 12;
        p.stepSize = 1;
        p.swing = 62;
        p.name = name;
        return p;
    }

    static void expectSamePattern (const Pattern& actual, const Pattern& expected, const char* what)
    {
        EXPECT_TRUE (actual.steps == expected.steps) << what;
        EXPECT_EQ (actual.length, expected.length) << what;
        EXPECT_EQ (actual.stepSize, expected.stepSize) << what;
        EXPECT_EQ (actual.swing, expected.swing) << what;
        EXPECT_EQ (actual.name, expected.name) << what;
    }

    TempDocumentsFolder documents;
};

TEST_F (BeatFiles, SavingWritesTheSlotAndNamesIt)
{
    processor->writeLivePattern (0, groove ("Old name"));
    ASSERT_EQ (processor->saveBeatFile ("Groove 1", 0), SaveOutcome::saved);

    const auto file = documents.beats().getChildFile ("Groove 1.bexilbeat");
    ASSERT_TRUE (file.existsAsFile());
    // Exact bytes: an XML declaration, CRLF line endings and one element whose data is compared
    // against the groove with an empty name, as the name is carried in its own attribute.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BEXILBEAT name=\"Groove 1\" data=\"" +
        patternToText (groove ({})) + "\"/>\r\n";
    EXPECT_EQ (file.loadFileAsString(), expected);
    EXPECT_EQ (processor->readLivePattern (0).name, "Groove 1");

    // Out-of-range slots are clamped; the file name is cleaned, the name in the file is not.
    processor->writeLivePattern (31, groove ("Last"));
    // Slot 40 is clamped to 31, where the pattern was written; "/" and "?" are dropped from the
    // file name, giving HalfTime.bexilbeat.
    ASSERT_EQ (processor->saveBeatFile ("Half/Time?", 40), SaveOutcome::saved);
    const auto xml = readXmlFile (documents.beats().getChildFile ("HalfTime.bexilbeat"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Half/Time?");
    EXPECT_EQ (xml->getStringAttribute ("data"), patternToText (groove ({})));
    EXPECT_EQ (processor->readLivePattern (31).name, "Half/Time?");
}

TEST_F (BeatFiles, AFailedSaveKeepsTheSlotName)
{
    processor->writeLivePattern (2, groove ("Keep"));
    const auto blocker = documents.folder.getChildFile ("not-a-folder");
    // A plain file used as the documents folder, so the beats folder cannot be made inside it and
    // the save has to fail.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    setDocumentsFolderOverride (blocker);

    EXPECT_EQ (processor->saveBeatFile ("Lost", 2), SaveOutcome::failed);
    EXPECT_EQ (processor->readLivePattern (2).name, "Keep");
    // Points the override back at the fixture's folder so it does not stay on the blocking file.
    setDocumentsFolderOverride (documents.folder);
}

TEST_F (BeatFiles, SavedBeatsComeBackAndUndoRestoresTheSlot)
{
    processor->writeLivePattern (5, groove ("Saved"));
    ASSERT_EQ (processor->saveBeatFile ("Saved", 5), SaveOutcome::saved);

    auto other = groove ("Before load");
    other.steps[0][0] = {};
    other.length = 64;
    processor->writeLivePattern (9, other);

    ASSERT_TRUE (processor->loadBeatFile (documents.beats().getChildFile ("Saved.bexilbeat"), 9));
    expectSamePattern (processor->readLivePattern (9), groove ("Saved"), "loaded");
    // Loading pushed exactly one undo snapshot of the slot as it was before.
    EXPECT_EQ (undoEntries(), 1u);

    ASSERT_TRUE (processor->undoPatternEdit());
    expectSamePattern (processor->readLivePattern (9), other, "after undo");
}

TEST_F (BeatFiles, LoadingReadsNameAndDataWithTheirFallbacks)
{
    Pattern cleared;
    Pattern clamped;
    clamped.length = 64;
    clamped.stepSize = 3;
    clamped.swing = 50;

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String fileName;
        Pattern expected;
        juce::String expectedName;
    };
    // The cases expect "L99 S7 W10" to come out clamped to a length of 64, a step size of 3 and a
    // swing of 50, and every case starts from a slot named "Before", so a name that survives would
    // show.
    const Case cases[] = {
        {"name taken from the file", "<BEXILBEAT data=\"L99 S7 W10\"/>", "Lazy.bexilbeat", clamped, "Lazy"},
        {"empty name stays empty", "<BEXILBEAT name=\"\" data=\"L99 S7 W10\"/>", "Lazy.bexilbeat", clamped, ""},
        {"no data gives a cleared pattern", "<BEXILBEAT name=\"Blank\"/>", "X.bexilbeat", cleared, "Blank"},
        {"malformed data is skipped", "<BEXILBEAT name=\"M\" data=\"junk|99:1=2\"/>", "X.bexilbeat", cleared, "M"},
        {"children and other attributes are ignored",
         "<BEXILBEAT name=\"C\" tempo=\"90\" data=\"L99 S7 W10\"><BEXILBEAT name=\"inner\"/></BEXILBEAT>",
         "X.bexilbeat", clamped, "C"},
    };

    for (const auto& c : cases)
    {
        processor->writeLivePattern (3, groove ("Before"));
        ASSERT_TRUE (loadBeatText (c.text, 3, c.fileName)) << c.what;
        // The expected pattern takes the case's name, because the clamped and cleared patterns are
        // shared by several cases.
        auto expected = c.expected;
        expected.name = c.expectedName;
        expectSamePattern (processor->readLivePattern (3), expected, c.what);
    }
}

TEST_F (BeatFiles, WhatIsNotABeatChangesNothing)
{
    processor->writeLivePattern (4, groove ("Keep"));

    // Refused in turn: another root tag, the right tag in lower case, an unclosed element, a
    // document type that defines an entity, and empty text.
    const juce::String texts[] = {
        "<BEXILKIT name=\"Kit\"/>",
        "<bexilbeat name=\"Lower\" data=\"L8 S0 W50\"/>",
        "<BEXILBEAT name=\"Broken\" data=\"L8 S0 W50\"",
        "<!DOCTYPE BEXILBEAT [<!ENTITY d \"L8 S0 W50\">]><BEXILBEAT name=\"E\" data=\"&d;\"/>",
        "",
    };
    for (const auto& text : texts)
    {
        EXPECT_FALSE (loadBeatText (text, 4)) << text;
        // Each refused file must leave the slot exactly as groove("Keep") wrote it.
        expectSamePattern (processor->readLivePattern (4), groove ("Keep"), text.toRawUTF8());
    }

    EXPECT_FALSE (processor->loadBeatFile (documents.folder.getChildFile ("missing.bexilbeat"), 4));
    // Neither the refused files nor the missing one pushed an undo snapshot.
    EXPECT_EQ (undoEntries(), 0u);
}

TEST_F (BeatFiles, FactoryBeatsLoadWithAnUndoSnapshot)
{
    processor->writeLivePattern (31, groove ("Before"));
    const auto& beat = factoryBeats().front();

    // Slot 99 is clamped to 31, the slot the checks read, and the undo that follows restores what
    // was there.
    processor->loadFactoryBeat (beat, 99);
    expectSamePattern (processor->readLivePattern (31), beatToPattern (beat), "factory beat");

    ASSERT_TRUE (processor->undoPatternEdit());
    expectSamePattern (processor->readLivePattern (31), groove ("Before"), "after undo");
}

} // namespace
} // namespace bexil::test
