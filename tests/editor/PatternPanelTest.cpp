/*
 * Drives the pattern panel of a live editor through BeatEditingFixture, firing its pills, bank
 * buttons, pattern buttons, step size box, swing knob, chain switch and drag handles by calling
 * their callbacks directly, then checks the processor's slots, the display message, the undo depth
 * and the controls' enabled and toggle states. Several tests run their table rows in order on one
 * editor, so each row starts from the state the previous one left. Slots are named by bank letter
 * and 1-based position, eight to a bank: A1 is slot 0, A3 slot 2, B2 slot 9.
 */
#include "BeatEditingFixture.h"

#include "editor/DragClip.h"
#include "editor/PatternEditing.h"
#include "tests/support/FreshTempFolder.h"

#include <vector>

namespace bexil::test
{
namespace
{

class PatternPanelTest : public BeatEditingFixture
{
protected:
    PatternPanel& panel() { return editor->patternPanel; }
    juce::String message() { return editor->display.message; }

    // A single velocity-100 hit and an optional name are enough for patternHasHits and for
    // comparing slots.
    static Pattern patternWithHit (int row, int column, const juce::String& name = {})
    {
        Pattern p;
        p.steps[(size_t) row][(size_t) column].velocity = 100;
        p.name = name;
        return p;
    }
};

// The pills step slot 0's length as nextPatternLength does, and the viewed page moves back when it
// would lie past the new end: 64 on page 3 shortened to 48 shows page 2. Each click pushes one
// undo entry and leaves no pending snapshot, even when the length is already at its limit.
TEST_F (PatternPanelTest, LengthStepsAndThePageFollows)
{
    struct Case
    {
        int length, page, delta, expectedLength, expectedPage;
    };
    const Case cases[] = {{16, 0, 1, 32, 0}, {16, 0, -1, 15, 0}, {20, 0, 1, 32, 0}, {20, 1, -1, 16, 0},
                          {64, 3, 1, 64, 3}, {64, 3, -1, 48, 2}, {1, 0, -1, 1, 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " by " + juce::String (c.delta));
        processor->patterns[0].length = c.length;
        editor->viewedPage = c.page;
        const auto depth = undoDepth();

        (c.delta > 0 ? panel().longerPill : panel().shorterPill).onClick();

        EXPECT_EQ (processor->patterns[0].length.load(), c.expectedLength);
        EXPECT_EQ (editor->viewedPage, c.expectedPage);
        EXPECT_EQ (undoDepth(), depth + 1); // also when the length could not change
        EXPECT_FALSE (editor->undoSnapshotTaken);
    }
}

// The panel views the bank of the queued pattern, or of the current one when none is queued, and
// moves only when that bank changes, so a bank the user clicked stays in view. When C5 goes from
// queued to current its bank is still C, so B stays shown; picking D8 then moves the view to D.
TEST_F (PatternPanelTest, TheViewedBankFollowsOnlyWhenThePatternsBankChanges)
{
    struct Case
    {
        const char* what;
        int current, queued, clickedBank, viewed;
    };
    const Case cases[] = {
        {"A3 playing, C5 queued", 2, 20, -1, 2},     {"the user looks at bank B", 2, 20, 1, 1},
        {"C5 takes over: same bank", 20, -1, -1, 1}, {"D8 picked", 31, -1, -1, 3},
        {"out-of-range index", 40, -1, -1, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->currentPatternIndex = c.current;
        processor->queuedPatternIndex = c.queued;
        if (c.clickedBank >= 0)
            panel().bankPills[c.clickedBank]->onClick();
        panel().refresh();
        EXPECT_EQ (panel().viewedBank, c.viewed);
        // Exactly one bank pill is lit, and the pattern buttons relabel to the viewed bank: button
        // 7 shows slot 8 * bank + 7.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel().bankPills[i]->getToggleState(), i == c.viewed);
        EXPECT_EQ (panel().patternButtons[7]->slot(), 8 * c.viewed + 7);
    }
}

// With nothing copied and nothing to undo, paste and undo start disabled and their clicks change
// nothing. Copy enables paste only once the panel refreshes, while clear enables undo at once.
// Copy reads and paste writes the current pattern, which is why B2 receives the copy after the
// current index becomes 9.
TEST_F (PatternPanelTest, CopyPasteClearAndUndoWithTheirMessagesAndEnabledStates)
{
    const auto original = patternWithHit (2, 5, "Intro");
    processor->writeLivePattern (0, original);
    panel().refresh();
    EXPECT_FALSE (panel().pastePill.isEnabled());
    EXPECT_FALSE (panel().undoPill.isEnabled());

    // Nothing to paste or undo: nothing happens, nothing is said.
    panel().pastePill.onClick();
    panel().undoPill.onClick();
    EXPECT_EQ (message(), "");
    EXPECT_EQ (processor->readLivePattern (0), original);

    panel().copyPill.onClick();
    EXPECT_EQ (message(), "COPIED A1");
    panel().refresh(); // the editor's next tick
    EXPECT_TRUE (panel().pastePill.isEnabled());

    panel().clearPill.onClick();
    EXPECT_EQ (message(), "CLEARED A1 - UNDO TO GET IT BACK");
    EXPECT_EQ (processor->readLivePattern (0), Pattern{});
    EXPECT_TRUE (panel().undoPill.isEnabled());

    panel().undoPill.onClick();
    EXPECT_EQ (message(), "UNDONE");
    EXPECT_EQ (processor->readLivePattern (0), original);
    EXPECT_FALSE (panel().undoPill.isEnabled());

    processor->currentPatternIndex = 9;
    panel().pastePill.onClick();
    EXPECT_EQ (message(), "PASTED INTO B2");
    EXPECT_EQ (processor->readLivePattern (9), original);
    EXPECT_TRUE (panel().undoPill.isEnabled());
}

TEST_F (PatternPanelTest, PatternButtonsQueueOnLeftAndOfferTheirMenuOnRight)
{
    processor->writeLivePattern (2, patternWithHit (0, 0, "Groove"));
    auto& button = *panel().patternButtons[2]; // A3 in bank A

    // A right-click queues nothing and opens a menu titled with the slot and its pattern-select
    // note, slot 2 being note 2, D-2; Paste here is greyed out while the clipboard is empty.
    button.mouseDown (mouseWith (button, {5, 5}, rightButton));
    EXPECT_EQ (processor->currentPatternIndex.load(), 0); // a right-click does not queue
    ASSERT_EQ (openMenus.size(), 1u);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (openMenus[0]); it.next();)
        items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
    EXPECT_EQ (items.joinIntoString ("|"), "PATTERN A3  (note D-2)|Copy|Paste here (off)|Clear");

    struct Case
    {
        const char* what;
        int result;
        bool clipboardAfter;
        int undoEntriesAdded;
        bool slotCleared;
    };
    const Case cases[] = {
        {"dismissed", 0, false, 0, false},
        {"copy", 1, true, 0, false},
        {"paste here", 2, true, 1, false},
        {"clear", 3, true, 1, true},
    };
    // Rows share the clipboard, so paste here finds the copy made one row earlier. The menu keeps
    // the slot it opened on: moving the current pattern to 17 before the result arrives still
    // makes paste and clear act on A3 and leaves slot 17 empty. Menu actions print no message, and
    // only paste and clear add an undo entry.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->currentPatternIndex = 0; // back on bank A
        panel().refresh();
        button.mouseDown (mouseWith (button, {5, 5}, rightButton));
        const auto depth = undoDepth();
        processor->currentPatternIndex = 17; // whatever plays now, the menu's slot is A3
        menuResult (c.result);
        EXPECT_EQ (processor->clipboardValid, c.clipboardAfter);
        EXPECT_EQ (undoDepth(), depth + (size_t) c.undoEntriesAdded);
        EXPECT_EQ (processor->readLivePattern (2) == Pattern{}, c.slotCleared);
        EXPECT_EQ (processor->readLivePattern (17), Pattern{});
        EXPECT_EQ (message(), "");
    }

