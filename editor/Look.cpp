/*
 * Holds the four looks and applies them. The colours live as static members of ThemePalette.
 * applyTheme clamps the index and copies one column of lookColours into those members through the
 * parallel roles array, and BexilLook::applyPalette then carries them into JUCE's colour ids. Pad,
 * beat and accent colours are worked out from the current look on every call. The BexilLook
 * overrides draw pill buttons, combo boxes, menu backgrounds and arc knobs from the palette at
 * paint time.
 */
#include "editor/Look.h"

#include "platform/Fonts.h"

#include <array>
#include <cmath>

namespace bexil
{

// Storage for the shared palette; the colours stay default-constructed until applyTheme runs.
int ThemePalette::index = 0;
bool ThemePalette::isMachine = false;
bool ThemePalette::isPaper = false;
juce::Colour ThemePalette::panel, ThemePalette::text, ThemePalette::keyOdd, ThemePalette::textDim,
    ThemePalette::background, ThemePalette::padFace, ThemePalette::meter, ThemePalette::led, ThemePalette::play,
    ThemePalette::padText, ThemePalette::keyText, ThemePalette::textLabel, ThemePalette::lcd, ThemePalette::header,
    ThemePalette::off, ThemePalette::textOnAccent, ThemePalette::accent, ThemePalette::red, ThemePalette::line,
    ThemePalette::keyEven, ThemePalette::panelAlt, ThemePalette::teal;

namespace
{

// Must equal the number of ThemePalette colours, because lookColours and roles both have this many
// rows.
constexpr int numRoles = 22;

// One row per role, in the palette's order; columns Slate, Machine, Paper, Mono.
constexpr std::array<std::array<juce::uint32, 4>, numRoles> lookColours { {
    { 0xff171d24, 0xff23262a, 0xfff1ebdf, 0xff1c1c1c }, // panel
    { 0xffd9e0e8, 0xffe4e2dc, 0xff2c2924, 0xffe9e5dd }, // text
    { 0xff1d242d, 0xffa9adb1, 0xffefe8da, 0xff202020 }, // keyOdd
    { 0xff4d5764, 0xff5b5a55, 0xffa1978a, 0xff5a5650 }, // textDim
    { 0xff0f1318, 0xff191b1e, 0xffe6dfd0, 0xff121212 }, // background
    { 0xff232b35, 0xffbfc2c5, 0xfffbf8f1, 0xff262626 }, // padFace
    { 0xff36c9b0, 0xff36c9b0, 0xff2f978f, 0xffe3a857 }, // meter
    { 0xffff8c42, 0xffff3b2a, 0xffff6a3d, 0xffe3a857 }, // led
    { 0xff3ddc84, 0xff3ddc84, 0xff2f9a5a, 0xffe3a857 }, // play
    { 0xffd9e0e8, 0xff1d2024, 0xff2c2924, 0xffe9e5dd }, // padText
    { 0xffd9e0e8, 0xff1d2024, 0xff2c2924, 0xffe9e5dd }, // keyText
    { 0xff7d8896, 0xff9a9890, 0xff6e665a, 0xff9b968d }, // textLabel
    { 0xff0a0e12, 0xff1a0907, 0xff24292a, 0xff0b0b0b }, // lcd
    { 0xff0f1318, 0xff121315, 0xffdcd4c3, 0xff0e0e0e }, // header
    { 0xff2a333e, 0xff121417, 0xffd8cfbd, 0xff2a2a2a }, // off
    { 0xff0f1318, 0xff15100c, 0xfffbf8f1, 0xff121212 }, // textOnAccent
    { 0xffff8c42, 0xffff6a2a, 0xffc5583f, 0xffe3a857 }, // accent
    { 0xffff5a5a, 0xffff4436, 0xffc53f2f, 0xffe0703a }, // red
    { 0xff232b35, 0xff353a41, 0xffc9bfac, 0xff2e2e2e }, // line
    { 0xff232b35, 0xffbfc2c5, 0xfffbf8f1, 0xff262626 }, // keyEven
    { 0xff121820, 0xff1b1d21, 0xfff8f4ec, 0xff161616 }, // panelAlt
    { 0xff36c9b0, 0xff36c9b0, 0xff2f978f, 0xffe3a857 }, // teal
} };

// Pointers to the palette members, in the same order as the rows of lookColours, so row r of the
// table is written to *roles[r]. Reordering one list without the other swaps colours between
// roles.
const std::array<juce::Colour*, numRoles> roles { {
    &ThemePalette::panel,      &ThemePalette::text,      &ThemePalette::keyOdd,       &ThemePalette::textDim,
    &ThemePalette::background, &ThemePalette::padFace,   &ThemePalette::meter,        &ThemePalette::led,
    &ThemePalette::play,       &ThemePalette::padText,   &ThemePalette::keyText,      &ThemePalette::textLabel,
    &ThemePalette::lcd,        &ThemePalette::header,    &ThemePalette::off,          &ThemePalette::textOnAccent,
    &ThemePalette::accent,     &ThemePalette::red,       &ThemePalette::line,         &ThemePalette::keyEven,
    &ThemePalette::panelAlt,   &ThemePalette::teal,
} };

// Twelve fixed pad hues. Paper mutes them and Mono does not use them.
constexpr std::array<juce::uint32, 12> padBaseColours { 0xffff8c42, 0xffffc145, 0xfff2e27a, 0xffff6b8b,
                                                        0xff36c9b0, 0xff4fd1e8, 0xff5b8cff, 0xff8a7dff,
                                                        0xffb07cff, 0xff9be15d, 0xffe879f9, 0xff7dd3fc };

// Four beat colours, chosen by the beat number modulo 4.
constexpr std::array<juce::uint32, 4> beatColours { 0xffd9483b, 0xffe98a33, 0xffe8c547, 0xffe4dfcf };

bool isMono() { return ThemePalette::index == 3; }

// Insets a rectangle by half a pixel on each side: a 100 x 30 area gives 0.5, 0.5, 99 x 29, so
// 1-pixel strokes fall on pixel centres. Sizes under one pixel clamp to zero.
juce::Rectangle<float> insetByHalf (float width, float height)
{
    return { 0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f) };
}

} // namespace

