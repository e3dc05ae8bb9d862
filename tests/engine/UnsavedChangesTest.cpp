// What tells the host that a project has changes to save: every change of what a saved project holds besides the
// parameters, reaching the host a few times a second at most, and nothing of what the host did itself.

#include "engine/FactoryBeats.h"
#include "engine/FactoryKits.h"
#include "state/UserFolder.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDocumentsFolder.h"

#include <functional>
#include <vector>

namespace bexil::test
{
namespace
{

// Each case runs a fresh UnsavedChanges through its ticks in order. Each tick may call mark(),
// then calls takeForHost with a millisecond time, which must return true only when the host is to
// be told now. In the drag case calls land at 0, 300, 600 and 900, so these rows need
// minIntervalMs above 200 and at most 300. At 900 the mark from 700 is still pending and goes out,
// though nothing new was marked.
TEST (UnsavedChanges, TheHostIsToldAtMostOncePerIntervalAndNoMarkIsLost)
{
    // Taken from the class, so the rows that sit at interval - 1 and interval follow whatever
    // minimum it sets.
    constexpr auto interval = UnsavedChanges::minIntervalMs;
    // at is the time passed to takeForHost, markFirst says whether mark() comes first, and told is
    // the expected return.
    struct Tick
    {
        juce::uint32 at;
        bool markFirst;
        bool told;
    };
    struct Case
    {
        const char* what;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        {"nothing marked", {{0, false, false}, {1000, false, false}}},
        {"one mark is told once", {{0, true, true}, {33, false, false}, {5000, false, false}}},
        {"a mark just after a call waits for the interval",
         {{0, true, true},
          {33, true, false},
          {interval - 1, false, false},
          {interval, false, true},
          {interval + 33, false, false}}},
        {"marks on every tick of a long drag: one call per interval",
         {{0, true, true},
          {100, true, false},
          {200, true, false},
          {300, true, true},
          {400, true, false},
          {500, true, false},
          {600, true, true},
          {700, true, false},
          {900, false, true},
          {2000, false, false}}},
        {"the first mark is told at once, whenever it comes", {{7, false, false}, {40, true, true}}},
        {"the millisecond counter wraps between two calls",
         {{0xffffff00u, true, true}, {0xffffff00u + 100, true, false}, {200, false, true}}},
    };
    for (const auto& c : cases)
    {
        // A new instance per case, so no pending mark or last-call time carries over from the case
        // before.
        UnsavedChanges changes;
        for (const auto& tick : c.ticks)
        {
            if (tick.markFirst)
                changes.mark();
            EXPECT_EQ (changes.takeForHost (tick.at), tick.told) << c.what << ", at " << tick.at;
        }
    }
}

TEST (UnsavedChanges, ARestoreLeavesNothingMarked)
{
    UnsavedChanges changes;
    changes.mark();
    {
        // Restoring works by scope. While it lives, marks don't reach the host. When it ends, the
        // mark made before it is gone as well, as the checks after the block show.
        const UnsavedChanges::Restoring restoring (changes);
        changes.mark(); // what the restore writes
        EXPECT_FALSE (changes.takeForHost (0)) << "nothing reaches the host while a restore runs";
    }
    EXPECT_FALSE (changes.isMarked()) << "the state is the host's own; earlier marks went with the old state";
    EXPECT_FALSE (changes.takeForHost (1000));

    // Marking works normally once the scope has ended, and with nothing told since, the next
    // takeForHost returns true.
    changes.mark();
    EXPECT_TRUE (changes.takeForHost (2000)) << "the next edit after a restore is told";
}

/** Counts the calls that tell a host of unsaved changes, as a host's wrapper would see them. */
struct HostDisplayLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // A call flagging nonParameterStateChanged counts as a project change. Every other change
    // notice is counted in other instead.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++projectChanged;
        else
            ++other;
    }
    int projectChanged = 0;
    int other = 0;
};

// 4800 frames of a constant 0.25 at 48 kHz, a tenth of a second, named "tick".
SampleRef shortSample()
{
    auto s = std::make_shared<SampleData>();
    s->samples.assign (4800, 0.25f);
    s->sampleRate = 48000.0;
    s->name = "tick";
    return s;
}

// Takes the pattern by value and returns the copy with one step set, so a case can start from a
// default-constructed {} pattern.
Pattern withStep (Pattern p, int row, int col, int velocity)
{
    p.steps[(size_t) row][(size_t) col] = hit (velocity);
    return p;
}

using Action = std::function<void (BexilProcessor&)>;

