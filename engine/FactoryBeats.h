#pragma once

#include "engine/Pattern.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace bexil
{

/** One drum row of a beat: a step character per step, with blanks and bars as separators for the eye. */
struct BeatRow
{
    int32_t pad = 0;
    juce::String steps;
};

/** A beat in compact text form. The tempo is a suggestion shown to the user, never applied. */
struct BeatDef
{
    juce::String name;
    juce::String category;
    juce::String tempo;
    int32_t swing = 50;
    int32_t resolution = 0; // pattern step size
    std::vector<BeatRow> rows;
};

/** The 39 factory beats, built once on first use. */
const std::vector<BeatDef>& factoryBeats();

/** Turns a beat's step strings into a pattern. Swing and step size are passed through for the pattern store to
    clamp. */
Pattern beatToPattern (const BeatDef& beat);

/** The factory beat with exactly this name (case-sensitive), or the first factory beat when there is none. */
const BeatDef& findFactoryBeat (const juce::String& name);

} // namespace bexil
