#include "BeatEditingFixture.h"

#include "editor/PatternEditing.h"
#include "engine/Parameters.h"

#include <vector>

namespace bexil::test
{
namespace
{

constexpr Step tweaked{100, 2, 50, 1, 3, -7};

class BeatGridTest : public BeatEditingFixture
{
protected:
    BeatGrid& grid() { return editor->beatGrid; }
    juce::Point<int> cell (int row, int column) { return grid().cellRect (row, column).getCentre(); }
    Step step (int slot, int row, int s) { return processor->patterns[(size_t) slot].getStep (row, s); }
    void setStep (int slot, int row, int s, Step v) { processor->patterns[(size_t) slot].setStep (row, s, v); }

    void press (juce::Point<int> p, juce::ModifierKeys mods = leftButton)
    {
        grid().mouseDown (mouseWith (grid(), p, mods));
    }
    void dragTo (juce::Point<int> p, juce::Point<int> from)
    {
        grid().mouseDrag (mouseWith (grid(), p, leftButton, from));
    }
    /** Release, then one editor tick with the buttons up: the gesture is over. */
    void release (juce::Point<int> p)
    {
        grid().mouseUp (mouseWith (grid(), p));
        editor->timerCallback();
    }
};

TEST_F (BeatGridTest, RowsColumnsAndTheDeadStrip)
{
    ASSERT_EQ (grid().getBounds(), juce::Rectangle<int> (16, 382, 1248, 228));
    EXPECT_EQ (grid().rowHeight(), 16);
    EXPECT_FLOAT_EQ (grid().columnWidth(), 66.75f);

    const std::pair<int, int> rows[] = {{0, -1}, {21, -1}, {22, 0}, {37, 0}, {38, 1}, {198, 11}, {227, 11}};
    for (const auto& [y, row] : rows)
        EXPECT_EQ (grid().rowAt (y), row) << "y " << y;

    const std::pair<int, int> columns[] = {{0, -1},    {167, -1},  {168, 0},   {234, 0},  {235, 1},
                                           {1169, 14}, {1170, 15}, {1247, 15}, {5000, 15}};
    for (const auto& [x, column] : columns)
        EXPECT_EQ (grid().stepAt (x), column) << "x " << x;

    EXPECT_EQ (grid().cellRect (3, 2), juce::Rectangle<int> (301, 70, 66, 16));
    EXPECT_EQ (grid().cellRect (11, 15), juce::Rectangle<int> (1169, 198, 66, 16));

    // Presses above the rows and in the strip between the solo buttons and the cells do nothing.
    for (const auto p : {juce::Point<int> (200, 10), juce::Point<int> (165, 30)})
    {
        press (p);
        release (p);
    }
    EXPECT_EQ (processor->readLivePattern (0), Pattern{});
    EXPECT_EQ (undoDepth(), 0u);
}

TEST_F (BeatGridTest, PressesToggleStepsAuditionAndSelectTheDrum)
{
    struct Case
    {
        const char* what;
        juce::ModifierKeys mods;
        Step start, expected;
        int audition;
    };
    const Case cases[] = {
        {"Shift on an empty step: accent, tweaks kept", shiftLeft, {0, 2, 50, 1, 3, -7}, {127, 2, 50, 1, 3, -7}, 127},
        {"plain press on an empty step", leftButton, {}, {100}, 100},
        {"middle button", juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier), {}, {100}, 100},
        {"press on a lit step clears everything", leftButton, tweaked, {}, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setStep (0, 4, 2, c.start);
        editor->selectDrum (0);
        const auto depth = undoDepth();

        press (cell (4, 2), c.mods);
        release (cell (4, 2));

        EXPECT_EQ (step (0, 4, 2), c.expected);
        EXPECT_EQ (editor->selectedDrum, 4);
        EXPECT_EQ (undoDepth(), depth + 1);
        using Hits = std::vector<std::pair<int, int>>;
        const auto expectedHits = c.audition < 0 ? Hits{} : Hits{{4, c.audition}};
        EXPECT_EQ (auditions(), expectedHits);
    }

    // Beyond the length: nothing at all.
    processor->patterns[0].length = 2;
    press (cell (4, 2));
    release (cell (4, 2));
    EXPECT_EQ (step (0, 4, 2), Step{});
    EXPECT_TRUE (auditions().empty());

    // Name column selects the drum with any button; mute and solo flip the pad's parameters.
    press (cell (7, 0).withX (40), rightButton);
    EXPECT_EQ (editor->selectedDrum, 7);
    auto* mute = processor->parameters.getParameter (padParamId (0, "mute"));
    ASSERT_NE (mute, nullptr);
    press ({120, 30});
    EXPECT_EQ (mute->getValue(), 1.0f);
    press ({120, 30}, rightButton);
    EXPECT_EQ (mute->getValue(), 0.0f);
    press ({150, 30});
    EXPECT_EQ (processor->parameters.getParameter (padParamId (0, "solo"))->getValue(), 1.0f);
}

TEST_F (BeatGridTest, ADragPaintsThePressedRowAsOneUndoEntry)
{
    processor->patterns[0].length = 20;
    editor->setPage (1); // steps 17..32, of which 17..20 exist
    ASSERT_EQ (editor->viewedPage, 1);
    setStep (0, 3, 17, tweaked);

    press (cell (3, 0));               // step 17: on
    dragTo (cell (5, 1), cell (3, 0)); // over another row: paints row 3, keeping the step's tweaks
    EXPECT_EQ (step (0, 3, 17), (Step{100, 2, 50, 1, 3, -7}));
    setStep (0, 3, 17, {}); // the column last handled is not written again
    dragTo (cell (3, 1).translated (9, 0), cell (3, 0));
    dragTo (cell (3, 2), cell (3, 0));
    dragTo (cell (3, 3), cell (3, 0));
    dragTo (cell (3, 4), cell (3, 0)); // step 21: beyond the length
    dragTo ({5000, 100}, cell (3, 0)); // beyond the last column: column 15, still beyond the length
    release (cell (3, 4));

    EXPECT_EQ (step (0, 3, 16), Step{100});
    EXPECT_EQ (step (0, 3, 17), Step{});
    EXPECT_EQ (step (0, 3, 18), Step{100});
    EXPECT_EQ (step (0, 3, 19), Step{100});
    EXPECT_EQ (step (0, 5, 17), Step{});
    EXPECT_EQ (undoDepth(), 1u);
    EXPECT_EQ (grid().dragRow, -1);

    // A drag after the release writes nothing; a press on a lit step starts a clearing drag that keeps only
    // its own row and pattern, even when another pattern becomes current on the way.
    dragTo (cell (3, 1), cell (3, 0));
    press (cell (3, 0));
    processor->currentPatternIndex = 5;
    editor->timerCallback(); // the page goes back to 0 for the new 16-step pattern
    dragTo (cell (3, 2), cell (3, 0));
    release (cell (3, 2));
    EXPECT_EQ (step (0, 3, 16), Step{});
    EXPECT_EQ (step (0, 3, 18), Step{});
    EXPECT_EQ (step (0, 3, 19), Step{100});
    EXPECT_EQ (processor->readLivePattern (5), Pattern{});
    EXPECT_EQ (undoDepth(), 2u);

    ASSERT_TRUE (processor->undoPatternEdit());
    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (step (0, 3, 17), tweaked);
    EXPECT_EQ (step (0, 3, 16), Step{});
}

TEST_F (BeatGridTest, StepMenuAppliesToTheStepItWasOpenedOn)
{
    setStep (0, 1, 4, {100, 3});
    press (cell (1, 4), rightButton);
    EXPECT_EQ (undoDepth(), 0u);         // opening changes nothing
    EXPECT_EQ (editor->selectedDrum, 0); // and selects no drum
    EXPECT_TRUE (auditions().empty());
    ASSERT_EQ (openMenus.size(), 1u);

    juce::StringArray texts;
    juce::Array<int> ticked;
    for (juce::PopupMenu::MenuItemIterator it (openMenus[0]); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.isSeparator ? juce::String ("--") : item.text);
        if (item.isTicked)
            ticked.add (item.itemID);
    }
    EXPECT_EQ (texts.joinIntoString ("|"),
               "SNARE  STEP 5|Normal|Accent|Soft (ghost)|--|Flam|Roll x2|Roll x3|Roll x4|--|"
               "Chance 50%|Only in fills|Not in fills|--|Reset tweaks|Clear step");
    EXPECT_EQ (ticked, (juce::Array<int>{stepMenuNormal, stepMenuRoll3}));