// prepare runs before forget() clears the mark, so only what act does decides whether the project
// ends up marked. marks is that expected outcome.
struct OperationCase
{
    const char* what;
    Action prepare; // made before the mark is read as clear
    Action act;
    bool marks;
};

// The chain is captured by value, so the Action still holds it when it runs later, once per case.
Action chainOf (std::vector<ChainSlot> chain)
{
    return [chain] (BexilProcessor& p) { p.setChain (chain); };
}

// Fills the clipboard with pattern 0 the way a copy does. The pattern is read first, then
// clipboard and clipboardValid change together while sharedStateLock is held.
void copyA1 (BexilProcessor& p)
{
    auto copy = p.readLivePattern (0);
    const juce::ScopedLock lock (p.sharedStateLock);
    p.clipboard = std::move (copy);
    p.clipboardValid = true;
}

// For each case: a fresh plug-in processor, prepare, forget(), act. It then checks the mark, and
// checks what a listening host hears from one tellHostOfUnsavedChanges call at time 1000.
void checkOperations (const std::vector<OperationCase>& cases)
{
    const TempDocumentsFolder documents;
    for (const auto& c : cases)
    {
        BexilProcessor processor (HostKind::plugin);
        EXPECT_FALSE (processor.unsavedChanges.isMarked()) << "a fresh instance holds nothing unsaved";
        if (c.prepare)
            c.prepare (processor);
        // Drops whatever prepare marked, since most preparations are edits themselves, so the
        // check below sees act alone.
        processor.unsavedChanges.forget();

        c.act (processor);
        EXPECT_EQ (processor.unsavedChanges.isMarked(), c.marks) << c.what;

        // The host hears of it only through the message thread's call.
        HostDisplayLog host;
        processor.addListener (&host);
        // With the mark set, one call must tell the host exactly once. The listener is attached
        // only around this call, so edits made earlier in the case are not counted here.
        processor.tellHostOfUnsavedChanges (1000);
        processor.removeListener (&host);
        EXPECT_EQ (host.projectChanged, c.marks ? 1 : 0) << c.what;
    }
}

TEST (UnsavedChanges, EveryChangeOfWhatAProjectHoldsBesidesTheParametersMarksIt)
{
    checkOperations ({
        {"a step set in place (grid, step row, keys)",
         {},
         [] (auto& p) { p.patterns[0].setStep (11, 63, hit (77)); },
         true},
        {"a pattern written", {}, [] (auto& p) { p.writeLivePattern (9, withStep ({}, 2, 3, 100)); }, true},
        {"length", {}, [] (auto& p) { p.patterns[3].setLength (12); }, true},
        {"step size", {}, [] (auto& p) { p.patterns[3].setStepSize (2); }, true},
        {"swing", {}, [] (auto& p) { p.patterns[0].setSwing (71); }, true},
        {"a pattern's name",
         {},
         [] (auto& p)
         {
             // The name is set with sharedStateLock held, unlike the step, length and swing
             // setters in the cases above.
             const juce::ScopedLock lock (p.sharedStateLock);
             p.patterns[0].setName ("Mine");
         },
         true},
        {"another pattern picked", {}, [] (auto& p) { p.selectPattern (5); }, true},
        {"an edit undone",
         [] (auto& p)
         {
             // The snapshot is pushed before the step changes, so the undo has an edit to take
             // back.
             p.pushPatternUndo (0);
             p.patterns[0].setStep (0, 1, hit (90));
         },
         [] (auto& p) { p.undoPatternEdit(); }, true},
        {"an undo that takes the editor back to another slot", [] (auto& p) { p.pushPatternUndo (4); },
         [] (auto& p) { p.undoPatternEdit(); }, true},
        {"a paste", copyA1, [] (auto& p) { p.pastePattern (20); }, true},
        {"a chain", {}, chainOf ({{1, 2, false}}), true},
        {"a chain slot's repeats", chainOf ({{1, 2, false}}), chainOf ({{1, 3, false}}), true},
        {"a chain emptied", chainOf ({{1, 2, false}}), chainOf ({}), true},
        {"another kit", {}, [] (auto& p) { applyKit (p, factoryKits()[4]); }, true},
        {"a user sample", {}, [] (auto& p) { p.setUserSample (2, shortSample()); }, true},
        {"a user sample cleared", [] (auto& p) { p.setUserSample (2, shortSample()); },
         [] (auto& p) { p.clearUserSample (2); }, true},
        {"a factory beat", {}, [] (auto& p) { p.loadFactoryBeat (factoryBeats()[12], 14); }, true},
        {"a kit saved under a new name",
         {},
         [] (auto& p) { EXPECT_EQ (p.saveKitFile ("Fresh"), SaveOutcome::saved); },
         true},
        {"a kit file loaded",
         [] (auto& p)
         {
             // Saving puts Saved.bexilkit in userFolder ("Kits") for act to load, and factory kit
             // 0 is applied after it.
             EXPECT_EQ (p.saveKitFile ("Saved"), SaveOutcome::saved);
             applyKit (p, factoryKits().front());
         },
         [] (auto& p) { EXPECT_TRUE (p.loadKitFile (userFolder ("Kits").getChildFile ("Saved.bexilkit"))); }, true},
        {"a pad's output", {}, [] (auto& p) { p.setPadOutput (3, 4); }, true},
        {"a pad's output through its parameter, as the editor's menu sets it",
         {},
         [] (auto& p) { setParameterValue (p.parameters, padParamId (9, "out"), 12.0f); },
         true},
        {"each drum to its own output", {}, [] (auto& p) { p.routeAllPadsToOwnOutputs(); }, true},
        {"all drums back to Main", [] (auto& p) { p.setPadOutput (0, 5); }, [] (auto& p) { p.routeAllPadsToMain(); },
         true},
        {"a beat saved: the pattern takes its name",
         {},
         [] (auto& p) { EXPECT_EQ (p.saveBeatFile ("Groove", 0), SaveOutcome::saved); },
         true},
        {"a beat file loaded", [] (auto& p) { EXPECT_EQ (p.saveBeatFile ("Groove", 0), SaveOutcome::saved); },
         [] (auto& p) { EXPECT_TRUE (p.loadBeatFile (userFolder ("Beats").getChildFile ("Groove.bexilbeat"), 30)); },
         true},
    });
}

