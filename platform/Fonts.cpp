/*
 * Builds editor fonts from the default sans-serif and monospaced typefaces and measures text with
 * JUCE's float string width.
 */
#include "platform/Fonts.h"

namespace bexil
{

juce::Font uiFont (float height, bool bold)
{
    // The bold flag picks JUCE's bold style, else plain.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height,
                       bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font uiMonoFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height,
                       bold ? juce::Font::bold : juce::Font::plain);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace bexil
