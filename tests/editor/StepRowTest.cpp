/*
 * Tests the step row: key and pill layout, how presses and drags on keys edit the selected drum's
 * steps in the selected lane, and the page pills. The helpers send mouse events at key centres;
 * release also ticks the editor timer once after the mouse-up. Tests then check steps, auditions
 * and undoDepth. Step aggregates list velocity first, probability third, tuneOffset fifth and
 * decayOffset sixth, as the field checks below show.
 */
#include "BeatEditingFixture.h"

#include "editor/PatternEditing.h"

#include <vector>

namespace bexil::test
{
namespace
{

class StepRowTest : public BeatEditingFixture
{
protected:
    StepRow& row() { return editor->stepRow; }
    juce::Point<int> key (int k) { return row().keyRect (k).getCentre(); }
    // Defaults to drum 2 in slot 0, the drum most tests select first.
    Step step (int s, int drum = 2, int slot = 0) { return processor->patterns[(size_t) slot].getStep (drum, s); }
    void setStep (int s, Step v, int drum = 2) { processor->patterns[0].setStep (drum, s, v); }

    void press (int k, juce::ModifierKeys mods = leftButton) { row().mouseDown (mouseWith (row(), key (k), mods)); }
    void dragBy (int k, int dy)
    {
        // A positive dy moves the point up by dy pixels. Each event gives key(k) as the press
        // position, so every drag is measured from the press.
        row().mouseDrag (mouseWith (row(), key (k).translated (0, -dy), leftButton, key (k)));
    }
    // The drag keeps key(from) as its press position while the pointer sits on key k.
    void dragTo (int k, int from) { row().mouseDrag (mouseWith (row(), key (k), leftButton, key (from))); }
    void release (int k)
    {
        row().mouseUp (mouseWith (row(), key (k)));
        editor->timerCallback();
    }
};

TEST_F (StepRowTest, KeysAndPillsSitWhereTheyShould)
{
    EXPECT_EQ (row().keyArea, juce::Rectangle<int> (12, 48, 1006, 128));
    EXPECT_EQ (row().keyRect (0), juce::Rectangle<int> (12, 48, 57, 128));
    EXPECT_EQ (row().keyRect (1), juce::Rectangle<int> (75, 48, 57, 128));
    EXPECT_EQ (row().lanePills[2]->getBounds(), juce::Rectangle<int> (231, 10, 94, 26));
    EXPECT_EQ (row().lanePills[6]->getBounds(), juce::Rectangle<int> (559, 10, 70, 26));
    EXPECT_EQ (row().pagePills[0]->getBounds(), juce::Rectangle<int> (765, 10, 58, 26));
    EXPECT_EQ (row().pagePills[3]->getBounds(), juce::Rectangle<int> (957, 10, 58, 26));

    // Across x, the hits reach past each key's rectangle into the gaps: x 9 and 71 still hit key
    // 0, and 1020 hits key 15. Across y, hits keep to the key area's 48..175.
    const std::pair<juce::Point<int>, int> hits[] = {{{8, 60}, -1},  {{9, 60}, 0},     {{71, 60}, 0},
                                                     {{72, 60}, 1},  {{9, 47}, -1},    {{9, 175}, 0},
                                                     {{9, 176}, -1}, {{1020, 60}, 15}, {{1021, 60}, -1}};
    for (const auto& [point, k] : hits)
        EXPECT_EQ (row().keyAt (point), k) << point.toString();
}

TEST_F (StepRowTest, EachLaneEditsTheSelectedDrumsStep)
{
    // The press rules of every lane are tabled with the lanes themselves; here the row must route buttons, Shift,
    // drum, page and audition to them.
    editor->selectDrum (2);
    struct Case
    {
        int lane;
        juce::ModifierKeys mods;
        Step start, expected;
        int auditions;
    };
    // Each case is one press and release on key 3. It gives the step before and after, and the
    // auditions heard: only lane 0 with Shift (to accent 127) and lane 1's right press (127 to 60)
    // play one.
    const Case cases[] = {
        {0, shiftLeft, {}, {127}, 1},
        {0, rightButton, {100, 1}, {}, 0},
        {1, rightButton, {127}, {60}, 1},
        {2, rightButton, {100, 3}, {100, 0}, 0},
        {2, leftButton, {}, {100, 1}, 0},
        {3, leftButton, {100, 0, 50}, {100, 0, 25}, 0},
        {4, rightButton, {100, 0, 100, 2}, {100}, 0},
        {5, leftButton, {}, {100}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lane);
        editor->selectLane (c.lane);
        setStep (3, c.start);
        const auto depth = undoDepth();
        press (3, c.mods);
        release (3);
        EXPECT_EQ (step (3), c.expected);
        EXPECT_EQ ((int) auditions().size(), c.auditions);
        // Every press adds exactly one undo step, including right presses that clear.
        EXPECT_EQ (undoDepth(), depth + 1);
    }
}

TEST_F (StepRowTest, DragsPaintOrAdjustWithinOneGesture)
{
    editor->selectDrum (2);

    // TRIG: Shift-press paints accents across keys; a key beyond the length is skipped.
    processor->patterns[0].length = 5;
    // Length 5 puts keys 5 and 6 beyond the pattern, so the paint skips them.
    press (1, shiftLeft);
    for (int k : {2, 3, 4, 5, 6})
        dragTo (k, 1);
    release (6);
    for (int s : {1, 2, 3, 4})
        EXPECT_EQ (step (s).velocity, 127) << s;
    EXPECT_EQ (step (5), Step{});
    // The whole painted drag is a single undo step.
    EXPECT_EQ (undoDepth(), 1u);

    // A right-press clears without painting.
    press (2, rightButton);
    dragTo (3, 2);
    release (3);
    EXPECT_EQ (step (2), Step{});
    // The right press cleared only its own key; the drag over key 3 left its accent.
    EXPECT_EQ (step (3).velocity, 127);

    // CHANCE: 100 -> 75 at the press, 40 px up gives 95; 3 px changes nothing.
    processor->patterns[0].length = 16;
    editor->selectLane (3);
    setStep (7, {100});
    // The press alone takes probability from 100 to 75. The later drag of 40 px adds 20 to that,
    // since dragBy measures from the press rather than from the previous drag.
    press (7);
    dragBy (7, 3);
    EXPECT_EQ (step (7).probability, 75);
    dragBy (7, 40);
    EXPECT_EQ (step (7).probability, 95);
    release (7);

    // TUNE and DECAY: drags from the press, double-click resets.
    editor->selectLane (5);
    press (8);
    dragBy (8, 60);
    EXPECT_EQ (step (8).tuneOffset, 10);
    dragBy (8, 100);
    // 100 px up stops at 12, while 60 px gave 10.
    EXPECT_EQ (step (8).tuneOffset, 12);
    release (8);
    // A click count of 2 makes this a double-click, which resets tuneOffset.
    row().mouseDoubleClick (mouseWith (row(), key (8), leftButton, key (8), 2));
    EXPECT_EQ (step (8).tuneOffset, 0);

    editor->selectLane (6);
    press (9);
    dragBy (9, -7);
    release (9);
    EXPECT_EQ (step (9).decayOffset, -3);

    // A double-click beyond the length is a press there too: nothing.
    setStep (12, {100, 0, 100, 0, 0, 20});
    processor->patterns[0].length = 12;
    row().mouseDoubleClick (mouseWith (row(), key (12), leftButton, key (12), 2));
    EXPECT_EQ (step (12).decayOffset, 20);
}

TEST_F (StepRowTest, AGestureKeepsToItsPatternAndDrum)
{
    editor->selectDrum (2);
    editor->selectLane (5);
    press (4);
    // Between press and drag, the current pattern, the selected drum and a timer tick all change.
    // The gesture must still finish on slot 0, drum 2.
    processor->currentPatternIndex = 6;
    editor->selectDrum (9);
    editor->timerCallback();
    dragBy (4, 30);
    release (4);
    EXPECT_EQ (step (4), (Step{100, 0, 100, 0, 5}));
    EXPECT_EQ (processor->readLivePattern (6), Pattern{});
    EXPECT_EQ (undoDepth(), 1u);
}

TEST_F (StepRowTest, PagePillsShowThePagesAndBlinkOnThePlayingOne)
{
    // Length 20 needs two pages of 16 keys. Step 17 is on the second page, so that pill blinks
    // while the first page is viewed.
    processor->patterns[0].length = 20;
    processor->statusStep = 17;
    editor->viewedPage = 0;
    row().refresh();

    const struct
    {
        bool visible, on, blink;
    } expected[] = {{true, true, false}, {true, true, true}, {false, false, false}, {false, false, false}};
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (row().pagePills[j]->isVisible(), expected[j].visible);
        EXPECT_EQ (row().pagePills[j]->getToggleState(), expected[j].on);
        EXPECT_EQ (row().pagePills[j]->blink, expected[j].blink);
    }

    // On the second page keys 5..16 lie beyond the length and take no presses.
    row().pagePills[1]->onClick();
    EXPECT_EQ (editor->viewedPage, 1);
    // Viewing the playing page stops its blink.
    EXPECT_FALSE (row().pagePills[1]->blink);
    editor->selectLane (0);
    // On page 1, key 4 is step 20, past length 20: no change and no undo step. Key 3 is step 19,
    // which lane 0 sets to velocity 100 on drum 0, since no drum was selected here.
    press (4);
    release (4);
    EXPECT_EQ (processor->readLivePattern (0).steps[0][20], Step{});
    EXPECT_EQ (undoDepth(), 0u);
    press (3);
    release (3);
    EXPECT_EQ (step (19, 0).velocity, 100);

    // With 16 steps a single page remains, and no page pill shows.
    processor->patterns[0].length = 16;
    row().refresh();
    for (auto* pill : row().pagePills)
        EXPECT_FALSE (pill->isVisible());

    row().lanePills[4]->onClick();
    EXPECT_EQ (editor->selectedLane, 4);
    EXPECT_TRUE (row().lanePills[4]->getToggleState());
    EXPECT_FALSE (row().lanePills[0]->getToggleState());
}

} // namespace
} // namespace bexil::test