TEST (UnsavedChanges, WhatChangesNothingTheHostHasToSaveLeavesItUnmarked)
{
    checkOperations ({
        {"a parameter: the host sees those itself",
         {},
         [] (auto& p) { setParameterValue (p.parameters, padParamId (1, "tone"), 0.9f); },
         false},
        {"the output a pad has", [] (auto& p) { p.setPadOutput (2, 6); }, [] (auto& p) { p.setPadOutput (2, 6); },
         false},
        {"all drums to Main when they are", {}, [] (auto& p) { p.routeAllPadsToMain(); }, false},
        {"a step set to the value it holds",
         {},
         [] (auto& p) { p.patterns[0].setStep (0, 0, p.patterns[0].getStep (0, 0)); },
         false},
        {"a pattern written over itself", {}, [] (auto& p) { p.writeLivePattern (2, p.readLivePattern (2)); }, false},
        {"the swing it has", {}, [] (auto& p) { p.patterns[1].setSwing (p.patterns[1].swing.load()); }, false},
        {"a swing beyond the range on a pattern at the top of it", [] (auto& p) { p.patterns[1].setSwing (75); },
         [] (auto& p) { p.patterns[1].setSwing (90); }, false},
        {"the current pattern picked again", {}, [] (auto& p) { p.selectPattern (0); }, false},
        {"the chain it has", chainOf ({{3, 1, true}}), chainOf ({{3, 1, true}}), false},
        {"the kit it has: only parameters move", {}, [] (auto& p) { applyKit (p, factoryKits().front()); }, false},
        {"a pad with no user sample cleared", {}, [] (auto& p) { p.clearUserSample (5); }, false},
        {"an undo snapshot and a copy",
         {},
         [] (auto& p)
         {
             // Neither an undo snapshot nor a clipboard copy is expected to mark, since neither is
             // part of a saved project.
             p.pushPatternUndo (0);
             copyA1 (p);
         },
         false},
        {"nothing to undo", {}, [] (auto& p) { p.undoPatternEdit(); }, false},
        {"pad hits and requests",
         {},
         [] (auto& p)
         {
             // A pad hit from the UI, plus the record, run and fill flags, none of which may mark.
             p.pushUiTrigger (3, 100);
             p.recordEnabled = true;
             p.clockRunRequested = true;
             p.fillRequested = true;
         },
         false},
        {"a kit file that can't be read",
         {},
         [] (auto& p) { p.loadKitFile (userFolder ("Kits").getChildFile ("Missing.bexilkit")); },
         false},
    });
}

