#pragma once

#include "engine/Pattern.h"

#include <juce_core/juce_core.h>

namespace bexil
{

class BexilProcessor;

/** Note name of MIDI note n with sharps, octave n / 12 - 2: 0 is "C-2", 24 "C0", 60 "C3". */
juce::String midiNoteName (int note);

/** Stores an empty pattern (every step cleared, 16 steps of 1/16, swing 50, no name) into the slot. */
void clearPattern (BexilProcessor& processor, int slot);

/** Copies the slot's pattern, name included, to the processor's clipboard. */
void copyPatternToClipboard (BexilProcessor& processor, int slot);

/** The length one press of "-" (delta < 0) or "+" (delta > 0) gives: single steps up to 16, whole pages beyond,
    clamped to 1..64. */
int nextPatternLength (int length, int delta) noexcept;

/** Accent level of a velocity as the grid and the keys draw it: 0 off, 0.4 soft, 0.72 normal, 1 accent. */
float velocityLevel (int velocity) noexcept;

/** True when any step of any row, also beyond the length, is on. */
bool patternHasHits (const PatternSlot& pattern) noexcept;

/** A step's beat index and whether it starts a beat, for beat colours and numbers. */
int stepBeatIndex (int step, int stepSize) noexcept;
bool stepIsOnBeat (int step, int stepSize, int* beat = nullptr) noexcept;

//==============================================================================
// The beat grid's step menu.

enum StepMenuItem
{
    stepMenuNormal = 1,
    stepMenuAccent,
    stepMenuSoft,
    stepMenuFlam,
    stepMenuRoll2,
    stepMenuRoll3,
    stepMenuRoll4,
    stepMenuChance50,
    stepMenuOnlyInFills,
    stepMenuNotInFills,
    stepMenuResetTweaks,
    stepMenuClear
};

/** The step after choosing a menu item; results outside 1..12 leave it as it was. */
Step applyStepMenuItem (Step step, int item) noexcept;

/** Whether the menu ticks the item for this step. */
bool stepMenuItemTicked (const Step& step, int item) noexcept;

//==============================================================================
// The step row's lanes.

enum class StepLane
{
    trig = 0,
    accent,
    flamRoll,
    chance,
    fill,
    tune,
    decay
};

inline constexpr int numStepLanes = 7;

/** What a press on a key does in a lane. */
struct StepKeyPress
{
    Step step;              // the step to write
    int paintVelocity = -1; // what a TRIG drag writes (0 clears), -1 no painting
    int audition = -1;      // velocity to play the drum at, -1 silent
    int dragBase = 0;       // start value of a vertical drag
};

StepKeyPress pressStepKey (StepLane lane, Step step, bool rightButton, bool shift) noexcept;

/** A vertical drag (dy > 0 is upwards) from the press; false when the lane does not drag or the drag is too small. */
bool dragStepKey (StepLane lane, Step& step, int dragBase, int dy) noexcept;

/** The key's text in a lane (empty for an off step, except flams and rolls). */
juce::String stepLaneText (StepLane lane, const Step& step);

/** The key's bar in a lane as -1..1, or nothing; false when the lane shows no bar. */
bool stepLaneBar (StepLane lane, const Step& step, float& value) noexcept;

} // namespace bexil
