/*
 * Tests that the editor's timer repaints only what changed on screen. open() installs a
 * RepaintRecorder as the canvas's cached image, so each repaint request lands in recorder->areas.
 * It then ticks three times and clears the record. Each tick moves the fixture clock 33 ms and
 * runs the timer callback. taken() hands over the recorded areas, except the keep-alive pixel, and
 * forgets them. Tests change processor state as the audio thread or host would. They then check
 * the areas with anyCovers and allInside, in canvas coordinates from inCanvas.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"

#include "editor/PatternEditing.h"

#include <vector>

namespace bexil::test
{
namespace
{

class TimerRepaintTest : public EditorFixture
{
protected:
    BexilEditor& open()
    {
        auto& e = openEditor();
        e.mouseButtonDown = [] { return false; };
        // recorder is a raw pointer into the canvas's image. It is only valid while that editor
        // lives, so tests that reset the editor call open() again.
        recorder = new RepaintRecorder ({0, 0, BexilEditor::canvasWidth, BexilEditor::canvasHeight});
        e.content.setCachedComponentImage (recorder); // the canvas owns it
        // The first ticks draw whatever the fresh editor has not shown yet.
        tick (3);
        recorder->areas.clear();
        return e;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // 33 ms per tick, roughly a 30 Hz timer.
            now += 33;
            editor->timerCallback();
        }
    }

    /** The areas repainted since the last call, forgotten afterwards, apart from the keep-alive pixel. */
    std::vector<juce::Rectangle<int>> taken()
    {
        auto areas = std::move (recorder->areas);
        // A moved-from vector is left in an unspecified state, so it is cleared before recording
        // goes on.
        recorder->areas.clear();
        // The one pixel that keeps the window's paint cycle going is asked for on every tick by design.
        std::erase (areas, editor->keepAlivePixel);
        return areas;
    }

    juce::Rectangle<int> inCanvas (juce::Component& c, juce::Rectangle<int> local) const
    {
        // Converts c-local coordinates to the canvas's, where the recorder collects areas.
        return editor->content.getLocalArea (&c, local);
    }

    /** What the audio thread does to a pad's scope ring: one peak per block. */
    static void pushPeaks (PadEngine& engine, float peak, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            const int index = engine.ringIndex.load();
            engine.peakRing[index] = peak;
            // The mask wraps the index, which holds only while ringSize is a power of two.
            engine.ringIndex = (index + 1) & (PadEngine::ringSize - 1);
        }
    }

    /** Whether every area lies inside one of the allowed ones. */
    static bool allInside (const std::vector<juce::Rectangle<int>>& areas,
                           const std::vector<juce::Rectangle<int>>& allowed)
    {
        for (const auto& a : areas)
        {
            bool inside = false;
            for (const auto& r : allowed)
                inside = inside || r.contains (a);
            if (!inside)
                return false;
        }
        return true;
    }

    RepaintRecorder* recorder = nullptr;
};

TEST_F (TimerRepaintTest, AStoppedSilentEditorRepaintsNothing)
{
    open();
    // The audio thread keeps the scope rings turning with silence while the transport stands.
    for (int i = 0; i < 30; ++i)
    {
        for (auto& engine : processor->padEngines)
            pushPeaks (engine, 0.0f, 7);
        tick();
    }
    const auto areas = taken();
    // The streamed message is only evaluated when the check fails. Then areas is non-empty and
    // front() has an element.
    EXPECT_TRUE (areas.empty()) << areas.size() << " repaints, first " << areas.front().toString();
}

TEST_F (TimerRepaintTest, APlayheadMoveRepaintsOnlyTheColumnsAndKeysItLeavesAndEnters)
{
    auto& e = open();
    processor->statusPlaying = true;
    processor->statusStep = 4;
    tick();
    // Drawing step 4 first leaves only the 4 to 5 move for the next check.
    taken();

    processor->statusStep = 5;
    tick();
    const auto areas = taken();
    ASSERT_FALSE (areas.empty());

    auto& grid = e.beatGrid;
    const auto column = [&] (int step)
    { return inCanvas (grid, grid.cellRect (0, step).withTop (0).withHeight (grid.getHeight())).expanded (3, 0); };
    const auto key = [&] (int k) { return inCanvas (e.stepRow, e.stepRow.keyRect (k).expanded (4)); };
    EXPECT_TRUE (allInside (areas, {column (4), column (5), key (4), key (5), e.display.getBoundsInParent()}));
    // Both the new column (row 11 at step 5) and the old one (row 0 at step 4) are drawn.
    EXPECT_TRUE (anyCovers (areas, inCanvas (grid, grid.cellRect (11, 5))));
    EXPECT_TRUE (anyCovers (areas, inCanvas (grid, grid.cellRect (0, 4))));

    // A step on another page leaves the viewed page's keys alone but is no longer drawn on the old column.
    processor->patterns[0].length = 32;
    e.refreshViews();
    taken();
    processor->statusStep = 20;
    tick();
    EXPECT_TRUE (allInside (taken(), {column (5), key (5), e.display.getBoundsInParent(),
                                      inCanvas (e.stepRow, e.stepRow.pagePills[1]->getBoundsInParent())}));

    // Stopping takes the playhead off its column.
    processor->statusPlaying = false;
    processor->statusStep = -1;
    e.setPage (1);
    taken();
    // On page index 1, step 21 falls in column 5; the -1 that follows must clear it there.
    processor->statusStep = 21;
    tick();
    taken();
    processor->statusStep = -1;
    tick();
    EXPECT_TRUE (anyCovers (taken(), inCanvas (grid, grid.cellRect (11, 5))));
}

