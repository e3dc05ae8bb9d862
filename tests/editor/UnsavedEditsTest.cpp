// Edits made in the editor reach the host as changes it has to save, through the processor's own timer: soon after an
// edit, a few times a second at most while a gesture goes on, and never for what the host or the playing did.

#include "BeatEditingFixture.h"

#include "engine/FactoryBeats.h"
#include "engine/FactoryKits.h"

#include <functional>
#include <vector>

namespace bexil::test
{
namespace
{

constexpr juce::uint32 tick = 33;

class UnsavedEditsTest : public BeatEditingFixture
{
protected:
    void SetUp() override
    {
        BeatEditingFixture::SetUp();
        // The host is listening before settle runs, so whatever the fixture's setup marked is told
        // here and then cleared.
        processor->addListener (&host);
        settle();
    }

    void TearDown() override
    {
        // The listener is removed before the fixture's own teardown, so the processor keeps no
        // pointer to this member once the test ends.
        processor->removeListener (&host);
        BeatEditingFixture::TearDown();
    }

    /** Ticks long enough for anything marked to reach the host, then starts the count again. */
    void settle()
    {
        // Waiting one tick past the minimum interval lets any notice still held back by the rate
        // limit go out first; for an interval of N ms the loop below runs ceil((N + 33) / 33)
        // ticks.
        ticks (UnsavedChanges::minIntervalMs + tick);
        host.told.clear();
    }

    void ticks (juce::uint32 milliseconds)
    {
        // Time is spent in whole ticks, rounding up: ticks (2000) runs 61 ticks, moving the clock
        // 2013 ms.
        for (juce::uint32 spent = 0; spent < milliseconds; spent += tick)
        {
            // The clock moves first, so any notice sent in this pass is recorded with the new
            // time.
            now += tick;
            // The editor's timer runs before the processor's notice, so whatever it hands over in
            // this pass is told in the same tick.
            editor->timerCallback();
            processor->tellHostOfUnsavedChanges (now); // what the processor's timer does in a plug-in wrapper
        }
    }

    /** A host's view of the plug-in: when it was told of unsaved changes. */
    struct Host : juce::AudioProcessorListener
    {
        // The host keeps a reference to the fixture's clock, so each entry in told is the time at
        // which that notice arrived.
        explicit Host (const juce::uint32& clock) : now (clock) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Only changes to non-parameter state count as unsaved changes here; parameter
            // changes, which the host sees on its own, leave told untouched.
            if (details.nonParameterStateChanged)
                told.push_back (now);
        }
        const juce::uint32& now;
        std::vector<juce::uint32> told;
    };