TEST (UnsavedChanges, AStateTheHostRestoresIsNoChange)
{
    BexilProcessor edited (HostKind::plugin);
    edited.writeLivePattern (6, withStep ({}, 4, 4, 110));
    edited.setChain ({{6, 2, true}});
    edited.setUserSample (1, shortSample());
    applyKit (edited, factoryKits()[7]);
    edited.selectPattern (6);
    edited.setPadOutput (5, 9);
    juce::MemoryBlock state;
    // state holds a pattern, chain, user sample, kit, selected pattern and pad output that all
    // differ from a fresh instance's.
    edited.getStateInformation (state);

    BexilProcessor processor (HostKind::plugin);
    processor.patterns[0].setStep (0, 5, hit (99)); // an edit not yet told: the restore replaces it
    ASSERT_TRUE (processor.unsavedChanges.isMarked());

    // A full restore must clear the pending mark left by the step set above.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor.currentPatternIndex.load(), 6) << "the state did restore";
    ASSERT_EQ (processor.padParamValue (5, "out"), 9.0f);
    EXPECT_FALSE (processor.unsavedChanges.isMarked());

    // Data that is no state changes nothing, so an edit not yet told stays to be told.
    processor.patterns[0].setStep (0, 5, hit (98));
    // Passed with sizeof, so the bytes handed over include the array's terminating zero.
    const char garbage[] = "not a state of ours";
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_TRUE (processor.unsavedChanges.isMarked());
}

// Inside a plug-in wrapper the processor tells the host from a timer of its own, so that edits made with no editor
// open (hits recorded from MIDI) reach it too; tests, fuzz targets and the standalone app run no such timer.
TEST (UnsavedChanges, OnlyAnInstanceInAPlugInWrapperRunsItsOwnTimer)
{
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool runs;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_VST3, true},
        {juce::AudioProcessor::wrapperType_Standalone, false},
        {juce::AudioProcessor::wrapperType_Undefined, false},
    };
    for (const auto& c : cases)
    {
        // setTypeOfNextNewPlugin sets the wrapper type the next constructed processor picks up. It
        // is reset to Undefined at once, so later constructions don't inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        BexilProcessor processor (HostKind::plugin);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (processor.hostChangeTimer.isTimerRunning(), c.runs) << (int) c.wrapper;
        EXPECT_EQ (processor.hostChangeTimer.getTimerInterval(), c.runs ? 33 : 0);

        // What its tick does: the mark reaches the host.
        HostDisplayLog host;
        processor.addListener (&host);
        processor.patterns[0].setStep (7, 3, hit (90));
        // timerCallback is called directly, so the tick's effect is checked even in the cases
        // where no timer runs.
        processor.hostChangeTimer.timerCallback();
        processor.removeListener (&host);
        EXPECT_EQ (host.projectChanged, 1);
    }
}

// An empty subclass that gives these cases their own fixture name. Rendering, SetUp and the play
// head all come from RenderFixture.
class UnsavedChangesWhilePlaying : public RenderFixture
{
};

TEST_F (UnsavedChangesWhilePlaying, RecordedHitsMarkButWhatThePlayingDoesNot)
{
    struct Case
    {
        const char* what;
        bool record;
        bool chain;
        std::vector<TimedMidi> midi;
        bool marks;
    };
    const Case cases[] = {
        {"the sequencer playing the pattern", false, false, {}, false},
        {"the host's pattern notes switching patterns",
         false,
         false,
         {noteOn (100, 3, 100), noteOff (30000, 3), noteOn (40000, 9, 100), noteOff (130000, 9)},
         false},
        {"the chain moving from slot to slot", false, true, {}, false},
        {"drum notes played without recording", false, false, {noteOn (6000, 38, 100)}, false},
        {"drum notes recorded", true, false, {noteOn (6000, 38, 100)}, true},
    };
    for (const auto& c : cases)
    {
        // Called again for every case, on top of gtest's own call before the test, so each case
        // starts from what SetUp builds.
        SetUp();
        playHead.isPlaying = true;
        processor->recordEnabled = c.record;
        if (c.chain)
        {
            processor->setChain ({{1, 1, false}, {2, 1, false}});
            setParam ("chain", 1);
        }
        // Cleared after setChain and the chain parameter, so those setup steps don't count as the
        // playing's mark.
        processor->unsavedChanges.forget();

        run (96000 + 48000, 512, c.midi); // into the second bar
        EXPECT_EQ (processor->unsavedChanges.isMarked(), c.marks) << c.what;
        // Notes below 32 are taken as pattern-switching notes here. Only the case with notes 3 and
        // 9 gets this check, and it must end on pattern 9.
        if (!c.midi.empty() && c.midi.front().message.getNoteNumber() < 32)
        {
            EXPECT_EQ (processor->currentPatternIndex.load(), 9) << c.what << ": the notes did switch";
        }
        if (c.chain)
        {
            EXPECT_EQ (processor->currentPatternIndex.load(), 2) << c.what << ": the chain did move on";
        }
    }
}

} // namespace
} // namespace bexil::test