    // The pattern changes while the menu is open: the result still edits A1, with its undo entry.
    processor->currentPatternIndex = 2;
    menuResult (stepMenuRoll3);
    EXPECT_EQ (step (0, 1, 4), (Step{100, 0}));
    EXPECT_EQ (step (2, 1, 4), Step{});
    EXPECT_FALSE (editor->undoSnapshotTaken);

    press (cell (1, 6), rightButton); // now on A3: its empty step 7
    menuResult (0);                   // dismissed
    EXPECT_EQ (undoDepth(), 1u);
    press (cell (1, 6), rightButton);
    menuResult (stepMenuChance50);
    EXPECT_EQ (step (2, 1, 6), (Step{100, 0, 50}));
    EXPECT_EQ (undoDepth(), 2u);

    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (step (2, 1, 6), Step{});
    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (step (0, 1, 4), (Step{100, 3}));
}

TEST_F (BeatGridTest, PressesAndMenuResultsMakeOneUndoEntryEach)
{
    press (cell (0, 0));
    release (cell (0, 0));
    press (cell (0, 1));
    release (cell (0, 1));
    press (cell (0, 2), rightButton);
    menuResult (stepMenuAccent);
    EXPECT_EQ (undoDepth(), 3u);

    // Without a tick between them, two presses share the snapshot of the first.
    press (cell (0, 3));
    grid().mouseUp (mouseWith (grid(), cell (0, 3)));
    press (cell (0, 4));
    release (cell (0, 4));
    EXPECT_EQ (undoDepth(), 4u);
}

} // namespace
} // namespace bexil::test