const juce::StringArray& themeNames()
{
    static const juce::StringArray names { "Slate", "Machine", "Paper", "Mono" };
    return names;
}

void applyTheme (int index)
{
    // Out-of-range indices are clamped: -2 gives Slate and 7 gives Mono. The two flags are set
    // from the clamped index.
    ThemePalette::index = index < 0 ? 0 : std::min (index, 3);
    ThemePalette::isMachine = ThemePalette::index == 1;
    ThemePalette::isPaper = ThemePalette::index == 2;

    for (size_t role = 0; role < roles.size(); ++role)
        *roles[role] = juce::Colour (lookColours[role][(size_t) ThemePalette::index]);
}

juce::Colour padColour (int pad)
{
    if (isMono())
    {
        // One amber hue in twelve shades. The shade steps use the pad number as given, so neighbouring pads differ.
        const auto saturation = 0.35f + 0.25f * (float) ((5 * pad) % 12) / 11.0f;
        const auto brightness = 0.75f + 0.2f * (float) ((7 * pad) % 12) / 11.0f;
        return juce::Colour::fromHSV (0.1f, saturation, brightness, 1.0f);
    }

    // Pad numbers wrap in both directions: pad -1 gives ((-1 % 12) + 12) % 12 = 11, and pad 13
    // gives 1.
    const auto colour = juce::Colour (padBaseColours[(size_t) (((pad % 12) + 12) % 12)]);

    // Paper mutes the hue to 85% saturation and 70% brightness.
    if (ThemePalette::isPaper)
        return colour.withMultipliedSaturation (0.85f).withMultipliedBrightness (0.7f);

    return colour;
}

juce::Colour beatColour (int beat)
{
    // Uses the same double modulo as the pads, so beat -1 picks the fourth colour.
    return juce::Colour (beatColours[(size_t) (((beat % 4) + 4) % 4)]);
}

// Each look has a fixed colour here that does not come from the palette table; Slate and Machine
// share one.
juce::Colour themeAccentColour()
{
    if (ThemePalette::isPaper)
        return juce::Colour (0xff2f6f9a);
    if (isMono())
        return juce::Colour (0xffc9a77c);
    return juce::Colour (0xff5b8cff);
}

