/*
 * Implements the shared drawing routines: spaced text, titles, panels, boxes, keys, LEDs, a
 * slanted seven-segment display, and two text helpers. Seven-segment text goes from
 * drawSevenSegment to sevenSegmentCell for placement, then to drawSevenSegmentDigit, which
 * combines sevenSegmentCode bits with sevenSegmentLine ends taken from the fraction table.
 * drawSpacedText and drawBox check the clip region first and return early, so partial repaints
 * skip their work. Colours are read from ThemePalette on every call, so a change of look shows at
 * the next paint.
 */
#include "editor/Drawing.h"

#include "editor/Look.h"
#include "platform/Fonts.h"

#include <array>
#include <cmath>

namespace bexil
{

namespace
{

juce::Rectangle<float> outlineArea (juce::Rectangle<int> r)
{
    // A half-pixel inset puts a 1 px stroke on whole pixels. For example, a 100 x 40 box at (10,
    // 20) becomes (10.5, 20.5, 99, 39).
    return { (float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) std::max (r.getWidth() - 1, 0),
             (float) std::max (r.getHeight() - 1, 0) };
}

// Segment ends as fractions of the cell, a to g.
struct SegmentEnds
{
    float x0, y0, x1, y1;
};

// The array index is the segment's bit number. Horizontal segments span 0.14 to 0.86 and vertical
// ones stop at 0.46 and 0.54, which leaves gaps where segments meet; the slant is added later.
constexpr std::array<SegmentEnds, 7> segments { {
    { 0.14f, 0.04f, 0.86f, 0.04f }, // a, top
    { 0.96f, 0.08f, 0.96f, 0.46f }, // b, upper right
    { 0.96f, 0.54f, 0.96f, 0.92f }, // c, lower right
    { 0.14f, 0.96f, 0.86f, 0.96f }, // d, bottom
    { 0.04f, 0.54f, 0.04f, 0.92f }, // e, lower left
    { 0.04f, 0.08f, 0.04f, 0.46f }, // f, upper left
    { 0.14f, 0.5f, 0.86f, 0.5f },   // g, middle
} };

} // namespace

void drawSpacedText (juce::Graphics& g, const juce::String& text, float x, float y, float height, float spacing)
{
    // Laying the text out glyph by glyph costs more than the pixels; skip it where a partial repaint can't show it.
    // The bound is generous: no glyph is wider than one and a half times the font's height.
    const auto reach = (float) text.length() * (1.5f * height + std::abs (spacing)) + height;
    if (! g.clipRegionIntersects (juce::Rectangle<float> (x - height, y - height, reach + height, 3.0f * height)
                                      .getSmallestIntegerContainer()))
        return;

    const auto font = uiFont (height, true);
    g.setFont (font);

    // Whole-pixel glyph positions keep the letters crisp; halves round away from zero.
    const auto baseline = (int) std::lround (y + 0.8f * height);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto glyph = juce::String::charToString (p.getAndAdvance());
        g.drawSingleLineText (glyph, (int) std::lround (x), baseline, juce::Justification::left);
        // x keeps its fractional part and is rounded only when a glyph is drawn, so rounding
        // errors do not add up along the text. Because each glyph is measured alone, there is no
        // kerning between letters.
        x += textWidth (font, glyph) + spacing;
    }
}

