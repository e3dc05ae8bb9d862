#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing routines every panel shares. They read the look from ThemePalette, work in canvas units and leave the
// colour, fill and font they set on the Graphics (none of them saves its state).

namespace bexil
{

/** Bold text drawn one character at a time, each glyph at a whole-pixel position, `spacing` apart. The caller sets
    the colour or fill first. y is the top of the text; the baseline lies 0.8 of the height below it. */
void drawSpacedText (juce::Graphics&, const juce::String& text, float x, float y, float height, float spacing);

/** drawSpacedText in a colour with the title spacing of 2.2. */
void drawTitle (juce::Graphics&, const juce::String& text, int x, int y, juce::Colour colour, float height);

/** The rounded panel background. */
void drawPanel (juce::Graphics&, juce::Rectangle<int> r);

/** An inset box with an optional title; a transparent title colour stands for the ordinary label colour. */
void drawBox (juce::Graphics&, juce::Rectangle<int> r, const juce::String& title, bool enabled,
              juce::Colour titleColour);

/** A raised key face (pads, step keys, pattern buttons); a pressed key sinks 2 px and loses its shadow. */
void drawKey (juce::Graphics&, juce::Rectangle<float> r, juce::Colour face, bool pressed);

/** An LED lamp lit to a level 0..1, with a glow above 0.02. */
void drawLed (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour, float level);

/** Seven-segment text spread over the box, one cell per character, with a soft glow and ghosted unlit segments. */
void drawSevenSegment (juce::Graphics&, juce::Rectangle<float> box, const juce::String& text, juce::Colour colour);

/** One slanted seven-segment digit in its cell. */
void drawSevenSegmentDigit (juce::Graphics&, juce::Rectangle<float> cell, juce::juce_wchar ch, juce::Colour lit,
                            juce::Colour unlit);

/** The segment bits of a character (bit 0 a, top ... bit 6 g, middle); 0 for a character the display can't show. */
int sevenSegmentCode (juce::juce_wchar ch);

/** The digit cell of character k when `count` characters share the box: 14 % of the slot free on each side. */
juce::Rectangle<float> sevenSegmentCell (juce::Rectangle<float> box, int count, int k);

/** Where segment `bit` (0..6) of a digit in this cell runs, before its stroke thickness. */
juce::Line<float> sevenSegmentLine (juce::Rectangle<float> cell, int bit);

/** A name from outside (a kit's, a beat's, a file's) as menus, messages and fields show it: every control character
    (line breaks, tabs and the rest) drawn as a space, so that the name stays on its one line. */
juce::String shownName (const juce::String& name);

/** "+5" for 5, "0" for 0, "-4" for -4. */
juce::String signedNumberText (int n);

} // namespace bexil