juce::Colour withAlphaFactor (juce::Colour colour, float factor)
{
    // Negative factors count as zero. Alpha 200 times 0.45 rounds to 90; times 2 it would be 400,
    // which is capped to 255.
    const auto alpha = std::lround ((double) colour.getAlpha() * (double) std::max (factor, 0.0f));
    return colour.withAlpha ((juce::uint8) std::min (alpha, 255L));
}

void BexilLook::applyPalette()
{
    using P = ThemePalette;

    // These ids hold copies of the palette colours. Any stock id not set here keeps the value
    // LookAndFeel_V4 gives it.
    setColour (juce::ResizableWindow::backgroundColourId, P::background);
    setColour (juce::Label::textColourId, P::text);

    setColour (juce::ComboBox::backgroundColourId, P::line);
    setColour (juce::ComboBox::textColourId, P::text);
    // A default Colour is transparent, so combo boxes get no stock outline; Paper draws its own
    // outline in drawComboBox.
    setColour (juce::ComboBox::outlineColourId, juce::Colour());
    setColour (juce::ComboBox::arrowColourId, P::textLabel);

    setColour (juce::PopupMenu::backgroundColourId, P::panel);
    setColour (juce::PopupMenu::textColourId, P::text);
    setColour (juce::PopupMenu::headerTextColourId, P::textLabel);
    // On Paper the highlighted menu row uses the accent with its matching text colour; the other
    // looks use the off colour under normal text.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, P::isPaper ? P::accent : P::off);
    setColour (juce::PopupMenu::highlightedTextColourId, P::isPaper ? P::textOnAccent : P::text);

    setColour (juce::TextButton::buttonColourId, P::line);
    setColour (juce::TextButton::buttonOnColourId, P::accent);
    setColour (juce::TextButton::textColourOffId, P::textLabel);
    setColour (juce::TextButton::textColourOnId, P::textOnAccent);

    setColour (juce::TextEditor::backgroundColourId, P::panelAlt);
    setColour (juce::TextEditor::textColourId, P::text);
    setColour (juce::TextEditor::outlineColourId, P::line);
    setColour (juce::TextEditor::focusedOutlineColourId, P::accent);
    // An alpha of 0x4c is about 30% opacity.
    setColour (juce::TextEditor::highlightColourId, P::accent.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::CaretComponent::caretColourId, P::accent);

    setColour (juce::TooltipWindow::backgroundColourId, P::panel);
    setColour (juce::TooltipWindow::textColourId, P::text);
    setColour (juce::TooltipWindow::outlineColourId, P::line);

    setColour (juce::Slider::rotarySliderOutlineColourId, P::off);
}

void BexilLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool isMouseOverButton, bool isButtonDown)
{
    // The colour passed in is ignored; the toggle state picks either the on or the off button
    // colour.
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                             : juce::TextButton::buttonColourId);
    if (isMouseOverButton || isButtonDown)
        colour = ThemePalette::isPaper ? colour.darker (0.06f) : colour.brighter (0.12f);
    if (! button.isEnabled())
        colour = withAlphaFactor (colour, 0.45f);

    const auto area = insetByHalf ((float) button.getWidth(), (float) button.getHeight());
    g.setColour (colour);
    // A corner radius of half the height makes every button a pill.
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
}

juce::Font BexilLook::getTextButtonFont (juce::TextButton&, int)
{
    return uiFont (11.5f, true);
}

void BexilLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (ThemePalette::panel);
    g.setColour (ThemePalette::line);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font BexilLook::getPopupMenuFont()
{
    return uiFont (14.0f);
}

void BexilLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    auto colour = box.findColour (juce::ComboBox::backgroundColourId);
    if (! box.isEnabled())
        colour = withAlphaFactor (colour, 0.5f);

    const auto area = insetByHalf ((float) width, (float) height);
    g.setColour (colour);
    g.fillRoundedRectangle (area, 5.0f);

    // Only Paper draws an outline, in the line colour.
    if (ThemePalette::isPaper)
    {
        g.setColour (ThemePalette::line);
        g.drawRoundedRectangle (area, 5.0f, 1.0f);
    }

    // The chevron is 8 pixels wide, running from 18 to 10 pixels left of the right edge, and 4.5
    // pixels tall around the middle.
    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (w - 18.0f, midY - 2.0f);
    chevron.lineTo (w - 14.0f, midY + 2.5f);
    chevron.lineTo (w - 10.0f, midY - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (chevron,
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font BexilLook::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (13.0f);
}

void BexilLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label runs from x = 8 to width - 18, so it stops where the chevron begins.
    label.setBounds (8, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void BexilLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float startAngle, float endAngle, juce::Slider& slider)
{
    // Keeps a 3-pixel margin on each side. For a 60 x 60 knob: w = h = 54, outer = 27, thickness =
    // max(3.51, 2.5) = 3.51 and radius ≈ 25.25, so the outer edge of the stroke touches the
    // margin.
    const auto w = (float) std::max (width - 6, 0);
    const auto h = (float) std::max (height - 6, 0);
    const auto cx = (float) x + 3.0f + w / 2.0f;
    const auto cy = (float) y + 3.0f + h / 2.0f;
    const auto outer = std::min (w, h) / 2.0f;
    const auto thickness = std::max (0.13f * outer, 2.5f);
    const auto radius = outer - thickness / 2.0f;
    const auto enabled = slider.isEnabled();

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (! enabled)
        fill = withAlphaFactor (fill, 0.3f);

    const juce::PathStrokeType arcStroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    };

    // The full track is drawn first in the off colour, and the value arc is drawn over it.
    strokeArc (startAngle, endAngle, ThemePalette::off);

    // Bipolar knobs (pan, tune) grow their arc out of the zero point instead of the start.
    const auto sweep = endAngle - startAngle;
    // A range that straddles zero starts the arc at the position of zero: for -1 to 1 the origin
    // is 0.5, halfway round the sweep. Any other range starts at its minimum.
    const auto origin = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0
                            ? (float) slider.valueToProportionOfLength (0.0)
                            : 0.0f;
    const auto angle = startAngle + sliderPos * sweep;
    const auto originAngle = startAngle + origin * sweep;
    // At the origin, for example with a centred pan, no value arc is drawn, because the two angles
    // are within 0.001 radians of each other.
    if (std::abs (angle - originAngle) > 0.001f)
        strokeArc (std::min (angle, originAngle), std::max (angle, originAngle), fill);

    // The body sits 1.3 stroke thicknesses inside the arc radius; in the 60 x 60 example it comes
    // to about 25.25 - 4.56 ≈ 20.7.
    const auto body = radius - 1.3f * thickness;
    const juce::Rectangle<float> bodyArea (cx - body, cy - body, 2.0f * body, 2.0f * body);
    if (ThemePalette::isMachine)
    {
        // Machine uses a fixed diagonal gradient and a dark rim instead of palette colours.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a5058), cx - body, cy - body,
                                                 juce::Colour (0xff1f2226), cx + body, cy + body, false));
        g.fillEllipse (bodyArea);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (bodyArea, 1.0f);
    }
    else if (ThemePalette::isPaper)
    {
        g.setColour (juce::Colour (0xfffbf8f1));
        g.fillEllipse (bodyArea);
        g.setColour (ThemePalette::off.darker (0.1f));
        g.drawEllipse (bodyArea, 1.0f);
    }
    else
    {
        g.setColour (ThemePalette::line);
        g.fillEllipse (bodyArea);
    }

    // Rotary angles run clockwise from 12 o'clock, so x comes from sin and y from minus cos. The
    // pointer runs from 25% to 78% of the body radius, is at least 2 pixels thick, and is dimmed
    // when the knob is disabled.
    const auto sinA = std::sin (angle);
    const auto cosA = std::cos (angle);
    g.setColour (! enabled ? ThemePalette::textDim
                           : (ThemePalette::isMachine ? juce::Colour (0xfff2f2ee) : ThemePalette::text));
    g.drawLine (cx + 0.25f * body * sinA, cy - 0.25f * body * cosA, cx + 0.78f * body * sinA,
                cy - 0.78f * body * cosA, std::max (0.55f * thickness, 2.0f));
}

} // namespace bexil
