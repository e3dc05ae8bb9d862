/*
 * Tests the path from processor to a drag-and-drop MIDI file: makeDragClip builds a clip (name,
 * message, notes) from the live pattern or the chain, writeDragClip writes it into a folder, and
 * notesOf reads the file back with JUCE's MidiFile to check what a host would import. The fixture
 * gives each test a fresh temporary folder and a processor whose slot 10 holds a named pattern
 * with one kick, and sets a chain over that slot. The handle labels, tooltips and the URI encoding
 * of file paths are checked separately.
 */
#include "editor/DragClip.h"

#include "engine/BexilProcessor.h"
#include "state/MidiClips.h"
#include "tests/support/FreshTempFolder.h"
#include "tests/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace bexil::test
{
namespace
{

/** The notes of a clip file as JUCE's reader sees them: (tick, key) of every note-on in every track. */
std::set<std::pair<int, int>> notesOf (const juce::File& file, int* fileType = nullptr)
{
    std::set<std::pair<int, int>> notes;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // A file that cannot be opened or parsed yields an empty set, which the tests treat as
    // failure.
    if (!in.openedOk() || !midi.readFrom (in, true, fileType))
        return notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                notes.insert ({juce::roundToInt (event->message.getTimeStamp()), event->message.getNoteNumber()});
    return notes;
}

class DragClipTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The base fixture runs first so processor exists before a pattern is written to it.
        ProcessorFixture::SetUp();
        folder = freshTempFolder ("bexil-drag");
        ASSERT_TRUE (folder.isDirectory());

        Pattern p;
        p.steps[0][0].velocity = 100; // kick on the first step
        // The slash in the name is there to check that file names drop it: "Verse / A" becomes
        // "Verse  A" with two spaces.
        p.name = "Verse / A";
        processor->writeLivePattern (10, p); // B3
        processor->setChain ({{10, 1, false}});
    }

    // Removes the folder and every clip written into it, so tests do not see each other's files.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (DragClipTest, EachModeWritesItsClipUnderItsNameWithItsMessage)
{
    struct Case
    {
        bool chainMode, clipMode;
        const char* label;
        const char* file;
        const char* message;
        // Beat modes start with key 36 at tick 0, clip modes with key 10, the same number as the
        // pattern's slot.
        std::pair<int, int> firstNote; // the clip's first note: drum notes, or the pattern-select note of B3
    };
    const Case cases[] = {
        {false, false, "DRAG BEAT", "Bexil B3 Verse  A beat.mid", "DROPPED NOTES? SET PLAYS TO FROM CLIPS", {0, 36}},
        {false, true, "DRAG CLIP", "Bexil B3 Verse  A clip.mid", "DROP ON THIS TRACK: THE CLIP PLAYS B3", {0, 10}},
        {true,
         false,
         "DRAG SONG",
         "Bexil chain beat.mid",
         "DROPPED THE SONG AS NOTES? SET PLAYS TO FROM CLIPS",
         {0, 36}},
        {true, true, "SONG CLIP", "Bexil chain clip.mid", "SONG CLIP: SET PLAYS TO FROM CLIPS", {0, 10}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (dragHandleLabel (c.chainMode, c.clipMode), c.label);

        const auto clip = makeDragClip (*processor, c.chainMode, c.clipMode, 10);
        EXPECT_EQ (clip.message, c.message);

        const auto file = writeDragClip (clip, folder);
        // Writing returns the file it created, named from the clip with a .mid extension.
        EXPECT_EQ (file, folder.getChildFile (c.file));

        int fileType = -1;
        const auto notes = notesOf (file, &fileType);
        // Type 1 is the multi-track standard MIDI file format.
        EXPECT_EQ (fileType, 1);
        ASSERT_FALSE (notes.empty());
        // The set is ordered by tick, then key, so its first element is the earliest and lowest
        // note.
        EXPECT_EQ (*notes.begin(), c.firstNote);
    }

    // A pattern without a name leaves the bracketed part out.
    EXPECT_EQ (makeDragClip (*processor, false, false, 20).fileName, "Bexil C5 beat");
}

TEST_F (DragClipTest, TheSameDragReplacesItsFile)
{
    const auto first = writeDragClip (makeDragClip (*processor, false, false, 10), folder);
    Pattern p;
    p.steps[1][4].velocity = 100; // snare on beat 2
    processor->writeLivePattern (10, p);
    const auto second = writeDragClip (makeDragClip (*processor, false, false, 10), folder);

    // Rewriting slot 10 with an unnamed pattern changes the clip's name, so the first file is left
    // beside the second.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2); // the name changed with the pattern's name
    EXPECT_NE (first, second);

    const auto again = writeDragClip (makeDragClip (*processor, false, false, 10), folder);
    EXPECT_EQ (again, second);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    // Only the new snare remains, at tick 960: step 4 at 960 gives 240 ticks per step.
    EXPECT_EQ (notesOf (again), (std::set<std::pair<int, int>>{{960, 38}}));
}

TEST_F (DragClipTest, AFileThatCannotBeWrittenGivesNoFile)
{
    const auto clip = makeDragClip (*processor, false, false, 20);
    // A null folder gives a null file instead of a write.
    EXPECT_EQ (writeDragClip (clip, juce::File()), juce::File());
    // A folder that does not exist also gives a null file; it is not created.
    EXPECT_EQ (writeDragClip (clip, folder.getChildFile ("missing")), juce::File());

    // A folder in the way of the file: it can be neither removed nor written over.
    ASSERT_TRUE (folder.getChildFile ("Bexil C5 beat.mid").getChildFile ("inside").createDirectory());
    EXPECT_EQ (writeDragClip (clip, folder), juce::File());
}

TEST (DragClip, FileUrisArePercentEncoded)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/Bexil/Bexil A1 beat.mid", "file:///tmp/Bexil/Bexil%20A1%20beat.mid"},
        {"/tmp/100% #1?.mid", "file:///tmp/100%25%20%231%3F.mid"},
        {"/home/jos\xc3\xa9/a+b_c~d.mid", "file:///home/jos%C3%A9/a%2Bb_c~d.mid"},
    };
    for (const auto& [path, uri] : cases)
        EXPECT_EQ (fileUri (juce::File (juce::String::fromUTF8 (path))), uri);
}

TEST (DragClip, TooltipsNameTheHost)
{
    // The host name is woven into each sentence; the generic "the host" is phrased as "in the
    // host".
    EXPECT_EQ (dragHandleTooltip (false, false, "Ardour"),
               "Drag this beat into an Ardour MIDI clip as notes (C1 kick, D1 snare, ...)");
    EXPECT_EQ (dragHandleTooltip (true, false, "the host"),
               "Drag the whole chain into a MIDI clip in the host as notes");
    EXPECT_EQ (dragHandleTooltip (false, true, "REAPER"),
               "Drag a pattern clip into REAPER: one note that tells Bexil to play this pattern");
    EXPECT_EQ (dragHandleTooltip (true, true, "Ardour"),
               "Drag the chain as a clip of pattern notes (for PLAYS: FROM CLIPS)");
}

} // namespace
} // namespace bexil::test
