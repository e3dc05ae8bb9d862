#pragma once

#include "engine/Pattern.h"

#include <string>

namespace bexil
{

/** The one-line text form that host state and beat files store patterns in, e.g.
    "L16 S0 W50|0:0=100,0,100,0,0,0;8=127,0,100,0,0,0;". Every step that differs from a cleared step is written, also
    those at or beyond the length. The name is not part of it. */
juce::String patternToText (const Pattern& pattern);

/** The two parts of that text, appended to text: the header ("L16 S0 W50"), then the steps. Every character of
    either is a letter, a digit or one of " |:=,;-". */
void appendPatternHeader (std::string& text, int32_t length, int32_t stepSize, int32_t swing);
void appendPatternSteps (std::string& text, const std::array<std::array<Step, maxSteps>, patternRows>& steps);

/** Reads the text form. Never fails: anything malformed is skipped, out-of-range numbers are clamped, and what is
    missing keeps the default pattern's value. */
Pattern patternFromText (const juce::String& text);

} // namespace bexil