TEST_F (TimerRepaintTest, ChangesMadeBehindTheEditorRepaintTheGridWhole)
{
    const struct
    {
        const char* what;
        std::function<void (BexilProcessor&)> change;
    } table[] = {
        {"a recorded hit", [] (BexilProcessor& p) { p.patterns[0].writeRecordedHit (3, 9, 100); }},
        {"mute automation", [] (BexilProcessor& p) { p.padParams[2].mute->store (1.0f); }},
        {"solo automation", [] (BexilProcessor& p) { p.padParams[11].solo->store (1.0f); }},
        {"a restored length", [] (BexilProcessor& p) { p.patterns[0].length = 12; }},
    };
    for (const auto& row : table)
    {
        // Each row starts from a fresh plugin processor and editor, dropping the editor before the
        // processor it uses.
        editor.reset();
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
        auto& e = open();
        row.change (*processor);
        tick();
        // Each change skips the editor, so the timer has to notice it and repaint the whole grid.
        // The second tick checks that this happens once, not every tick.
        EXPECT_TRUE (anyCovers (taken(), e.beatGrid.getBoundsInParent())) << row.what;
        tick();
        EXPECT_FALSE (anyCovers (taken(), e.beatGrid.getBoundsInParent())) << row.what << ": once is enough";
    }
}

TEST_F (TimerRepaintTest, PatternLabelsFollowEveryWayThePatternChanges)
{
    // A1 as a fresh app has it, then patterns whose length, step size and swing all differ from it.
    const auto patternOf = [] (int length, int stepSize, int swing)
    {
        Pattern p;
        p.length = length;
        p.stepSize = stepSize;
        p.swing = swing;
        return p;
    };
    // a1's swing of 54 differs from every other pattern's, so any switch shows in the swing text.
    const auto a1 = patternOf (16, 0, 54);
    const auto a2 = patternOf (12, 1, 50), a8 = patternOf (32, 2, 64), c3 = patternOf (48, 3, 71);

    const auto restoredState = [&]
    {
        BexilProcessor other (HostKind::plugin);
        other.writeLivePattern (0, a8);
        juce::MemoryBlock state;
        other.getStateInformation (state);
        return state;
    }();
    const auto restore = [&] (BexilEditor& e)
    { e.processor.setStateInformation (restoredState.getData(), (int) restoredState.getSize()); };
    const auto click = [] (PatternPanel& panel, int button)
    {
        auto& b = *panel.patternButtons[button];
        b.mouseDown (mouseWith (b, {5, 5}, leftButton));
    };

    const struct
    {
        const char* what;
        std::function<void (BexilEditor&)> prepare, change;
        int ticks; // 0: the editor made the change and must show it before returning
        int slot;
        Pattern shows;
    } table[] = {
        {"pattern button 2", {}, [&] (BexilEditor& e) { click (e.patternPanel, 1); }, 0, 1, a2},
        {"pattern button 8", {}, [&] (BexilEditor& e) { click (e.patternPanel, 7); }, 0, 7, a8},
        {"a button of bank C", [] (BexilEditor& e) { e.patternPanel.bankPills[2]->onClick(); },
         [&] (BexilEditor& e) { click (e.patternPanel, 2); }, 0, 18, c3},
        {"a pattern note from the host", {}, [] (BexilEditor& e) { e.processor.currentPatternIndex = 7; }, 1, 7, a8},
        {"undo",
         [] (BexilEditor& e)
         {
             // A swing drag to 66 makes one undoable edit, which the undo row then reverts to a1's
             // 54.
             auto& swing = e.patternPanel.swingKnob.slider;
             swing.onDragStart();
             swing.setValue (66.0, juce::sendNotificationSync);
             swing.onDragEnd();
         },
         [] (BexilEditor& e) { e.patternPanel.undoPill.onClick(); }, 0, 0, a1},
        {"paste", [] (BexilEditor& e) { copyPatternToClipboard (e.processor, 7); },
         [] (BexilEditor& e) { e.patternPanel.pastePill.onClick(); }, 0, 0, a8},
        {"a state the host restored", {}, restore, 1, 0, a8},
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        editor.reset();
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
        for (const auto& [slot, pattern] : {std::pair{0, a1}, {1, a2}, {7, a8}, {18, c3}})
            processor->writeLivePattern (slot, pattern);
        auto& e = open();
        auto& panel = e.patternPanel;
        if (row.prepare)
        {
            row.prepare (e);
            tick();
        }
        taken();
        // Taken before the change, so the length row is only required to repaint when the length
        // actually differs.
        const int lengthBefore = processor->patterns[(size_t) e.currentPattern()].length.load();

        row.change (e);
        tick (row.ticks);
        const auto areas = taken();

        ASSERT_EQ (e.currentPattern(), row.slot);
        auto& swing = panel.swingKnob.slider;
        // The swing text is the value with a percent sign, e.g. "64%" for a8.
        EXPECT_EQ (swing.getTextFromValue (swing.getValue()), juce::String (row.shows.swing) + "%");
        auto& knob = panel.swingKnob;
        EXPECT_TRUE (anyCovers (areas, inCanvas (knob, knob.getLocalBounds().removeFromBottom (14))))
            << "the swing text under the dial";
        if (row.shows.length != lengthBefore)
        {
            EXPECT_TRUE (anyCovers (areas, inCanvas (panel, panel.lengthRow))) << "the length";
        }
        EXPECT_EQ (panel.stepSizeBox.getSelectedItemIndex(), row.shows.stepSize);
        EXPECT_EQ (panel.stepSizeBox.getText(), panel.stepSizeBox.getItemText (row.shows.stepSize));
        // The note header is only required to repaint when the change leaves slot 0.
        if (row.slot != 0)
        {
            EXPECT_TRUE (anyCovers (areas, inCanvas (panel, {0, 0, panel.getWidth(), 30}))) << "the note header";
        }
    }
}

