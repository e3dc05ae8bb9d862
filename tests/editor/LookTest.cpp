/*
 * Checks the four looks. It covers applyTheme's index clamping and the static ThemePalette fields
 * it writes, the pad, beat and accent colours, alpha rounding, the JUCE colour ids that
 * applyPalette sets on BexilLook, and the pixels BexilLook paints for buttons, combo boxes and
 * popup menus. The palette is process-wide state left by the last applyTheme, so each test applies
 * the look it reads first. Pixel checks paint into software images through renderImage and
 * forEachLook.
 */
#include "editor/Look.h"

#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace bexil::test
{
namespace
{

using P = ThemePalette;

// Out-of-range indices are clamped to 0..3: -1 gives look 0 and 7 gives look 3.
TEST (Look, ApplyThemeClampsTheIndexAndSetsFlagsAndColours)
{
    struct Case
    {
        int argument, index;
        bool machine, paper;
        juce::uint32 panel, accent, off;
    };
    const Case cases[] = {
        { -1, 0, false, false, 0xff171d24, 0xffff8c42, 0xff2a333e },
        { 0, 0, false, false, 0xff171d24, 0xffff8c42, 0xff2a333e },
        { 1, 1, true, false, 0xff23262a, 0xffff6a2a, 0xff121417 },
        { 2, 2, false, true, 0xfff1ebdf, 0xffc5583f, 0xffd8cfbd },
        { 3, 3, false, false, 0xff1c1c1c, 0xffe3a857, 0xff2a2a2a },
        { 7, 3, false, false, 0xff1c1c1c, 0xffe3a857, 0xff2a2a2a },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        // A different look is applied first, so a field the call under test forgot to write would
        // still hold look 1's value.
        applyTheme (1); // something else first, so every field has to be written
        applyTheme (c.argument);
        EXPECT_EQ (P::index, c.index);
        EXPECT_EQ (P::isMachine, c.machine);
        EXPECT_EQ (P::isPaper, c.paper);
        EXPECT_EQ (P::panel.getARGB(), c.panel);
        EXPECT_EQ (P::accent.getARGB(), c.accent);
        EXPECT_EQ (P::off.getARGB(), c.off);
        // In every look, pad labels and key labels share one colour.
        EXPECT_EQ (P::padText, P::keyText);
    }

    ASSERT_EQ (themeNames().size(), 4);
    EXPECT_EQ (themeNames()[1], "Machine");
    EXPECT_EQ (themeNames()[3], "Mono");
}

// Pad indices wrap modulo 12, negatives included: -1 gives pad 11 and -11 gives pad 1. Looks 0 and
// 1 share the same pad colours.
TEST (Look, PadColoursWrapAndFollowTheLook)
{
    for (int look : { 0, 1 })
    {
        applyTheme (look);
        EXPECT_EQ (padColour (12), padColour (0));
        EXPECT_EQ (padColour (-1), padColour (11));
        EXPECT_EQ (padColour (-1).getARGB(), 0xff7dd3fcu);
        EXPECT_EQ (padColour (0).getARGB(), 0xffff8c42u);
    }

    // Paper keeps the hue, takes 85 % of the saturation and 70 % of the brightness.
    applyTheme (2);
    // Pad 0 is 0xffff8c42, with brightness 1.0. Seventy percent of that is 178.5, stored as 0xb3 =
    // 179. Saturation goes from (255 - 66) / 255 = 0.741 to 0.630, which brings the blue back to
    // about 66 = 0x42.
    EXPECT_TRUE (colourNear (padColour (0), juce::Colour (0xffb36e42), 1));
    EXPECT_EQ (padColour (-11), padColour (1));

    // Mono: one amber hue in twelve distinct shades.
    applyTheme (3);
    EXPECT_EQ (padColour (0), juce::Colour::fromHSV (0.1f, 0.35f, 0.75f, 1.0f));
    EXPECT_EQ (padColour (7), juce::Colour::fromHSV (0.1f, 0.6f, 0.75f + 0.2f / 11.0f, 1.0f));
    std::set<juce::uint32> shades;
    for (int pad = 0; pad < 12; ++pad)
    {
        EXPECT_NEAR (padColour (pad).getHue(), 0.1f, 0.01f) << pad;
        shades.insert (padColour (pad).getARGB());
    }
    // Twelve pads must give twelve different shades.
    EXPECT_EQ (shades.size(), 12u);
}

TEST (Look, BeatAndThemeAccentColours)
{
    EXPECT_EQ (beatColour (0).getARGB(), 0xffd9483bu);
    EXPECT_EQ (beatColour (-1).getARGB(), 0xffe4dfcfu);
    EXPECT_EQ (beatColour (5).getARGB(), 0xffe98a33u);
    EXPECT_EQ (beatColour (-6).getARGB(), 0xffe8c547u);

    // Looks 0 and 1 share an accent. The others each have their own.
    const juce::uint32 accents[] = { 0xff5b8cff, 0xff5b8cff, 0xff2f6f9a, 0xffc9a77c };
    forEachLook ([&] (int look) { EXPECT_EQ (themeAccentColour().getARGB(), accents[look]); });
}

// Alpha is the factor times the current alpha, rounded to the nearest step with halves going up,
// and capped at 255. For example, 128 * 3 = 384 becomes 255.
TEST (Look, AlphaFactorsRoundToTheNearestStepAndCap)
{
    const juce::Colour opaque (0xff336699);
    EXPECT_EQ (withAlphaFactor (opaque, 0.45f).getAlpha(), 115); // 114.75
    EXPECT_EQ (withAlphaFactor (opaque, 0.3f).getAlpha(), 77);   // 76.5: halves go up
    EXPECT_EQ (withAlphaFactor (opaque, 0.5f).getAlpha(), 128);  // 127.5
    EXPECT_EQ (withAlphaFactor (juce::Colour (0x80336699), 3.0f).getAlpha(), 255);
    // Only alpha changes: restoring it to 255 gives back the original colour.
    EXPECT_EQ (withAlphaFactor (opaque, 0.45f).withAlpha ((juce::uint8) 255), opaque);
}

// Each look's palette reaches the stock JUCE widgets through these ids. Paper highlights menu
// items with its accent, while the other looks use the off colour. The combo box outline is a
// fully transparent colour.
TEST (Look, ApplyPaletteCarriesTheLookIntoJuceColourIds)
{
    forEachLook (
        [] (int)
        {
            BexilLook look;
            look.applyPalette();

            const std::pair<int, juce::Colour> expected[] = {
                { juce::ResizableWindow::backgroundColourId, P::background },
                { juce::ComboBox::backgroundColourId, P::line },
                { juce::ComboBox::outlineColourId, juce::Colour() },
                { juce::ComboBox::arrowColourId, P::textLabel },
                { juce::PopupMenu::backgroundColourId, P::panel },
                { juce::PopupMenu::headerTextColourId, P::textLabel },
                { juce::PopupMenu::highlightedBackgroundColourId, P::isPaper ? P::accent : P::off },
                { juce::PopupMenu::highlightedTextColourId, P::isPaper ? P::textOnAccent : P::text },
                { juce::TextButton::buttonColourId, P::line },
                { juce::TextButton::buttonOnColourId, P::accent },
                { juce::TextButton::textColourOffId, P::textLabel },
                { juce::TextButton::textColourOnId, P::textOnAccent },
                { juce::TextEditor::backgroundColourId, P::panelAlt },
                { juce::TextEditor::focusedOutlineColourId, P::accent },
                { juce::TextEditor::highlightColourId, P::accent.withAlpha ((juce::uint8) 0x4c) },
                { juce::CaretComponent::caretColourId, P::accent },
                { juce::TooltipWindow::backgroundColourId, P::panel },
                { juce::TooltipWindow::outlineColourId, P::line },
                { juce::Slider::rotarySliderOutlineColourId, P::off },
            };
            for (const auto& [id, colour] : expected)
                EXPECT_EQ (look.findColour (id), colour) << std::hex << id;
        });
}

TEST (Look, TextButtonFaceFollowsToggleHoverAndEnablement)
{
    BexilLook look;
    juce::TextButton button ("X");
    button.setBounds (0, 0, 60, 24);

    // Reads the centre pixel of a 60 x 24 button face painted in the given hover state.
    const auto faceOf = [&] (bool hovered)
    {
        const auto image = renderImage (60, 24, [&] (juce::Graphics& g)
                                        { look.drawButtonBackground (g, button, {}, hovered, false); });
        return image.getPixelAt (30, 12);
    };

    forEachLook (
        [&] (int)
        {
            look.applyPalette();
            button.setLookAndFeel (&look);
            button.setEnabled (true);
            button.setToggleState (true, juce::dontSendNotification);
            const auto hovered = P::isPaper ? P::accent.darker (0.06f) : P::accent.brighter (0.12f);
            // A hovered button that is toggled on brightens the accent by 0.12, or darkens it by
            // 0.06 in Paper. The tolerance of 0 means the face is exactly that colour.
            EXPECT_TRUE (colourNear (faceOf (true), hovered, 0));
            EXPECT_TRUE (colourNear (faceOf (false), P::accent, 0));

            button.setToggleState (false, juce::dontSendNotification);
            button.setEnabled (false);
            // A disabled button is drawn in the line colour at alpha 115, which is 255 * 0.45
            // rounded. The tolerance of 3 allows for the premultiplied storage of a translucent
            // pixel.
            EXPECT_TRUE (colourNear (faceOf (false), P::line.withAlpha ((juce::uint8) 115), 3));
            button.setLookAndFeel (nullptr);
        });
}

TEST (Look, ComboBoxHasAnOutlineOnlyInPaperAndMenusAFramedPanel)
{
    BexilLook look;
    juce::ComboBox box;
    box.setBounds (0, 0, 100, 30);

    forEachLook (
        [&] (int)
        {
            look.applyPalette();
            box.setLookAndFeel (&look);
            const auto image = renderImage (100, 30, [&] (juce::Graphics& g)
                                            { look.drawComboBox (g, 100, 30, false, 0, 0, 100, 30, box); });
            // The box face is filled with the line colour.
            EXPECT_TRUE (colourNear (image.getPixelAt (50, 15), P::line, 0));
            // The left edge pixel is half covered by the fill; Paper's outline covers it fully.
            const auto edge = image.getPixelAt (0, 15);
            if (P::isPaper)
            {
                EXPECT_TRUE (colourNear (edge, P::line, 1));
            }
            else
            {
                // Without an outline, the half-covered edge pixel stays partly transparent.
                EXPECT_LT (edge.getAlpha(), 200);
            }
            box.setLookAndFeel (nullptr);

            const auto menu = renderImage (80, 40, [&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 80, 40); });
            // The popup menu is a panel-coloured fill framed by a line-coloured edge.
            EXPECT_TRUE (colourNear (menu.getPixelAt (0, 20), P::line, 0));
            EXPECT_TRUE (colourNear (menu.getPixelAt (40, 20), P::panel, 0));
        });
}

} // namespace
} // namespace bexil::test