void drawTitle (juce::Graphics& g, const juce::String& text, int x, int y, juce::Colour colour, float height)
{
    g.setColour (colour);
    drawSpacedText (g, text, (float) x, (float) y, height, 2.2f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (r.toFloat(), 10.0f);

    // The machine look adds a faint top highlight, inset by the 10 px corner radius, and a dark
    // outline. The paper look draws an outline in the line colour. Any other look gets the fill
    // only.
    if (ThemePalette::isMachine)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
        g.drawLine ((float) r.getX() + 10.0f, (float) r.getY() + 0.5f, (float) r.getRight() - 10.0f,
                    (float) r.getY() + 0.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (outlineArea (r), 10.0f, 1.0f);
    }
    else if (ThemePalette::isPaper)
    {
        g.setColour (ThemePalette::line);
        g.drawRoundedRectangle (outlineArea (r), 10.0f, 1.0f);
    }
}

void drawBox (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& title, bool enabled,
              juce::Colour titleColour)
{
    // The 2 px margin covers the part of the stroke that can fall outside r.
    if (! g.clipRegionIntersects (r.expanded (2)))
        return;

    const auto area = outlineArea (r);
    g.setColour (ThemePalette::panelAlt);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (ThemePalette::line);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    // With an empty title, only the box is drawn.
    if (title.isEmpty())
        return;

    if (! enabled)
        g.setColour (ThemePalette::textDim);
    else
        g.setColour (titleColour.getAlpha() == 0 ? ThemePalette::textLabel : titleColour);
    drawSpacedText (g, title, (float) r.getX() + 12.0f, (float) r.getY() + 7.0f, 10.5f, 1.2f);
}

void drawKey (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour face, bool pressed)
{
    const auto black = juce::Colours::black.withAlpha ((juce::uint8) 0x80);

    // A pressed key moves 2 px down and draws no shadow; a raised key gets a shadow 3 px below its
    // face.
    if (pressed)
    {
        r.translate (0.0f, 2.0f);
    }
    else
    {
        g.setColour (black);
        g.fillRoundedRectangle (r.translated (0.0f, 3.0f), 5.0f);
    }

    // Both x coordinates are 0, so the gradient runs only from top to bottom, from a brighter top
    // to a darker bottom.
    g.setGradientFill (juce::ColourGradient (face.brighter (0.12f), 0.0f, r.getY(), face.darker (0.28f), 0.0f,
                                             r.getBottom(), false));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.drawLine (r.getX() + 5.0f, r.getY() + 1.5f, r.getRight() - 5.0f, r.getY() + 1.5f, 1.0f);

    g.setColour (black);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

void drawLed (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float level)
{
    level = juce::jlimit (0.0f, 1.0f, level);

    if (level > 0.02f)
    {
        // The glow is at most 28 % opaque: a level of 1 gives alpha 71, and 0.5 gives 36. Each
        // side grows by 0.7 of the width, so a 10 px LED gets a 24 px glow disc.
        const auto alpha = juce::jlimit (0L, 255L, std::lround (0.28 * (double) level * 255.0));
        const auto grow = 0.7f * r.getWidth();
        g.setColour (colour.withAlpha ((juce::uint8) alpha));
        g.fillEllipse (r.getX() - grow, r.getY() - grow, r.getWidth() + 2.0f * grow, r.getHeight() + 2.0f * grow);
    }

    // The body colour mixes from the off colour toward the given colour according to the level.
    g.setColour (ThemePalette::off.interpolatedWith (colour, level));
    g.fillEllipse (r);
}

juce::Rectangle<float> sevenSegmentCell (juce::Rectangle<float> box, int count, int k)
{
    // A count of 0 or less is treated as 1, which avoids dividing by zero. With a box 100 wide and
    // count 4, each slot is 25 wide; cell 1 starts 28.5 from the box's left edge and is 18 wide.
    const auto slot = box.getWidth() / (float) std::max (count, 1);
    return { box.getX() + (float) k * slot + 0.14f * slot, box.getY(), std::max (0.72f * slot, 0.0f),
             box.getHeight() };
}

juce::Line<float> sevenSegmentLine (juce::Rectangle<float> cell, int bit)
{
    const auto w = cell.getWidth();
    const auto h = cell.getHeight();
    // For a cell 20 wide, slant is 2.4; a point at fy 0.04 moves right by 0.96 * 2.4, about 2.3,
    // and a point at the bottom moves hardly at all.
    const auto slant = 0.12f * w;
    // The digit leans right: the top sits `slant` further right than the bottom.
    const auto point = [&] (float fx, float fy)
    { return juce::Point<float> (cell.getX() + fx * w + (1.0f - fy) * slant, cell.getY() + fy * h); };

    // An out-of-range bit is clamped, so it draws segment a or g instead of reading outside the
    // table.
    const auto& s = segments[(size_t) juce::jlimit (0, 6, bit)];
    return { point (s.x0, s.y0), point (s.x1, s.y1) };
}

void drawSevenSegmentDigit (juce::Graphics& g, juce::Rectangle<float> cell, juce::juce_wchar ch, juce::Colour lit,
                            juce::Colour unlit)
{
    const auto bits = sevenSegmentCode (ch);
    // The stroke is 16 % of the cell width but never thinner than 2 px, with mitered joins and
    // rounded caps.
    const juce::PathStrokeType stroke (std::max (0.16f * cell.getWidth(), 2.0f), juce::PathStrokeType::mitered,
                                       juce::PathStrokeType::rounded);

    for (int bit = 0; bit < 7; ++bit)
    {
        const auto colour = (bits & (1 << bit)) != 0 ? lit : unlit;
        if (colour.isTransparent())
            continue; // nothing to see; the glow pass leaves unlit segments out this way

        const auto line = sevenSegmentLine (cell, bit);
        juce::Path segment;
        segment.startNewSubPath (line.getStart());
        segment.lineTo (line.getEnd());
        g.setColour (colour);
        g.strokePath (segment, stroke);
    }
}

void drawSevenSegment (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, juce::Colour colour)
{
    // Empty text still gets one cell; character 0 has no segment bits, so that cell shows only
    // ghost segments.
    const auto count = std::max (text.length(), 1);
    const auto characterAt = [&] (int k) { return k < text.length() ? text[k] : (juce::juce_wchar) 0; };

    // The glow pass comes first, on cells grown by 1.5 px on each side, with a transparent unlit
    // colour so only lit segments glow. The sharp pass then draws over it, with unlit segments
    // ghosted at a lower alpha.
    const auto glow = colour.withAlpha ((juce::uint8) 0x33);
    for (int k = 0; k < count; ++k)
    {
        const auto cell = sevenSegmentCell (box, count, k);
        const juce::Rectangle<float> grown (cell.getX() - 1.5f, cell.getY() - 1.5f,
                                            std::max (cell.getWidth() + 3.0f, 0.0f),
                                            std::max (cell.getHeight() + 3.0f, 0.0f));
        drawSevenSegmentDigit (g, grown, characterAt (k), glow, juce::Colour());
    }

    const auto ghost = colour.withAlpha ((juce::uint8) 0x12);
    for (int k = 0; k < count; ++k)
        drawSevenSegmentDigit (g, sevenSegmentCell (box, count, k), characterAt (k), colour, ghost);
}

int sevenSegmentCode (juce::juce_wchar ch)
{
    // Only 'b' and 'd' have lowercase cases here. Every other character, including other lowercase
    // letters and a space, returns 0 and is drawn blank.
    switch (ch)
    {
        case '-': return 0x40;
        case '0': return 0x3f;
        case '1': return 0x06;
        case '2': return 0x5b;
        case '3': return 0x4f;
        case '4': return 0x66;
        case '5': return 0x6d;
        case '6': return 0x7d;
        case '7': return 0x07;
        case '8': return 0x7f;
        case '9': return 0x6f;
        case 'A': return 0x77;
        case 'B':
        case 'b': return 0x7c;
        case 'C': return 0x39;
        case 'D':
        case 'd': return 0x5e;
        case 'E': return 0x79;
        case 'F': return 0x71;
        case 'L': return 0x38;
        case 'P': return 0x73;
        default: return 0;
    }
}

juce::String shownName (const juce::String& name)
{
    juce::String shown;
    // The output has exactly one character for each input character, so the input's byte size is
    // enough to reserve.
    shown.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // This replaces the C0 controls below 0x20, DEL and the C1 range up to 0x9f; "A\tB"
        // becomes "A B".
        shown += (c < 0x20 || (c >= 0x7f && c < 0xa0)) ? (juce::juce_wchar) ' ' : c;
    }
    return shown;
}

juce::String signedNumberText (int n)
{
    // Only positive numbers need a "+" added; juce::String already writes the minus sign of a
    // negative number.
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

} // namespace bexil
