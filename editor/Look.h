#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

/** The look in force: one palette for the whole process, shared by every open editor and read by every paint routine
    at paint time. Written only by applyTheme; all colours stay transparent black until the first call. */
struct ThemePalette
{
    static int index; // 0 Slate, 1 Machine, 2 Paper, 3 Mono
    static bool isMachine;
    static bool isPaper; // Mono has no flag: the routines that treat it apart test the index

    static juce::Colour panel, text, keyOdd, textDim, background, padFace, meter, led, play, padText, keyText,
        textLabel, lcd, header, off, textOnAccent, accent, red, line, keyEven, panelAlt, teal;
};

/** "Slate", "Machine", "Paper", "Mono": the position in the list is the look's index. */
const juce::StringArray& themeNames();

/** Makes a look current. Negative gives Slate, anything above 3 gives Mono. */
void applyTheme (int index);

/** The colour of a pad in the current look; pad numbers wrap modulo 12, negative ones too. */
juce::Colour padColour (int pad);

/** The Machine look's beat-label colours, four in a cycle. */
juce::Colour beatColour (int beat);

/** The second accent of the look (theme-accent knobs, some sound-panel titles and pills). */
juce::Colour themeAccentColour();

/** The colour with its alpha multiplied by a factor, rounded to the nearest step and capped at 255. JUCE's own
    withMultipliedAlpha goes through a float alpha, which can land one step off. */
juce::Colour withAlphaFactor (juce::Colour colour, float factor);

/** The palette carried into JUCE's stock widgets, plus the knob face, pill buttons, combo box and menu background. */
class BexilLook : public juce::LookAndFeel_V4
{
public:
    /** Copies the current palette into the JUCE colour ids. Call after every applyTheme, before repainting. */
    void applyPalette();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

} // namespace bexil