    // Declared after the clock member it refers to, which the constructor reads only by reference.
    Host host{now};
};

TEST_F (UnsavedEditsTest, AGridDragReachesTheHostAFewTimesASecond)
{
    auto& grid = editor->beatGrid;
    const auto cell = [&grid] (int column) { return grid.cellRect (2, column).getCentre(); };

    // Slowly along the snare row, lighting a step on every move, two timer ticks apart: a second of edits.
    editor->mouseButtonDown = [] { return true; };
    // Fifteen moves, two ticks apart, span 15 × 66 = 990 ms of dragging from here.
    const auto start = now;
    grid.mouseDown (mouseWith (grid, cell (0), leftButton));
    for (int column = 1; column < 16; ++column)
    {
        ticks (2 * tick);
        grid.mouseDrag (mouseWith (grid, cell (column), leftButton, cell (0)));
    }
    grid.mouseUp (mouseWith (grid, cell (15)));
    // Confirms that the drag reached the last column; without this the timing checks below could
    // pass on a drag that edited nothing.
    ASSERT_EQ (processor->patterns[0].getStep (2, 15).velocity, 100);
    // The button is reported up again, so the editor no longer treats the gesture as going on
    // during the quiet ticks that follow.
    editor->mouseButtonDown = [] { return false; };
    const auto end = now;
    // A long quiet stretch lets the last held-back notice go out before the checks.
    ticks (2000);

    ASSERT_FALSE (host.told.empty());
    EXPECT_LE (host.told.front(), start + tick) << "the first edit is told at the next tick";
    // Consecutive notices must never come closer together than the minimum interval.
    for (size_t i = 1; i < host.told.size(); ++i)
        EXPECT_GE (host.told[i] - host.told[i - 1], UnsavedChanges::minIntervalMs) << "call " << i;
    // Allows one notice per interval over the drag, plus the first notice and a trailing one.
    EXPECT_LE (host.told.size(), (end - start) / UnsavedChanges::minIntervalMs + 2);
    EXPECT_GT (host.told.back(), end - tick) << "the drag's last steps are told too";
    // The last notice comes no later than one interval and one tick after the drag ended.
    EXPECT_LE (host.told.back(), end + UnsavedChanges::minIntervalMs + tick);
}

TEST_F (UnsavedEditsTest, EditsThroughThePanelsAndMenusAreTold)
{
    struct Case
    {
        const char* what;
        std::function<void (BexilEditor&)> edit;
    };
    const Case cases[] = {
        {"a step clicked",
         [] (BexilEditor& e)
         {
             auto& grid = e.beatGrid;
             const auto at = grid.cellRect (0, 4).getCentre();
             grid.mouseDown (mouseWith (grid, at, leftButton));
             grid.mouseUp (mouseWith (grid, at));
         }},
        {"swing", [] (BexilEditor& e) { e.patternPanel.swingKnob.slider.setValue (66.0, juce::sendNotificationSync); }},
        {"length", [] (BexilEditor& e) { e.patternPanel.changeLength (+1); }},
        {"step size",
         [] (BexilEditor& e) { e.patternPanel.stepSizeBox.setSelectedItemIndex (2, juce::sendNotificationSync); }},
        {"a pattern picked", [] (BexilEditor& e) { e.queuePattern (12); }},
        {"a chain slot added", [] (BexilEditor& e) { e.chainEditor.addPattern (3); }},
        {"the next kit", [] (BexilEditor& e) { e.stepKit (1); }},
        {"a kit from the menu",
         [this] (BexilEditor& e)
         {
             e.openKitMenu();
             menuResult (5);
         }},
        {"a factory beat from the menu",
         [this] (BexilEditor& e)
         {
             e.openBeatMenu();
             menuResult (4);
         }},
        {"a pad's output from the OUTPUT menu (the host does not list that parameter)",
         [] (BexilEditor& e)
         {
             e.selectDrum (1);
             e.soundPanel.outputMenu.setSelectedId (3, juce::sendNotificationSync);
             // The OUTPUT menu item with id 3 must set the pad's out parameter to 2.
             EXPECT_EQ (e.processor.padParamValue (1, "out"), 2.0f);
         }},
        {"SETUP: each drum to its own output",
         [this] (BexilEditor& e)
         {
             e.openCog();
             menuResult (11);
             EXPECT_EQ (e.processor.padParamValue (11, "out"), 12.0f);
         }},
        {"SETUP: all drums to Main",
         [this] (BexilEditor& e)
         {
             e.processor.setPadOutput (4, 7);
             // Forgetting what the preparation marked means the single expected notice comes from
             // the menu choice alone.
             e.processor.unsavedChanges.forget();
             e.openCog();
             menuResult (10);
             EXPECT_EQ (e.processor.padParamValue (4, "out"), 0.0f);
         }},
        {"a pattern cleared",
         [] (BexilEditor& e)
         {
             e.processor.writeLivePattern (0, beatToPattern (factoryBeats()[0]));
             // As above: only the clear is meant to be told.
             e.processor.unsavedChanges.forget();
             e.patternPanel.clearPill.onClick();
         }},
        {"an undo",
         [] (BexilEditor& e)
         {
             e.patternPanel.changeLength (+1);
             // The length change before this line is forgotten, so only the undo is counted.
             e.processor.unsavedChanges.forget();
             e.patternPanel.undoPill.onClick();
         }},
    };
    for (const auto& c : cases)
    {
        c.edit (*editor);
        // One tick is enough because settle waited out the interval, so nothing holds the notice
        // back.
        ticks (tick);
        EXPECT_EQ (host.told.size(), 1u) << c.what;
        // Clears the record and waits out the interval, so the next case starts with a fresh
        // count.
        settle();
    }
}

TEST_F (UnsavedEditsTest, WhatTheHostOrThePlayingDoesIsNotTold)
{
    struct Case
    {
        const char* what;
        std::function<void (BexilEditor&)> act;
    };
    const Case cases[] = {
        {"the editor opened again", [this] (BexilEditor&) { openEditor(); }},
        {"the host's pattern notes and the chain switching patterns",
         [] (BexilEditor& e)
         {
             for (const int slot : {5, 1, 30})
             {
                 // Each slot change is followed by the editor's timer, so the editor sees every
                 // switch as playback would show it.
                 e.processor.currentPatternIndex.exchange (slot);
                 e.timerCallback();
             }
         }},
        {"a state the host restores",
         [] (BexilEditor& e)
         {
             // A separate processor supplies a state whose pattern, chain, kit and selection all
             // differ from the current ones.
             BexilProcessor other (HostKind::plugin);
             other.writeLivePattern (4, beatToPattern (factoryBeats()[9]));
             other.setChain ({{4, 2, true}});
             applyKit (other, factoryKits()[2]);
             other.selectPattern (4);
             juce::MemoryBlock state;
             other.getStateInformation (state);
             e.processor.setStateInformation (state.getData(), (int) state.getSize());
         }},
        {"a parameter turned",
         [] (BexilEditor& e) { e.patternPanel.accentKnob.slider.setValue (0.8, juce::sendNotificationSync); }},
        {"the output a pad already has picked again",
         [] (BexilEditor& e)
         {
             e.selectDrum (0);
             // The menu is moved silently to another id, so the notifying selection of id 1 below
             // reports a change while leaving pad 0's output as it was.
             e.soundPanel.outputMenu.setSelectedId (2, juce::dontSendNotification);
             e.soundPanel.outputMenu.setSelectedId (1, juce::sendNotificationSync);
         }},
        {"what only the editor shows: drum, lane, page, look",
         [] (BexilEditor& e)
         {
             // Each of these four calls changes only what the editor shows.
             e.selectDrum (5);
             e.selectLane (3);
             e.setPage (1);
             e.setTheme (2);
         }},
    };
    for (const auto& c : cases)
    {
        c.act (*editor);
        // Each case waits far longer than one interval, so even a held-back notice would show up.
        ticks (2000);
        EXPECT_TRUE (host.told.empty()) << c.what;
        settle();
    }
}

} // namespace
} // namespace bexil::test
