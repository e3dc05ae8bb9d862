/*
 * Checks the pure editing rules behind the pattern editor, mostly as tables of input and expected
 * result run through one free function each: length stepping, note naming, step menu items and
 * their ticks, step-key presses and drags per lane, and the text and bar each lane shows. Only the
 * clipboard test goes through a plugin-hosted BexilProcessor, writing a slot and reading it back.
 * Every Step table lists bytes as velocity, repeat, chance, condition, tune offset, decay offset,
 * the order PrintTo also uses.
 */
#include "editor/PatternEditing.h"

#include "engine/BexilProcessor.h"

#include <gtest/gtest.h>

#include <ostream>

namespace bexil
{
// Readable failures for the step tables.
inline void PrintTo (const Step& s, std::ostream* os)
{
    *os << "{vel " << (int) s.velocity << " rep " << (int) s.repeat << " chance " << (int) s.probability << " cond "
        << (int) s.condition << " tune " << (int) s.tuneOffset << " decay " << (int) s.decayOffset << "}";
}
} // namespace bexil

namespace bexil::test
{
namespace
{

// A step with every byte away from its default, to show which bytes a rule keeps.
constexpr Step tweaked{100, 2, 50, 1, 3, -7};

// Below 16 the length moves one step at a time; from 16 up it jumps to the next or previous
// multiple of 16, so 20 goes to 32 or back to 16. The rows at 1 by -1 and 64 by 1 show that the
// result stays within 1 to 64.
TEST (PatternEditing, LengthStepsBySinglesUpToSixteenThenByPages)
{
    struct Case
    {
        int length, delta, expected;
    };
    const Case cases[] = {{1, -1, 1},   {1, 1, 2},    {15, 1, 16},  {16, -1, 15}, {16, 1, 32}, {20, 1, 32},
                          {20, -1, 16}, {32, -1, 16}, {48, -1, 32}, {64, -1, 48}, {64, 1, 64}, {63, 1, 64}};
    for (const auto& c : cases)
        EXPECT_EQ (nextPatternLength (c.length, c.delta), c.expected) << c.length << " by " << c.delta;
}

// Note 60 is C3: 60 / 12 = 5, minus 2, gives octave 3, and 127 gives 10 - 2 = 8 with 127 % 12 = 7,
// a G. Black keys take a sharp, so 13 becomes C#-1.
TEST (PatternEditing, MidiNoteNamesUseSharpsAndMiddleCAsC3)
{
    const std::pair<int, const char*> cases[] = {{0, "C-2"}, {7, "G-2"}, {12, "C-1"}, {13, "C#-1"},
                                                 {24, "C0"}, {31, "G0"}, {60, "C3"},  {127, "G8"}};
    for (const auto& [note, name] : cases)
        EXPECT_EQ (midiNoteName (note), name) << note;
}

// The slot carries a hit in the last row and column plus a length, step size, swing and name, so
// comparing whole Patterns shows that copy and clear take every field, not just the visible steps.
TEST (PatternEditing, ClearAndCopyWorkOnTheWholeSlotWithItsName)
{
    BexilProcessor processor (HostKind::plugin);
    Pattern p;
    p.steps[11][63] = tweaked;
    p.length = 40;
    p.stepSize = 2;
    p.swing = 60;
    p.name = "Verse";
    processor.writeLivePattern (9, p);

    copyPatternToClipboard (processor, 9);
    EXPECT_TRUE (processor.clipboardValid);
    EXPECT_EQ (processor.clipboard, p);
    EXPECT_TRUE (patternHasHits (processor.patterns[9])); // the hit lies beyond the length

    clearPattern (processor, 9);
    EXPECT_EQ (processor.readLivePattern (9), Pattern{});
    EXPECT_FALSE (patternHasHits (processor.patterns[9]));

    copyPatternToClipboard (processor, 99); // clamped to the last slot
    EXPECT_EQ (processor.clipboard, processor.readLivePattern (31));
}

// Each item sets one property and leaves the other bytes as they were. Picking the value the step
// already has turns it back to its default: roll 0, chance 100, no condition. Not-in-fills simply
// replaces only-in-fills. An off step is switched on at velocity 100 first. Item 0 and unknown
// numbers leave the step unchanged.
TEST (PatternEditing, StepMenuItemsSwitchOnToggleAndReset)
{
    const Step off{};
    struct Case
    {
        const char* what;
        Step start;
        int item;
        Step expected;
    };
    const Case cases[] = {
        {"dismissed", tweaked, 0, tweaked},
        {"normal on an off step", off, stepMenuNormal, {100}},
        {"accent keeps the tweaks", tweaked, stepMenuAccent, {127, 2, 50, 1, 3, -7}},
        {"soft", tweaked, stepMenuSoft, {60, 2, 50, 1, 3, -7}},
        {"flam on an off step", off, stepMenuFlam, {100, 1}},
        {"roll x3 over a roll x2", {90, 2}, stepMenuRoll3, {90, 3}},
        {"roll x3 again removes it", {90, 3}, stepMenuRoll3, {90, 0}},
        {"roll x2 toggles off", tweaked, stepMenuRoll2, {100, 0, 50, 1, 3, -7}},
        {"chance 50 on an off step", off, stepMenuChance50, {100, 0, 50}},
        {"chance 50 again", {100, 0, 50}, stepMenuChance50, {100, 0, 100}},
        {"only in fills toggles off", tweaked, stepMenuOnlyInFills, {100, 2, 50, 0, 3, -7}},
        {"not in fills replaces only in fills", tweaked, stepMenuNotInFills, {100, 2, 50, 2, 3, -7}},
        {"reset tweaks keeps the velocity", tweaked, stepMenuResetTweaks, {100}},
        {"reset tweaks leaves an off step off", {0, 2, 50, 1, 3, -7}, stepMenuResetTweaks, off},
        {"clear", tweaked, stepMenuClear, off},
        {"unknown item", tweaked, 13, tweaked},
    };
    for (const auto& c : cases)
        EXPECT_EQ (applyStepMenuItem (c.start, c.item), c.expected) << c.what;

    // The velocity items tick by range: 119 still counts as normal, 120 as accent and 89 as soft,
    // while an off step ticks no soft item.
    EXPECT_TRUE (stepMenuItemTicked ({119}, stepMenuNormal));
    EXPECT_TRUE (stepMenuItemTicked ({120}, stepMenuAccent));
    EXPECT_TRUE (stepMenuItemTicked ({89}, stepMenuSoft));
    EXPECT_FALSE (stepMenuItemTicked (off, stepMenuSoft));
    EXPECT_TRUE (stepMenuItemTicked (tweaked, stepMenuRoll2));
    EXPECT_TRUE (stepMenuItemTicked (tweaked, stepMenuChance50));
    EXPECT_FALSE (stepMenuItemTicked (tweaked, stepMenuResetTweaks));
}

// A press returns the new step plus three numbers where -1 means none: the velocity a following
// drag paints, the velocity to audition, and the base a vertical drag starts from. Switching a
// trig on keeps the tweak bytes the off step still holds, and switching it off clears them all and
// paints 0. Accent moves 100 or 90 to 127, 127 to 60 and 60 to 100. Flam and fill count up and
// wrap to 0, and chance falls to the next level below: 51 drops to 50.
TEST (PatternEditing, StepKeyPressesFollowTheirLane)
{
    const Step off{};
    struct Case
    {
        const char* what;
        StepLane lane;
        Step start;
        bool right, shift;
        Step expected;
        int paint, audition, base;
    };
    const Case cases[] = {
        {"trig on", StepLane::trig, {0, 2, 50, 1, 3, -7}, false, false, {100, 2, 50, 1, 3, -7}, 100, 100, 0},
        {"trig shift on", StepLane::trig, off, false, true, {127}, 127, 127, 0},
        {"trig off clears all", StepLane::trig, tweaked, false, false, off, 0, -1, 0},
        {"trig right clears, no paint", StepLane::trig, tweaked, true, false, off, -1, -1, 0},
        {"accent off step", StepLane::accent, off, false, false, {127}, -1, 127, 0},
        {"accent normal", StepLane::accent, {100}, false, false, {127}, -1, 127, 0},
        {"accent accented", StepLane::accent, {127}, true, false, {60}, -1, 60, 0},
        {"accent soft", StepLane::accent, {60}, false, false, {100}, -1, 100, 0},
        {"accent 90", StepLane::accent, {90}, false, false, {127}, -1, 127, 0},
        {"flam off step", StepLane::flamRoll, off, false, false, {100, 1}, -1, -1, 0},
        {"roll x4 wraps", StepLane::flamRoll, {100, 4}, false, false, {100, 0}, -1, -1, 0},
        {"flam right", StepLane::flamRoll, tweaked, true, false, {100, 0, 50, 1, 3, -7}, -1, -1, 0},
        {"chance off step", StepLane::chance, off, false, false, {100, 0, 75}, -1, -1, 75},
        {"chance 100", StepLane::chance, {100}, false, false, {100, 0, 75}, -1, -1, 75},
        {"chance 75", StepLane::chance, {100, 0, 75}, false, false, {100, 0, 50}, -1, -1, 50},
        {"chance 51", StepLane::chance, {100, 0, 51}, false, false, {100, 0, 50}, -1, -1, 50},
        {"chance 50", StepLane::chance, {100, 0, 50}, false, false, {100, 0, 25}, -1, -1, 25},
        {"chance 25", StepLane::chance, {100, 0, 25}, false, false, {100, 0, 100}, -1, -1, 100},
        {"chance right", StepLane::chance, {100, 0, 25}, true, false, {100, 0, 100}, -1, -1, 100},
        {"fill off step", StepLane::fill, off, false, false, {100, 0, 100, 1}, -1, -1, 0},
        {"fill 1 to 2", StepLane::fill, {100, 0, 100, 1}, false, false, {100, 0, 100, 2}, -1, -1, 0},
        {"fill 2 to 0", StepLane::fill, {100, 0, 100, 2}, false, false, {100}, -1, -1, 0},
        {"fill right", StepLane::fill, tweaked, true, false, {100, 2, 50, 0, 3, -7}, -1, -1, 0},
        {"tune off step", StepLane::tune, {0, 0, 100, 0, 5}, false, false, {100, 0, 100, 0, 5}, -1, -1, 5},
        {"decay", StepLane::decay, tweaked, true, false, tweaked, -1, -1, -7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto press = pressStepKey (c.lane, c.start, c.right, c.shift);
        EXPECT_EQ (press.step, c.expected);
        EXPECT_EQ (press.paintVelocity, c.paint);
        EXPECT_EQ (press.audition, c.audition);
        EXPECT_EQ (press.dragBase, c.base);
    }
}

// A drag writes base plus the scaled pixel distance, truncated toward zero, clamped to ±12 for
// tune, ±50 for decay and 1..100 for chance. The rows fit 6 px per semitone (60 px gives 10) and 2
// px per decay unit (-7 px gives -3.5, cut to -3). The result says whether the step's value
// changed, and trig and fill take no drag.
TEST (PatternEditing, StepKeyDragsTruncateTowardZeroAndClamp)
{
    struct Case
    {
        const char* what;
        StepLane lane;
        int base, dy;
        bool changes;
        int expected;
    };
    const Case cases[] = {
        {"tune 60 up", StepLane::tune, 0, 60, true, 10},
        {"tune 100 up clamps", StepLane::tune, 0, 100, true, 12},
        {"tune 5 down stays", StepLane::tune, 2, -5, true, 2},
        {"tune far down clamps", StepLane::tune, 0, -500, true, -12},
        {"decay 7 down", StepLane::decay, 0, -7, true, -3},
        {"decay far up clamps", StepLane::decay, 10, 400, true, 50},
        {"chance 40 up", StepLane::chance, 75, 40, true, 95},
        {"chance 3 px does nothing", StepLane::chance, 75, 3, false, 75},
        {"chance -3 px does nothing", StepLane::chance, 75, -3, false, 75},
        {"chance clamps at 1", StepLane::chance, 25, -200, true, 1},
        {"chance clamps at 100", StepLane::chance, 75, 200, true, 100},
        {"trig does not drag", StepLane::trig, 0, 50, false, 0},
        {"fill does not drag", StepLane::fill, 0, 50, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from chance 75 and zero offsets, so tune from base 2 with -5 px writes
        // 2 over the step's 0 and reports a change, while chance 75 moved 3 px stays 75 and
        // reports none.
        Step step{100, 0, 75};
        EXPECT_EQ (dragStepKey (c.lane, step, c.base, c.dy), c.changes);
        if (!c.changes)
            continue;
        const int value = c.lane == StepLane::tune    ? step.tuneOffset
                          : c.lane == StepLane::decay ? step.decayOffset
                                                      : step.probability;
        EXPECT_EQ (value, c.expected);
    }
}

// Bars are signed fractions: chance over 100, tune over 12 (6 gives 0.5) and decay over 50 (25
// gives 0.5). Off steps show nothing in the accent and chance lanes, but the flam lane labels a
// repeat even at velocity 0.
TEST (PatternEditing, KeyTextsAndBarsPerLane)
{
    struct Case
    {
        StepLane lane;
        Step step;
        const char* text;
        bool bar;
        float value;
    };
    const Case cases[] = {
        {StepLane::trig, {127}, "ACC", false, 0},
        {StepLane::trig, {60}, "soft", false, 0},
        {StepLane::trig, {100}, "", false, 0},
        {StepLane::accent, {100}, "-", false, 0},
        {StepLane::accent, {89}, "SOFT", false, 0},
        {StepLane::accent, {}, "", false, 0},
        {StepLane::flamRoll, {0, 1}, "FLAM", false, 0},
        {StepLane::flamRoll, {0, 3}, "x3", false, 0},
        {StepLane::flamRoll, {100}, "-", false, 0},
        {StepLane::flamRoll, {}, "", false, 0},
        {StepLane::chance, {100, 0, 25}, "25%", true, 0.25f},
        {StepLane::chance, {0, 0, 25}, "", false, 0},
        {StepLane::fill, {100, 0, 100, 1}, "FILL", false, 0},
        {StepLane::fill, {100, 0, 100, 2}, "NOT", false, 0},
        {StepLane::tune, {100, 0, 100, 0, 6}, "+6", true, 0.5f},
        {StepLane::tune, {100, 0, 100, 0, -5}, "-5", true, -5 / 12.0f},
        {StepLane::decay, {100}, "0", true, 0.0f},
        {StepLane::decay, {100, 0, 100, 0, 0, 25}, "+25", true, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (stepLaneText (c.lane, c.step), c.text);
        // Prefilled with a value no case expects, so a bar that is reported must also be written.
        float value = 9.0f;
        EXPECT_EQ (stepLaneBar (c.lane, c.step, value), c.bar);
        if (c.bar)
        {
            EXPECT_FLOAT_EQ (value, c.value);
        }
    }
}

} // namespace
} // namespace bexil::test