TEST_F (TimerRepaintTest, FlashesMetersAndTheScopeRepaintOnlyWhileTheyMove)
{
    auto& e = open();

    // A raised triggerCount is what the editor reads as a hit on pad 6.
    ++processor->padEngines[6].triggerCount;
    tick();
    const auto pad = inCanvas (e.padRow, e.padRow.padRect (6).expanded (2.0f).getSmallestIntegerContainer());
    auto areas = taken();
    // pad.reduced(2) is the pad itself; every repaint must stay within the pad plus its 2 px
    // margin.
    EXPECT_TRUE (anyCovers (areas, pad.reduced (2)));
    EXPECT_TRUE (allInside (areas, {pad}));
    tick (6); // 140 ms of flash and 40 ms more
    taken();
    tick (2);
    EXPECT_TRUE (taken().empty()) << "the flash is over";

    // However late the first tick after a flash comes, it still draws the unlit pad.
    ++processor->padEngines[2].triggerCount;
    tick();
    taken();
    // A 400 ms gap, well past the flash, before the next tick.
    now += 400;
    tick();
    EXPECT_TRUE (anyCovers (taken(), inCanvas (e.padRow, e.padRow.padRect (2).getSmallestIntegerContainer())));
    tick();
    EXPECT_TRUE (taken().empty());

    const auto meter = inCanvas (e.masterPanel, e.masterPanel.meterArea.expanded (2));
    processor->masterPeak[0] = 0.5f;
    tick();
    areas = taken();
    // A new level repaints only the meter and its margin.
    EXPECT_TRUE (anyCovers (areas, meter) && allInside (areas, {meter}));
    tick();
    EXPECT_TRUE (taken().empty()) << "an unchanged level";

    // The selected drum's scope follows its ring while there is sound in view, then draws one silent frame.
    auto& engine = processor->padEngines[0];
    const auto scope = inCanvas (e.soundPanel.scope, e.soundPanel.scope.getLocalBounds());
    pushPeaks (engine, 0.8f, 1);
    tick();
    EXPECT_TRUE (anyCovers (taken(), scope));
    // After one loud block, ringSize - 3 silent blocks push it out of the view.
    pushPeaks (engine, 0.0f, PadEngine::ringSize - 3); // the loud block has left the view
    tick();
    EXPECT_TRUE (anyCovers (taken(), scope)) << "the frame that shows the sound gone";
    pushPeaks (engine, 0.0f, 5);
    tick();
    // Once the silent frame is drawn, further silence repaints nothing.
    EXPECT_TRUE (taken().empty()) << "silence in view, already drawn";
}

} // namespace
} // namespace bexil::test
