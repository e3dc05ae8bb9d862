#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bexil
{

/** The editor's one way to make a font: the default sans-serif typeface at a height, plain or bold. JUCE 7 has no
    FontOptions; this keeps the height meaning the same as there (the font's full height in canvas units). */
juce::Font uiFont (float height, bool bold = false);

/** The default monospaced typeface at a height, plain or bold (the status display's text line). */
juce::Font uiMonoFont (float height, bool bold = false);

/** Width of a text in a font as JUCE 7 measures it (the advance of the glyphs laid out on one line). */
float textWidth (const juce::Font& font, const juce::String& text);

} // namespace bexil
