#pragma once

#include "engine/Pattern.h"

namespace bexil
{

/** The one-line text form that host state and beat files store patterns in, e.g.
    "L16 S0 W50|0:0=100,0,100,0,0,0;8=127,0,100,0,0,0;". Every step that differs from a cleared step is written, also
    those at or beyond the length. The name is not part of it. */
juce::String patternToText (const Pattern& pattern);

/** Reads the text form. Never fails: anything malformed is skipped, out-of-range numbers are clamped, and what is
    missing keeps the default pattern's value. */
Pattern patternFromText (const juce::String& text);

} // namespace bexil
