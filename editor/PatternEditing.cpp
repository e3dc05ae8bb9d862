/*
 * Turns grid gestures into Step values and shows Step values back as text and bars. The step
 * menu's items map to field changes in applyStepMenuItem, and stepMenuItemTicked reports which
 * items match a step. A press on a lane key goes through pressStepKey, which returns the new step
 * plus a dragBase; dragStepKey then takes that dragBase and the vertical distance moved. Step
 * values are passed in and returned, and only clearPattern and copyPatternToClipboard write to the
 * processor. The remaining helpers derive numbers from lengths, velocities and step positions.
 */
#include "editor/PatternEditing.h"

#include "editor/Drawing.h"
#include "engine/BexilProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bexil
{

namespace
{
// Out-of-range slots go to the nearest valid slot instead of indexing past the pattern array.
int clampSlot (int slot) noexcept
{
    return std::clamp (slot, 0, numPatterns - 1);
}

uint8_t toByte (int v) noexcept
{
    return (uint8_t) std::clamp (v, 0, 255);
}

/** An off step that a lane edit touches plays at normal velocity from then on. */
void switchOn (Step& step) noexcept
{
    if (step.velocity == 0)
        step.velocity = 100;
}
} // namespace

juce::String midiNoteName (int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Negative notes are treated as 0. For example, note 61 gives names[1] "C#" and octave 61 / 12
    // - 2 = 3, which makes "C#3".
    note = std::max (note, 0);
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

void clearPattern (BexilProcessor& processor, int slot)
{
    processor.writeLivePattern (clampSlot (slot), Pattern{});
}

void copyPatternToClipboard (BexilProcessor& processor, int slot)
{
    // The pattern is read before the lock is taken, so sharedStateLock is held only while the
    // clipboard and its valid flag change together.
    auto copy = processor.readLivePattern (clampSlot (slot));
    const juce::ScopedLock lock (processor.sharedStateLock);
    processor.clipboard = std::move (copy);
    processor.clipboardValid = true;
}

int nextPatternLength (int length, int delta) noexcept
{
    int next = length;
    // For example, 15 goes up to 16, and 16 or 20 go up to 32. Going down, 32 or 20 drop to 16, 16
    // drops to 15, and 1 drops to 0, which the clamp raises back to 1. A delta of 0 only clamps.
    if (delta > 0)
        next = length < 16 ? length + 1 : (length / 16 + 1) * 16;
    else if (delta < 0)
        next = length <= 16 ? length - 1 : ((length - 1) / 16) * 16;
    return std::clamp (next, 1, maxSteps);
}

float velocityLevel (int velocity) noexcept
{
    if (velocity <= 0)
        return 0.0f;
    // The thresholds match stepMenuItemTicked: 120 and above is accent, 90..119 is normal, and
    // 1..89 is soft.
    if (velocity >= 120)
        return 1.0f;
    return velocity >= 90 ? 0.72f : 0.4f;
}

bool patternHasHits (const PatternSlot& pattern) noexcept
{
    for (int row = 0; row < patternRows; ++row)
        for (int column = 0; column < maxSteps; ++column)
            if (pattern.getVelocity (row, column) > 0)
                return true;
    return false;
}

int stepBeatIndex (int step, int stepSize) noexcept
{
    // The small epsilon keeps floor from losing a beat when step * stepBeats lands a hair below a
    // whole number because of double rounding.
    return (int) std::floor (step * stepBeats (stepSize) + 1e-9);
}

bool stepIsOnBeat (int step, int stepSize, int* beat) noexcept
{
    // The step's position is rounded to the nearest beat, and *beat gets that rounded index even
    // when the step is off the beat.
    const double b = step * stepBeats (stepSize);
    const double n = std::round (b);
    if (beat != nullptr)
        *beat = (int) n;
    return std::abs (b - n) < 1e-6;
}

//==============================================================================
Step applyStepMenuItem (Step step, int item) noexcept
{
    if (item < stepMenuNormal || item > stepMenuClear)
        return step;

    // Items up to NotInFills first switch an off step on at velocity 100. For example, Flam on an
    // off step gives velocity 100 with repeat 1. Reset tweaks and Clear leave velocity as they
    // find it.
    if (item <= stepMenuNotInFills)
        switchOn (step);

    // Picking an item that the step already has reverts that field to its off value. For example,
    // Roll3 on repeat 3 gives 0, while Roll3 on repeat 2 gives 3.
    const auto toggle = [] (uint8_t& byte, uint8_t value, uint8_t off) { byte = byte == value ? off : value; };

    switch (item)
    {
        case stepMenuNormal:
            step.velocity = 100;
            break;
        case stepMenuAccent:
            step.velocity = 127;
            break;
        case stepMenuSoft:
            step.velocity = 60;
            break;
        case stepMenuFlam:
            toggle (step.repeat, 1, 0);
            break;
        case stepMenuRoll2:
            toggle (step.repeat, 2, 0);
            break;
        case stepMenuRoll3:
            toggle (step.repeat, 3, 0);
            break;
        case stepMenuRoll4:
            toggle (step.repeat, 4, 0);
            break;
        case stepMenuChance50:
            toggle (step.probability, 50, 100);
            break;
        case stepMenuOnlyInFills:
            toggle (step.condition, 1, 0);
            break;
        case stepMenuNotInFills:
            toggle (step.condition, 2, 0);
            break;
        case stepMenuResetTweaks:
            // The step is rebuilt from its velocity alone, so every other field goes back to its
            // Step default.
            step = Step{step.velocity};
            break;
        default:
            // Because of the range check above, only stepMenuClear reaches this branch.
            step = Step{};
            break;
    }
    return step;
}

bool stepMenuItemTicked (const Step& step, int item) noexcept
{
    switch (item)
    {
        case stepMenuNormal:
            // An off step (velocity 0) ticks none of the three velocity items.
            return step.velocity >= 90 && step.velocity <= 119;
        case stepMenuAccent:
            return step.velocity >= 120;
        case stepMenuSoft:
            return step.velocity >= 1 && step.velocity <= 89;
        case stepMenuFlam:
            return step.repeat == 1;
        case stepMenuRoll2:
            return step.repeat == 2;
        case stepMenuRoll3:
            return step.repeat == 3;
        case stepMenuRoll4:
            return step.repeat == 4;
        case stepMenuChance50:
            return step.probability == 50;
        case stepMenuOnlyInFills:
            return step.condition == 1;
        case stepMenuNotInFills:
            return step.condition == 2;
        default:
            return false;
    }
}

//==============================================================================
StepKeyPress pressStepKey (StepLane lane, Step step, bool rightButton, bool shift) noexcept
{
    StepKeyPress press;
    const bool on = step.velocity > 0;

    switch (lane)
    {
        case StepLane::trig:
            // A right press clears the step without painting. A left press on an off step turns it
            // on at 100, or 127 with shift, plays it and paints that velocity. A left press on an
            // on step clears it and paints 0, so the drag clears the keys it crosses.
            if (rightButton)
            {
                step = Step{};
            }
            else if (!on)
            {
                step.velocity = shift ? 127 : 100;
                press.paintVelocity = press.audition = step.velocity;
            }
            else
            {
                step = Step{};
                press.paintVelocity = 0;
            }
            break;

        case StepLane::accent:
        {
            const int v = step.velocity;
            // The cycle goes normal to accent, accent to soft, and soft to normal, with each new
            // value played. An off step jumps straight to accent, and a velocity in the normal
            // band goes to 127.
            step.velocity = v == 0 ? 127 : v >= 120 ? 60 : v < 90 ? 100 : 127;
            press.audition = step.velocity;
            break;
        }

        case StepLane::flamRoll:
            switchOn (step);
            // Left presses cycle repeat 0, 1 (flam), 2, 3, 4 and back to 0, while a right press
            // goes straight to 0.
            step.repeat = rightButton ? 0 : toByte ((step.repeat + 1) % 5);
            break;

        case StepLane::chance:
            // An off step is turned on at 75% chance. A right press restores 100%. Left presses
            // step down 100, 75, 50, 25 and back to 100, and a value in between drops to the next
            // lower stop: 60 gives 50, and 10 gives 100.
            if (!on)
            {
                step.velocity = 100;
                step.probability = 75;
            }
            else if (rightButton)
            {
                step.probability = 100;
            }
            else
            {
                const int c = step.probability;
                step.probability = c > 75 ? 75 : c > 50 ? 50 : c > 25 ? 25 : 100;
            }
            // The drag starts from the value this press has just set.
            press.dragBase = step.probability;
            break;

        case StepLane::fill:
            if (!on)
            {
                step.velocity = 100;
                step.condition = 1;
            }
            else
            {
                // Left presses cycle the condition through 0, 1 (only in fills), 2 (not in fills)
                // and back to 0, and a right press resets it to 0. An off step starts at 1.
                step.condition = rightButton ? 0 : toByte ((step.condition + 1) % 3);
            }
            break;

        // A press only switches the step on and records the start value; the value itself changes
        // in dragStepKey.
        case StepLane::tune:
            press.dragBase = step.tuneOffset;
            switchOn (step);
            break;

        case StepLane::decay:
            press.dragBase = step.decayOffset;
            switchOn (step);
            break;
    }

    press.step = step;
    return press;
}

bool dragStepKey (StepLane lane, Step& step, int dragBase, int dy) noexcept
{
    // Integer division truncates toward zero, so small drags either way leave the value alone.
    switch (lane)
    {
        case StepLane::tune:
            // A drag of 6 px changes tune by one semitone, so 30 px up gives +5 and 5 px gives 0,
            // all kept within -12..12.
            step.tuneOffset = (int8_t) std::clamp (dragBase + dy / 6, -12, 12);
            return true;
        case StepLane::decay:
            // Every 2 px changes decay by one, kept within -50..50.
            step.decayOffset = (int8_t) std::clamp (dragBase + dy / 2, -50, 50);
            return true;
        case StepLane::chance:
            // Moves of 3 px or less keep the value the press cycled to. From 4 px on, probability
            // follows at dy / 2 and stays within 1..100, so a drag never brings it to 0.
            if (std::abs (dy) <= 3)
                return false;
            step.probability = (uint8_t) std::clamp (dragBase + dy / 2, 1, 100);
            return true;
        case StepLane::trig:
        case StepLane::accent:
        case StepLane::flamRoll:
        case StepLane::fill:
            return false;
    }
    return false;
}

juce::String stepLaneText (StepLane lane, const Step& step)
{
    const int v = step.velocity;
    // Flams and rolls are labelled even on an off step because this check comes before the
    // velocity test.
    if (lane == StepLane::flamRoll && step.repeat > 0)
        return step.repeat == 1 ? juce::String ("FLAM") : "x" + juce::String (step.repeat);
    if (v == 0)
        return {};

    switch (lane)
    {
        case StepLane::trig:
            // A normal-velocity step shows no text in the TRIG lane.
            return v >= 120 ? "ACC" : v < 90 ? "soft" : "";
        case StepLane::accent:
            return v >= 120 ? "ACC" : v < 90 ? "SOFT" : "-";
        case StepLane::flamRoll:
            return "-";
        case StepLane::chance:
            return juce::String (step.probability) + "%";
        case StepLane::fill:
            return step.condition == 1 ? "FILL" : step.condition == 2 ? "NOT" : "-";
        case StepLane::tune:
            return signedNumberText (step.tuneOffset);
        case StepLane::decay:
            return signedNumberText (step.decayOffset);
    }
    return {};
}

bool stepLaneBar (StepLane lane, const Step& step, float& value) noexcept
{
    if (step.velocity == 0)
        return false;
    switch (lane)
    {
        case StepLane::chance:
            // Each lane is scaled by its own range: chance 0..1, tune divided by 12 and decay by
            // 50. For example, tune +6 draws a bar of 0.5.
            value = step.probability / 100.0f;
            return true;
        case StepLane::tune:
            value = step.tuneOffset / 12.0f;
            return true;
        case StepLane::decay:
            value = step.decayOffset / 50.0f;
            return true;
        case StepLane::trig:
        case StepLane::accent:
        case StepLane::flamRoll:
        case StepLane::fill:
            return false;
    }
    return false;
}

} // namespace bexil
