/*
 * Tests the editor's free drawing helpers in two ways: pure functions (name display, seven-segment
 * codes and geometry, signed number text) are compared with tables of expected results, and
 * painters are rendered with renderImage and checked either by sampling pixels against palette
 * colours or by comparing two whole renders with sameImage. Checks whose colours depend on the
 * theme run once per look through forEachLook or pin one look with applyTheme (0). The probe
 * coordinates in each test are chosen from the helper's own geometry so that they fall inside or
 * just outside a known stroke, face or glow.
 */
#include "editor/Drawing.h"
#include "editor/Look.h"

#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace bexil::test
{
namespace
{

using P = ThemePalette;

// Compares sizes, then every pixel exactly, with no tolerance, so any difference in antialiasing
// makes the images differ.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Each control character becomes one space on its own, so "\r\n" gives two spaces; U+0007, U+007F
// and the C1 control U+0085 are replaced, while é is kept.
TEST (Drawing, ShownNamesDrawEveryControlCharacterAsASpace)
{
    const struct
    {
        juce::String name, shown;
    } table[] = {
        {"Funk\nRock", "Funk Rock"},
        {"\tTabbed\r\n", " Tabbed  "},
        {juce::String::fromUTF8 ("Bell\x07 Del\x7f C1\xc2\x85 Caf\xc3\xa9"),
         juce::String::fromUTF8 ("Bell  Del  C1  Caf\xc3\xa9")},
        {"Plain name", "Plain name"},
    };
    for (const auto& row : table)
        EXPECT_EQ (shownName (row.name), row.shown) << row.name;
}

TEST (Drawing, SevenSegmentCodes)
{
    // Expected segment bitmasks for each character. Letters without an entry, such as lower-case
    // a, c, e, f, l and p, and characters like space, G, NUL and U+2212 all give 0.
    const std::pair<juce::juce_wchar, int> cases[] = {
        { '-', 0x40 }, { '0', 0x3f }, { '1', 0x06 }, { '2', 0x5b }, { '3', 0x4f }, { '4', 0x66 },
        { '5', 0x6d }, { '6', 0x7d }, { '7', 0x07 }, { '8', 0x7f }, { '9', 0x6f }, { 'A', 0x77 },
        { 'B', 0x7c }, { 'b', 0x7c }, { 'C', 0x39 }, { 'D', 0x5e }, { 'd', 0x5e }, { 'E', 0x79 },
        { 'F', 0x71 }, { 'L', 0x38 }, { 'P', 0x73 },
        // Everything else is blank, lower case included where the table has no entry.
        { 'a', 0 }, { 'c', 0 }, { 'e', 0 }, { 'f', 0 }, { 'l', 0 }, { 'p', 0 }, { ' ', 0 }, { 'G', 0 }, { 0, 0 },
        { 0x2212, 0 },
    };
    for (const auto& [ch, code] : cases)
        EXPECT_EQ (sevenSegmentCode (ch), code) << (int) ch;
}

TEST (Drawing, SevenSegmentCellsAndSlant)
{
    const juce::Rectangle<float> box (10.0f, 5.0f, 100.0f, 40.0f);

    // Two characters: 14 % of each 50-wide slot free on either side.
    EXPECT_EQ (sevenSegmentCell (box, 2, 0), juce::Rectangle<float> (17.0f, 5.0f, 36.0f, 40.0f));
    EXPECT_EQ (sevenSegmentCell (box, 2, 1), juce::Rectangle<float> (67.0f, 5.0f, 36.0f, 40.0f));
    // No characters still lays out one blank digit over the whole box.
    EXPECT_EQ (sevenSegmentCell (box, 0, 0), juce::Rectangle<float> (24.0f, 5.0f, 72.0f, 40.0f));

    // The digit leans right: the top segment starts 0.92 of the slant (0.12 w) further right than the bottom one.
    const juce::Rectangle<float> cell (0.0f, 0.0f, 50.0f, 100.0f);
    // Segment index 0 is the top bar, 3 the bottom and 6 the middle.
    const auto top = sevenSegmentLine (cell, 0);
    const auto bottom = sevenSegmentLine (cell, 3);
    // The slant is 0.12 of the 50 px width, 6 px, so the top starts 0.92 × 6 = 5.52 px further
    // right than the bottom.
    EXPECT_NEAR (top.getStartX() - bottom.getStartX(), 0.92f * 6.0f, 1e-4f);
    // Top and bottom bars sit 4 px in from the 100 px cell's edges.
    EXPECT_NEAR (top.getStartY(), 4.0f, 1e-4f);
    EXPECT_NEAR (bottom.getStartY(), 96.0f, 1e-4f);
    const auto middle = sevenSegmentLine (cell, 6);
    EXPECT_NEAR (middle.getEndX(), 43.0f + 3.0f, 1e-4f);
}

TEST (Drawing, SevenSegmentLightsItsSegmentsOverGhostsOfTheRest)
{
    const juce::Colour red (0xffff0000);
    const auto render = [&] (const juce::String& text)
    { return renderImage (100, 100, [&] (juce::Graphics& g) { drawSevenSegment (g, { 0, 0, 100, 100 }, text, red); }); };

    // (54, 49) lies inside the middle segment g, (58, 4) inside the top segment a of the single digit.
    const auto eight = render ("8");
    EXPECT_TRUE (colourNear (eight.getPixelAt (54, 49), red, 0));
    EXPECT_TRUE (colourNear (eight.getPixelAt (58, 4), red, 0));

    const auto minus = render ("-");
    EXPECT_TRUE (colourNear (minus.getPixelAt (54, 49), red, 0));
    // Unlit segments are ghosts of the colour at alpha 0x12, about 7 %.
    EXPECT_TRUE (colourNear (minus.getPixelAt (58, 4), red.withAlpha ((juce::uint8) 0x12), 1));

    const auto blank = render ("");
    EXPECT_TRUE (colourNear (blank.getPixelAt (54, 49), red.withAlpha ((juce::uint8) 0x12), 1));
    // Empty text and a space both render as one blank digit, so the images must match.
    EXPECT_TRUE (sameImage (blank, render (" ")));

    // The glow is drawn in a cell grown by 1.5 px: (96, 27) lies just right of segment b's stroke but inside its
    // glow, which lit segments alone have.
    EXPECT_NEAR (eight.getPixelAt (96, 27).getAlpha(), 0x33, 2);
    EXPECT_EQ (blank.getPixelAt (96, 27).getAlpha(), 0);
}

TEST (Drawing, LedCoreAndGlow)
{
    applyTheme (0);
    const juce::Colour green (0xff00ff00);
    struct Case
    {
        float level, coreAmount;
        int glowAlpha;
    };
    // The level is clamped to 0..1, so -1 acts as 0 and 1.5 as 1. Glow alpha is about level × 0.28
    // × 255: 71 at 1, 36 at 0.5, and about 1 at 0.02, inside the tolerance of 0.
    const Case cases[] = {
        { -1.0f, 0.0f, 0 }, { 0.0f, 0.0f, 0 }, { 0.02f, 0.02f, 0 }, { 0.5f, 0.5f, 36 }, { 1.0f, 1.0f, 71 },
        { 1.5f, 1.0f, 71 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        const auto image = renderImage (50, 50, [&] (juce::Graphics& g) { drawLed (g, { 20, 20, 10, 10 }, green, c.level); });
        EXPECT_TRUE (colourNear (image.getPixelAt (25, 25), P::off.interpolatedWith (green, c.coreAmount), 1));
        // (15, 25) lies in the glow, which grows by 0.7 of the width on every side, and outside the core.
        const auto glow = image.getPixelAt (15, 25);
        EXPECT_NEAR (glow.getAlpha(), c.glowAlpha, 1);
        if (c.glowAlpha > 0)
        {
            // The glow's own colour is checked with its alpha raised back to opaque.
            EXPECT_TRUE (colourNear (glow.withAlpha ((juce::uint8) 255), green, 3));
        }
    }
}

TEST (Drawing, PanelAndBoxFacesInEveryLook)
{
    forEachLook (
        [] (int)
        {
            const auto panel = renderImage (120, 80, [] (juce::Graphics& g) { drawPanel (g, { 10, 10, 100, 60 }); });
            EXPECT_TRUE (colourNear (panel.getPixelAt (60, 40), P::panel, 0));
            const auto black = juce::Colours::black.withAlpha ((juce::uint8) 0x80);
            // The edge is a half-alpha black overlay in the machine look, the line colour in
            // paper, and otherwise the panel colour itself.
            const auto edge = P::isMachine ? P::panel.overlaidWith (black) : (P::isPaper ? P::line : P::panel);
            EXPECT_TRUE (colourNear (panel.getPixelAt (10, 40), edge, 1));
            if (P::isMachine)
            {
                // In the machine look the top edge also carries a faint white highlight under the
                // black edge.
                const auto lit = P::panel.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
                EXPECT_TRUE (colourNear (panel.getPixelAt (60, 10), lit.overlaidWith (black), 1));
            }

            const auto box = renderImage (120, 80, [] (juce::Graphics& g)
                                          { drawBox (g, { 10, 10, 100, 60 }, {}, true, {}); });
            EXPECT_TRUE (colourNear (box.getPixelAt (60, 50), P::panelAlt, 0));
            EXPECT_TRUE (colourNear (box.getPixelAt (10, 40), P::line, 1));
        });
}

TEST (Drawing, BoxTitleColour)
{
    forEachLook (
        [] (int)
        {
            const auto box = [] (bool enabled, juce::Colour colour)
            {
                return renderImage (160, 60, [&] (juce::Graphics& g)
                                    { drawBox (g, { 0, 0, 160, 60 }, "SOURCE", enabled, colour); });
            };
            const juce::Colour red (0xffff0000);
            // A default colour falls back to the label colour; a disabled box ignores its colour
            // and draws the title dim.
            EXPECT_TRUE (sameImage (box (true, juce::Colour()), box (true, P::textLabel)));
            EXPECT_TRUE (sameImage (box (false, red), box (true, P::textDim)));
            EXPECT_FALSE (sameImage (box (true, red), box (true, P::textLabel)));
        });
}

TEST (Drawing, KeySinksWhenPressedAndDropsItsShadow)
{
    const juce::Colour face (0xff808080);
    const auto key = [&] (bool pressed)
    { return renderImage (60, 50, [&] (juce::Graphics& g) { drawKey (g, { 10, 10, 40, 30 }, face, pressed); }); };

    const auto up = key (false);
    // The face reaches up to y 10, the key's top edge.
    EXPECT_EQ (up.getPixelAt (25, 10).getAlpha(), 255);
    // The key ends at y 40, so y 42 samples the drop shadow: black at alpha 0x80.
    EXPECT_TRUE (colourNear (up.getPixelAt (25, 42), juce::Colours::black.withAlpha ((juce::uint8) 0x80), 1));
    // The face runs from 12 % brighter at the top to 28 % darker at the bottom.
    EXPECT_TRUE (colourNear (up.getPixelAt (25, 25), face.brighter (0.12f).interpolatedWith (face.darker (0.28f), 15.5f / 30.0f), 3));

    const auto down = key (true);
    // Pressed, the key moves down: nothing is drawn at y 10 and the face is opaque by y 13.
    EXPECT_EQ (down.getPixelAt (25, 10).getAlpha(), 0);
    EXPECT_EQ (down.getPixelAt (25, 13).getAlpha(), 255);
    EXPECT_LT (down.getPixelAt (25, 42).getAlpha(), 100); // only the outline's lower half, no shadow
    EXPECT_EQ (down.getPixelAt (25, 44).getAlpha(), 0);
}

TEST (Drawing, SpacedTextPutsGlyphsOnWholePixelsRoundingHalvesUp)
{
    const auto text = [] (float x)
    {
        return renderImage (80, 24, [x] (juce::Graphics& g)
                            {
                                g.setColour (juce::Colours::white);
                                drawSpacedText (g, "A", x, 2.0f, 14.0f, 1.5f);
                            });
    };
    // x is rounded to a whole pixel with halves going up: 10.4 draws as 10, 10.5 as 11.
    EXPECT_TRUE (sameImage (text (10.4f), text (10.0f)));
    EXPECT_TRUE (sameImage (text (10.5f), text (11.0f)));
    EXPECT_FALSE (sameImage (text (10.0f), text (11.0f)));
    // Empty text draws nothing, leaving the same image as a render that paints nothing.
    EXPECT_TRUE (sameImage (renderImage (80, 24, [] (juce::Graphics& g) { drawSpacedText (g, {}, 0, 0, 14, 1); }),
                            renderImage (80, 24, [] (juce::Graphics&) {})));
}

TEST (Drawing, SignedNumberText)
{
    // Positive numbers carry a '+', zero carries no sign, and negatives keep their '-'.
    const std::pair<int, const char*> cases[] = { { 5, "+5" }, { 0, "0" }, { -4, "-4" }, { 12, "+12" } };
    for (const auto& [n, text] : cases)
        EXPECT_EQ (signedNumberText (n), text);
}

} // namespace
} // namespace bexil::test