    processor->currentPatternIndex = 0;
    panel().refresh();
    button.mouseDown (mouseWith (button, {5, 5}, leftButton));
    EXPECT_EQ (processor->currentPatternIndex.load(), 2);
}

// Picking a step size pushes one undo entry and re-picking the active item pushes none. A swing
// gesture from drag start to drag end is one entry however many values pass, and the processor
// keeps the last whole percent; a refresh pulls a swing set on the processor back into the knob.
TEST_F (PatternPanelTest, StepSizeAndSwingAreOneUndoEntryPerGesture)
{
    auto& box = panel().stepSizeBox;
    box.setSelectedItemIndex (1, juce::sendNotificationSync); // "1/16T"
    EXPECT_EQ (processor->patterns[0].stepSize.load(), 1);
    EXPECT_EQ (undoDepth(), 1u);
    box.setSelectedItemIndex (1, juce::sendNotificationSync); // already active
    EXPECT_EQ (undoDepth(), 1u);

    auto& swing = panel().swingKnob.slider;
    swing.onDragStart();
    for (const double v : {55.0, 58.4, 62.0})
        swing.setValue (v, juce::sendNotificationSync);
    swing.onDragEnd();
    EXPECT_EQ (processor->patterns[0].swing.load(), 62);
    EXPECT_EQ (swing.getTextFromValue (swing.getValue()), "62%");
    EXPECT_EQ (undoDepth(), 2u);
    EXPECT_FALSE (editor->undoSnapshotTaken);

    processor->patterns[0].swing = 71;
    panel().refresh();
    EXPECT_EQ (swing.getValue(), 71.0);
}

TEST_F (PatternPanelTest, ChainSwitchAndTheHandlesChainMode)
{
    processor->setChain ({});
    panel().chainPill.setToggleState (true, juce::dontSendNotification); // a click toggles first
    // Turning chain on with an empty chain opens the chain editor with a hint, sets the chain
    // parameter and lights the edit pill, but the drag handles stay in pattern mode until the
    // chain has an entry.
    panel().chainPill.onClick();
    EXPECT_TRUE (editor->chainEditor.isVisible());
    EXPECT_EQ (message(), "CLICK PATTERNS TO ADD THEM TO THE CHAIN");
    EXPECT_GT (processor->parameters.getRawParameterValue ("chain")->load(), 0.5f);
    panel().refresh();
    EXPECT_TRUE (panel().editPill.getToggleState());
    EXPECT_FALSE (panel().beatHandle.chainMode); // an empty chain keeps pattern mode

    // One entry puts both handles in chain mode, and the beat handle's tooltip matches
    // dragHandleTooltip with chain on.
    processor->setChain ({{3, 1, false}});
    panel().refresh();
    EXPECT_TRUE (panel().beatHandle.chainMode);
    EXPECT_TRUE (panel().clipHandle.chainMode);
    EXPECT_EQ (panel().beatHandle.getTooltip(), dragHandleTooltip (true, false, "the host"));

    panel().chainPill.setToggleState (false, juce::dontSendNotification);
    panel().chainPill.onClick();
    EXPECT_EQ (message(), "CHAIN OFF: PLAYS THE PATTERN YOU PICK");
    panel().chainPill.setToggleState (true, juce::dontSendNotification);
    panel().chainPill.onClick();
    EXPECT_EQ (message(), "CHAIN ON: PLAYS FROM THE START OF THE SONG");

    // A change from the host neither opens anything nor speaks.
    editor->showChainEditor (false);
    editor->display.message = {};
    processor->setChain ({});
    // Switching the parameter off and on directly updates the pill, with no click passing through
    // the panel.
    processor->parameters.getParameter ("chain")->setValueNotifyingHost (0.0f);
    processor->parameters.getParameter ("chain")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (panel().chainPill.getToggleState());
    EXPECT_FALSE (editor->chainEditor.isVisible());
    EXPECT_EQ (message(), "");
}

// The handle's folder and startDrag are swapped for lambdas so the test records each drag's URIs
// and keeps its completion callback. A drag starts only when the pointer is more than 5 px from
// where the press began, measured as a rounded distance, and further moves in the same drag start
// no second one. The file holds one note-on at the slot's select note.
TEST_F (PatternPanelTest, DragHandleStartsOneFileDragBeyondFivePixels)
{
    const auto folder = freshTempFolder ("bexil-handle");
    ASSERT_TRUE (folder.isDirectory());

    processor->writeLivePattern (0, patternWithHit (0, 0));
    auto& handle = panel().clipHandle;
    std::vector<juce::StringArray> drags;
    std::function<void()> finish;
    handle.folder = [folder] { return folder; };
    handle.startDrag = [&] (const juce::StringArray& uris, std::function<void()> done)
    {
        drags.push_back (uris);
        finish = std::move (done);
        return true;
    };

    const juce::Point<int> start{10, 10};
    handle.mouseDrag (mouseWith (handle, start + juce::Point<int> (3, 4), leftButton, start)); // 5 px
    EXPECT_TRUE (drags.empty());
    EXPECT_FALSE (handle.dragging);

    handle.mouseDrag (mouseWith (handle, start + juce::Point<int> (4, 4), leftButton, start)); // 5.66 rounds to 6
    handle.mouseDrag (mouseWith (handle, start + juce::Point<int> (30, 4), leftButton, start));
    ASSERT_EQ (drags.size(), 1u);
    const auto file = folder.getChildFile ("Bexil A1 clip.mid");
    EXPECT_EQ (drags[0], juce::StringArray (fileUri (file)));
    EXPECT_EQ (message(), "DROP ON THIS TRACK: THE CLIP PLAYS A1");

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            notes += e->message.isNoteOn() && e->message.getNoteNumber() == 0 ? 1 : 0;
    EXPECT_EQ (notes, 1); // one pattern-select note for A1

    // Calling the completion callback is what ends the handle's dragging state after a started
    // drag.
    finish();
    EXPECT_FALSE (handle.dragging);

    // A folder that cannot be had: a message and no drag of a broken file.
    handle.folder = [] { return juce::File(); };
    handle.mouseDrag (mouseWith (handle, start + juce::Point<int> (0, 9), leftButton, start));
    EXPECT_EQ (drags.size(), 1u);
    EXPECT_EQ (message(), "COULD NOT WRITE THE MIDI FILE");
    // A release ends the gesture, leaving the handle not dragging.
    handle.mouseUp (mouseWith (handle, start));
    EXPECT_FALSE (handle.dragging);

    folder.deleteRecursively();
}

} // namespace
} // namespace bexil::test
