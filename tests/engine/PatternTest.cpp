/*
 * Exercises the processor's 32 live pattern slots: slot naming, step lengths in beats, clamped
 * writes and reads, the bounded undo stack, clipboard paste, and pattern selection that switches
 * at once or queues by transport state, play mode and held notes. It also checks pattern length in
 * beats, fill-step detection, and a three-thread stress test of writes against readers.
 * markedPattern derives a distinct pattern from an integer, so an equality check shows exactly
 * which write landed in a slot. Tests set processor fields such as statusPlaying and
 * currentPatternIndex directly before calling the method under test.
 */
#include "tests/support/ProcessorFixture.h"

#include <chrono>
#include <thread>

namespace bexil::test
{
namespace
{

TEST (PatternSlotName, LettersByEightDigitsFromOne)
{
    // Letter is slot / 8 and digit is slot % 8 + 1, so slot 17 gives C2.
    const std::pair<int, const char*> cases[] = { { 0, "A1" }, { 7, "A8" }, { 8, "B1" }, { 17, "C2" }, { 31, "D8" } };
    for (const auto& [slot, name] : cases)
        EXPECT_EQ (patternSlotName (slot), name) << slot;
}

TEST (StepBeats, KnownSizesAndFallback)
{
    // Step sizes 0 to 3 map to a quarter, a sixth, a half and an eighth of a beat; any other index
    // falls back to a quarter.
    EXPECT_DOUBLE_EQ (stepBeats (0), 0.25);
    EXPECT_DOUBLE_EQ (stepBeats (1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ (stepBeats (2), 0.5);
    EXPECT_DOUBLE_EQ (stepBeats (3), 0.125);
    EXPECT_DOUBLE_EQ (stepBeats (-1), 0.25);
    EXPECT_DOUBLE_EQ (stepBeats (4), 0.25);
}

/** A pattern whose content tells where it came from. */
Pattern markedPattern (int mark)
{
    Pattern p;
    // Every field depends on mark. For mark 41: length 42, stepSize 1, swing 65, and one step at
    // row 5, column 22 with velocity 42.
    p.length = 1 + mark % 64;
    p.stepSize = mark % 4;
    p.swing = 50 + mark % 26;
    p.name = "P" + juce::String (mark);
    p.steps[(size_t) (mark % 12)][(size_t) (63 - mark % 64)] = { (uint8_t) (1 + mark % 127), 2, 50, 1, -12, 50 };
    return p;
}

class PatternSlots : public ProcessorFixture
{
protected:
    void setPlays (int choice) { setParameterValue (processor->parameters, "plays", (float) choice); }
};

TEST_F (PatternSlots, WriteClampsHeaderAndReadGivesEverythingBack)
{
    struct Case
    {
        int length, stepSize, swing;
        int wantLength, wantStepSize, wantSwing;
    };
    // Length is clamped to 1 through 64, stepSize to 0 through 3 and swing to 50 through 75. For
    // example, -7, 9, 99 becomes 1, 3, 75.
    const Case cases[] = {
        { 16, 0, 50, 16, 0, 50 }, { 0, -1, 10, 1, 0, 50 },  { -7, 9, 99, 1, 3, 75 },
        { 64, 3, 75, 64, 3, 75 }, { 65, 2, 51, 64, 2, 51 }, { 1, 1, 74, 1, 1, 74 },
    };
    for (const auto& c : cases)
    {
        auto p = markedPattern (41);
        p.length = c.length, p.stepSize = c.stepSize, p.swing = c.swing;
        processor->writeLivePattern (9, p);

        auto want = p;
        want.length = c.wantLength, want.stepSize = c.wantStepSize, want.swing = c.wantSwing;
        EXPECT_EQ (processor->readLivePattern (9), want) << c.length << " " << c.stepSize << " " << c.swing;
        // The slot's atomic length, which the audio side reads, must also hold the clamped value.
        EXPECT_EQ (processor->patterns[9].length.load(), c.wantLength);
    }
}

TEST_F (PatternSlots, SlotArgumentsAreClamped)
{
    // Slot -3 clamps to 0 and 40 to 31; reads clamp the same way, as shown with 1000 and -1.
    processor->writeLivePattern (-3, markedPattern (1));
    processor->writeLivePattern (40, markedPattern (2));
    EXPECT_EQ (processor->readLivePattern (0), markedPattern (1));
    EXPECT_EQ (processor->readLivePattern (31), markedPattern (2));
    EXPECT_EQ (processor->readLivePattern (1000), markedPattern (2));
    EXPECT_EQ (processor->readLivePattern (-1), markedPattern (1));
}

TEST_F (PatternSlots, UndoKeepsTheNewestFortyEightAndRestoresThemNewestFirst)
{
    // 49 pushes overflow the 48-entry stack, so mark 0 is dropped and mark 1 becomes the oldest
    // entry.
    for (int i = 0; i < 49; ++i)
    {
        processor->writeLivePattern (i % 32, markedPattern (i));
        processor->pushPatternUndo (i % 32);
    }
    ASSERT_EQ (processor->undoStack.size(), 48u);
    EXPECT_EQ (processor->undoStack.front().pattern, markedPattern (1));
    EXPECT_EQ (processor->undoStack.back().pattern, markedPattern (48));

    // Undo pops newest first. While stopped, each undo also makes the restored slot current.
    for (int i = 48; i >= 1; --i)
    {
        // The slot is cleared first so that only the undo can bring the marked pattern back.
        processor->writeLivePattern (i % 32, Pattern {});
        ASSERT_TRUE (processor->undoPatternEdit());
        EXPECT_EQ (processor->readLivePattern (i % 32), markedPattern (i)) << i;
        EXPECT_EQ (processor->currentPatternIndex.load(), i % 32);
    }
    EXPECT_FALSE (processor->undoPatternEdit());
}

TEST_F (PatternSlots, UndoKeepsTheSlotAsGivenAndClampsOnlyToUse)
{
    processor->writeLivePattern (31, markedPattern (5));
    // The stored slot stays 40, and the clamp to 31 happens only when the undo is applied.
    processor->pushPatternUndo (40);
    ASSERT_EQ (processor->undoStack.size(), 1u);
    EXPECT_EQ (processor->undoStack[0].slot, 40);
    EXPECT_EQ (processor->undoStack[0].pattern, markedPattern (5));

    processor->writeLivePattern (31, Pattern {});
    processor->statusPlaying = true;
    processor->currentPatternIndex = 3;
    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (processor->readLivePattern (31), markedPattern (5));
    // While playing, undo restores the content but does not switch the current pattern.
    EXPECT_EQ (processor->currentPatternIndex.load(), 3) << "playing: undo leaves the current pattern alone";
}

TEST_F (PatternSlots, PasteNeedsAFilledClipboard)
{
    processor->writeLivePattern (4, markedPattern (4));

    // With clipboardValid false, paste fails, leaves the slot as it was and pushes no undo entry.
    EXPECT_FALSE (processor->pastePattern (4));
    EXPECT_EQ (processor->readLivePattern (4), markedPattern (4));
    EXPECT_TRUE (processor->undoStack.empty());

    processor->clipboard = markedPattern (9);
    processor->clipboardValid = true;
    // A successful paste saves the overwritten pattern for undo first.
    EXPECT_TRUE (processor->pastePattern (4));
    EXPECT_EQ (processor->readLivePattern (4), markedPattern (9));
    ASSERT_EQ (processor->undoStack.size(), 1u);

    EXPECT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (processor->readLivePattern (4), markedPattern (4));
}

TEST_F (PatternSlots, SelectSwitchesNowOrQueues)
{
    struct Case
    {
        const char* what;
        bool playing;
        int plays;
        uint32_t heldNotes;
        int current, queued, slot;
        int wantCurrent, wantQueued;
    };
    // Fields are play state, plays mode, held-note bitmask, current, queued, requested slot, then
    // the expected current and queued; -1 means nothing queued. Stopped switches at once. Playing
    // queues unless the pick equals the current slot, which cancels the queue. From clips with no
    // held notes switches at once.
    const Case cases[] = {
        { "stopped: switch now, queue dropped", false, 0, 0, 0, 5, 3, 3, -1 },
        { "stopped: slot clamped high", false, 0, 0, 0, -1, 99, 31, -1 },
        { "stopped: slot clamped low", false, 0, 0, 6, -1, -4, 0, -1 },
        { "playing: queue", true, 0, 0, 0, -1, 3, 0, 3 },
        { "playing: a new pick replaces the queue", true, 0, 0, 0, 5, 3, 0, 3 },
        { "playing: current slot cancels the queue", true, 0, 0, 2, 5, 2, 2, -1 },
        { "playing: clamped slot equal to current", true, 0, 0, 31, 5, 40, 31, -1 },
        { "from clips, no note held: switch now", true, 1, 0, 0, 7, 3, 3, -1 },
        { "from clips, note held: queue", true, 1, 1u << 4, 0, -1, 3, 0, 3 },
        { "always, note held: queue", true, 0, 1u << 4, 0, -1, 3, 0, 3 },
    };
    for (const auto& c : cases)
    {
        processor->statusPlaying = c.playing;
        setPlays (c.plays);
        processor->heldPatternNotes = c.heldNotes;
        processor->currentPatternIndex = c.current;
        processor->queuedPatternIndex = c.queued;

        processor->selectPattern (c.slot);
        EXPECT_EQ (processor->currentPatternIndex.load(), c.wantCurrent) << c.what;
        EXPECT_EQ (processor->queuedPatternIndex.load(), c.wantQueued) << c.what;
    }
}

TEST_F (PatternSlots, BeatsFollowLengthAndStepSize)
{
    // Beats are length × stepBeats(stepSize), so 12 steps of a sixth give 2 and 64 of a half give
    // 32.
    const std::tuple<int, int, double> cases[] = { { 16, 0, 4.0 }, { 12, 1, 2.0 }, { 64, 3, 8.0 },
                                                   { 1, 2, 0.5 },  { 64, 2, 32.0 }, { 3, 1, 0.5 } };
    for (const auto& [length, stepSize, beats] : cases)
    {
        Pattern p;
        p.length = length, p.stepSize = stepSize;
        processor->writeLivePattern (12, p);
        EXPECT_DOUBLE_EQ (processor->patternBeats (12), beats) << length << "/" << stepSize;
    }
    // Slot 99 is clamped to the last slot.
    EXPECT_DOUBLE_EQ (processor->patternBeats (99), processor->patternBeats (31));
}

TEST_F (PatternSlots, FillStepsCountOnlyInsideTheLength)
{
    struct Case
    {
        const char* what;
        int length, row, column, condition;
        bool want;
    };
    // Condition 1 marks a fill step and 2 a never-in-fill step. A fill step counts only when its
    // column is below length, so column 16 in a 16-step pattern does not count.
    const Case cases[] = {
        { "fill step on the last played step", 16, 11, 15, 1, true },
        { "fill step on the first step", 1, 0, 0, 1, true },
        { "fill step just beyond the length", 16, 3, 16, 1, false },
        { "fill step on step 64 of a full pattern", 64, 5, 63, 1, true },
        { "never-in-fill step", 16, 3, 4, 2, false },
        { "no condition", 16, 3, 4, 0, false },
    };
    for (const auto& c : cases)
    {
        Pattern p;
        p.length = c.length;
        p.steps[(size_t) c.row][(size_t) c.column].condition = (uint8_t) c.condition;
        processor->writeLivePattern (20, p);
        EXPECT_EQ (processor->patternHasFillSteps (20), c.want) << c.what;
    }

    // The test does not care whether the step is switched on: a silent fill step still makes the pattern its own fill.
    Pattern silent;
    // The step has velocity 0, but its condition is 1 and column 2 is inside the default length of
    // 16.
    silent.steps[2][2] = { 0, 0, 100, 1, 0, 0 };
    processor->writeLivePattern (21, silent);
    EXPECT_TRUE (processor->patternHasFillSteps (21));
}

TEST_F (PatternSlots, StressWholePatternWritesWhileOthersRead)
{
    const auto a = markedPattern (3);
    auto b = markedPattern (58);
    // b differs from a in every field of every step, so any mix of the two can be detected.
    for (auto& row : b.steps)
        for (auto& step : row)
            step = { 100, 1, 90, 2, 5, -5 };

    processor->writeLivePattern (7, a);

    std::atomic<bool> stop { false };
    std::thread writer (
        [&]
        {
            // The writer alternates a and b until told to stop.
            for (int n = 1; ! stop.load(); ++n)
                processor->writeLivePattern (7, n % 2 == 0 ? a : b);
        });

    // Another non-audio thread copies the slot out: it must get one whole pattern, name included.
    std::atomic<int> torn { 0 };
    std::thread copier (
        [&]
        {
            while (! stop.load())
            {
                const auto p = processor->readLivePattern (7);
                // A whole-pattern copy must equal one of the two patterns, name included.
                if (p != a && p != b)
                    ++torn;
            }
        });

    // The audio thread's view: a step may be caught half written, but every byte and every atomic comes from one of
    // the two patterns.
    int faults = 0;
    const auto& live = processor->patterns[7];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n)
    {
        // Walks all 768 steps in turn: row n % 12, column (n / 12) % 64.
        const int row = n % 12, column = (n / 12) % 64;
        // Each field is checked on its own against a and b, because a step read here may mix
        // fields from both patterns.
        const auto step = live.getStep (row, column);
        const auto& sa = a.steps[(size_t) row][(size_t) column];
        const auto& sb = b.steps[(size_t) row][(size_t) column];
        auto either = [] (auto v, auto x, auto y) { return v == x || v == y; };
        if (! either (step.velocity, sa.velocity, sb.velocity) || ! either (step.repeat, sa.repeat, sb.repeat)
            || ! either (step.probability, sa.probability, sb.probability)
            || ! either (step.condition, sa.condition, sb.condition)
            || ! either (step.tuneOffset, sa.tuneOffset, sb.tuneOffset)
            || ! either (step.decayOffset, sa.decayOffset, sb.decayOffset))
            ++faults;
        const auto length = live.length.load();
        if (length != a.length && length != b.length)
            ++faults;
    }
    // stop must be set before joining, or both loops would run forever.
    stop = true;
    writer.join();
    copier.join();

    EXPECT_EQ (faults, 0);
    EXPECT_EQ (torn.load(), 0);
}

} // namespace
} // namespace bexil::test
