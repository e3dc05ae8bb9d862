/*
 * Draws and drives the editor's themed controls: pills (text buttons with an optional icon and lit
 * or blinking states), arrow buttons, rotary knobs with a label above and value text below, and
 * segmented choices. All painting reads the shared ThemePalette, and isPaper switches the hover
 * and ink rules. Knobs and segmented choices bind to parameters through attach, which drops any
 * earlier binding first and leaves the control unbound when the ID is unknown. A pill remembers
 * the on state it last painted, so repaintIfOnChanged can be polled to drive blinking without
 * repainting on every call.
 */
#include "editor/Controls.h"

#include "editor/Look.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"

namespace bexil
{

namespace
{

// The face area of every control: half a pixel in, so 1 px outlines land on whole pixels.
juce::Rectangle<float> faceArea (const juce::Component& c)
{
    // Widths are clamped at zero so an unsized component gives an empty area. For example, a 40 x
    // 20 component gives (0.5, 0.5, 39, 19), with edges at 0.5 and 39.5.
    return { 0.5f, 0.5f, (float) std::max (c.getWidth() - 1, 0), (float) std::max (c.getHeight() - 1, 0) };
}

juce::Colour hoverFace (juce::Colour face, float paperDarker, float otherBrighter)
{
    // The paper theme darkens a hovered face and the other themes brighten it. Each caller passes
    // its own two amounts.
    return ThemePalette::isPaper ? face.darker (paperDarker) : face.brighter (otherBrighter);
}

/** A value that tells its listeners of a change before setValue returns. */
class ImmediateValueSource : public juce::Value::ValueSource
{
public:
    explicit ImmediateValueSource (const juce::var& initial) : value (initial) {}

    juce::var getValue() const override { return value; }

    void setValue (const juce::var& newValue) override
    {
        // A value that is equal but of another type (int 1 against double 1.0) still counts as a
        // change and is stored.
        if (newValue.equalsWithSameType (value))
            return;
        value = newValue;
        // true dispatches synchronously, which is what lets listeners hear of the change before
        // setValue returns.
        sendChangeMessage (true);
    }

private:
    juce::var value;
};

void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
                    float thickness)
{
    juce::Path chevron;
    chevron.startNewSubPath (a);
    chevron.lineTo (b);
    chevron.lineTo (c);
    g.strokePath (chevron,
                  juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Draws the icon inside an s x s square whose top-left corner is (ix, iy). Plain and Menu pills
// have no icon.
void drawPillIcon (juce::Graphics& g, PillStyle style, bool toggled, float ix, float iy, float s)
{
    switch (style)
    {
        case PillStyle::Play:
            // A toggled Play pill shows a filled square, and an untoggled one shows a
            // right-pointing triangle.
            if (toggled)
            {
                g.fillRoundedRectangle (ix + 0.08f * s, iy + 0.08f * s, 0.84f * s, 0.84f * s, 1.5f);
            }
            else
            {
                juce::Path triangle;
                triangle.addTriangle (ix + 0.1f * s, iy, ix + 0.1f * s, iy + s, ix + s, iy + s / 2.0f);
                g.fillPath (triangle);
            }
            break;

        case PillStyle::Record:
            g.fillEllipse (ix + 0.08f * s, iy + 0.08f * s, 0.84f * s, 0.84f * s);
            break;

        case PillStyle::Click:
        {
            juce::Path body;
            body.addTriangle (ix + s / 2.0f, iy, ix + 0.1f * s, iy + s, ix + 0.9f * s, iy + s);
            g.strokePath (body, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered,
                                                      juce::PathStrokeType::butt));
            // A stroke runs from the lower middle of the triangle up to its right.
            g.drawLine (ix + s / 2.0f, iy + 0.85f * s, ix + 0.95f * s, iy + 0.15f * s, 1.4f);
            break;
        }

        case PillStyle::Fill:
            for (int k = 0; k < 3; ++k)
            {
                // The bars rise to 0.35, 0.65 and 0.95 of s, share a bottom edge at iy + s, and
                // start 0.36 s apart.
                const auto height = (0.35f + 0.3f * (float) k) * s;
                g.fillRoundedRectangle (ix + 0.36f * (float) k * s, iy + s - height, 0.26f * s, height, 1.0f);
            }
            break;

        case PillStyle::Plain:
        case PillStyle::Menu:
            break;
    }
}

} // namespace

//==============================================================================
Pill::Pill (const juce::String& buttonText) : juce::TextButton (buttonText) {}

// The caption runs from x = 10.5 to 24 px short of the right edge, leaving room for the chevron
// centred 14 px from that edge. For example, at a width of 120, w = 119, so the text is 85 px wide
// and the chevron centre is at 105.5.
void Pill::paintMenu (juce::Graphics& g, bool hot)
{
    const auto area = faceArea (*this);
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    auto face = ThemePalette::line;
    if (hot)
        face = hoverFace (face, 0.06f, 0.1f);
    g.setColour (face);
    g.fillRoundedRectangle (area, 5.0f);

    if (ThemePalette::isPaper)
    {
        g.setColour (ThemePalette::line.darker (0.15f));
        g.drawRoundedRectangle (area, 5.0f, 1.0f);
    }

    g.setColour (ThemePalette::text);
    g.setFont (uiFont (13.0f));
    g.drawText (getButtonText(),
                juce::Rectangle<float> (10.5f, 0.5f, std::max (std::max (w + 0.5f - 10.5f, 0.0f) - 24.0f, 0.0f), h),
                juce::Justification::centredLeft, true);

    const auto cx = w + 0.5f - 14.0f;
    const auto cy = h / 2.0f + 0.5f;
    g.setColour (ThemePalette::textLabel);
    strokeChevron (g, { cx - 4.0f, cy - 2.0f }, { cx, cy + 2.5f }, { cx + 4.0f, cy - 2.0f }, 1.6f);
}

bool Pill::showsOn() const noexcept
{
    // Only a toggled pill can show on. With blink set, it is on for 250 ms and off for the next
    // 250 ms, following the parity of the millisecond counter.
    return getToggleState() && (! blink || (millisecondCounter() / 250u) % 2u == 0u);
}

void Pill::repaintIfOnChanged()
{
    // Remembered at the request too: a pill off screen never paints, and must not ask again every tick.
    if (const bool on = showsOn(); on != paintedOn)
    {
        paintedOn = on;
        repaint();
    }
}

void Pill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto hot = highlighted || down;

    // A menu pill is a control box, never dimmed: its menu still tells the user why nothing can be picked.
    if (style == PillStyle::Menu)
    {
        paintMenu (g, hot);
        return;
    }

    const auto enabled = isEnabled();
    const auto toggled = getToggleState();
    const auto on = showsOn();
    // Recorded here so repaintIfOnChanged compares against what was actually drawn, whatever
    // caused this paint.
    paintedOn = on;
    // colourFn, when set, replaces the accent as the colour of an on or lit face.
    const auto base = colourFn ? colourFn() : ThemePalette::accent;

    auto face = ThemePalette::line;
    // On uses the full base colour. Lit but not on uses the base at 85% brightness on dark themes
    // and unchanged on paper. Hover is applied next, and a disabled pill is faded to 45% alpha
    // last.
    if (on)
        face = base;
    else if (lit)
        face = base.withMultipliedBrightness (ThemePalette::isPaper ? 1.0f : 0.85f);
    if (hot)
        face = hoverFace (face, 0.07f, 0.12f);
    if (! enabled)
        face = withAlphaFactor (face, 0.45f);

    const auto area = faceArea (*this);
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    g.setColour (face);
    // The radius is half the height, capped at 16, so pills up to 32 px tall are fully rounded at
    // the ends.
    g.fillRoundedRectangle (area, std::min (h / 2.0f, 16.0f));

    juce::Colour ink;
    // The checks run in order. Disabled wins, then the paper-only ink for on-but-not-lit, then a
    // fixed dark ink for any other on or lit face, and otherwise the label colour, which turns to
    // full text colour on hover.
    if (! enabled)
        ink = ThemePalette::textDim;
    else if (on && ! lit && ThemePalette::isPaper)
        ink = ThemePalette::textOnAccent;
    else if (on || lit)
        ink = juce::Colour (0xff0f1318);
    else
        ink = hot ? ThemePalette::text : ThemePalette::textLabel;
    g.setColour (ink);

    // The font is 42% of the height, capped at 12.5. For example, h = 24 gives 10.08.
    const auto fontHeight = std::min (0.42f * h, 12.5f);
    const auto font = uiFont (fontHeight, true);
    const auto caption = getButtonText();
    const auto tw = textWidth (font, caption);
    const auto cx = w / 2.0f + 0.5f;

    auto textStart = cx - tw / 2.0f;
    if (style != PillStyle::Plain)
    {
        // The icon (fontHeight wide), a 6 px gap and the caption are centred as one group. For
        // example, fontHeight 10 and tw 40 make a 56 px group, so the icon starts at cx - 28, is
        // 9.5 px square, and the text starts 16 px later.
        const auto left = cx - (fontHeight + 6.0f + tw) / 2.0f;
        const auto s = 0.95f * fontHeight;
        drawPillIcon (g, style, toggled, left, h / 2.0f + 0.5f - s / 2.0f, s);
        textStart = left + fontHeight + 6.0f;
    }

    g.setFont (font);
    // The box is 2 px wider than the measured text and uses no ellipsis, so rounding cannot cut
    // the caption short.
    g.drawText (caption, juce::Rectangle<float> (textStart, 0.5f, tw + 2.0f, h), juce::Justification::centredLeft,
                false);
}

//==============================================================================
ArrowButton::ArrowButton (const juce::String& name, int directionToUse)
    : juce::Button (name), direction (directionToUse)
{
}

void ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = faceArea (*this);
    auto face = ThemePalette::line;
    if (highlighted || down)
        face = hoverFace (face, 0.06f, 0.12f);
    g.setColour (face);
    g.fillRoundedRectangle (area, 5.0f);

    const auto cx = area.getWidth() / 2.0f + 0.5f;
    const auto cy = area.getHeight() / 2.0f + 0.5f;
    // The chevron tip sits at cx + d. Direction 1 points right, and any other value points left.
    const auto d = direction == 1 ? 2.0f : -2.0f;
    g.setColour (ThemePalette::text);
    strokeChevron (g, { cx - d, cy - 5.0f }, { cx + d, cy }, { cx - d, cy + 5.0f }, 1.8f);
}

//==============================================================================
Knob::Knob (const juce::String& labelText, KnobColour role) : label (labelText), colourRole (role)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The dial sweeps 270 degrees clockwise from lower left to lower right, leaving the gap at the
    // bottom. stopAtEnd keeps a drag from wrapping past either end.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    // A 180 px drag covers the full range.
    slider.setMouseDragSensitivity (180);
    // JUCE's own value source tells its listeners a message later; this one tells them before setValue returns, so
    // the value text is asked to repaint together with the dial.
    slider.getValueObject().referTo (juce::Value (new ImmediateValueSource (slider.getValue())));
    slider.getValueObject().addListener (&listener);
    addAndMakeVisible (slider);
    setColourRole (0);
}

Knob::~Knob()
{
    // The binding goes first, so the parameter never hears from a half-destroyed slider.
    attachment.reset();
    slider.getValueObject().removeListener (&listener);
}

void Knob::attach (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    // The old binding is dropped first, so attach can rebind the knob to another parameter.
    attachment.reset();

    // Only a parameter that exists is bound: JUCE asserts on an unknown ID, and the knob stays unbound either way.
    if (auto* parameter = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
        // Double-click, or a click with Alt held, returns the knob to the parameter's default,
        // converted from its normalised 0..1 value into the slider's range.
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
    }
    else
    {
        // An unbound knob has no reset gesture.
        slider.setDoubleClickReturnValue (false, 0.0);
    }

    repaint();
}

// pad is read only by the Pad role. Any role not listed falls back to the accent. The Text role
// uses alpha 191 or 217 of 255.
void Knob::setColourRole (int pad)
{
    juce::Colour colour;
    switch (colourRole)
    {
        case KnobColour::ThemeAccent: colour = themeAccentColour(); break;
        case KnobColour::Text:
            colour = ThemePalette::text.withAlpha ((juce::uint8) (ThemePalette::isPaper ? 191 : 217));
            break;
        case KnobColour::Red: colour = ThemePalette::red; break;
        case KnobColour::Pad: colour = padColour (pad); break;
        case KnobColour::Accent:
        default: colour = ThemePalette::accent; break;
    }

    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.repaint();
    repaint();
}

int Knob::labelHeight() const
{
    // The label is 15 px tall (13 when compact), never more than the knob's height.
    return std::min (getHeight(), compact ? 13 : 15);
}

int Knob::valueHeight() const
{
    // The value strip is 16 px tall (14 when compact), limited to what the label leaves, so it is
    // never negative.
    return std::min (getHeight() - labelHeight(), compact ? 14 : 16);
}

void Knob::repaintValueText()
{
    const auto vh = valueHeight();
    // Only the bottom value strip is repainted, not the dial or label.
    repaint (0, getHeight() - vh, getWidth(), vh);
}

juce::Rectangle<int> Knob::sliderArea (int width, int height, bool isCompact)
{
    // These use the same numbers as labelHeight and valueHeight and must stay in step with them.
    // The dial is the largest square in the band between label and value, centred there. For
    // example, 60 x 90 non-compact gives lh 15, vh 16, a 59, and the rect (0, 15, 59, 59).
    const auto lh = std::min (height, isCompact ? 13 : 15);
    const auto vh = std::min (height - lh, isCompact ? 14 : 16);
    const auto a = height - lh - vh;
    const auto side = std::min (a, width);
    return { (width - side) / 2, lh + (a - side) / 2, side, side };
}

void Knob::resized()
{
    slider.setBounds (sliderArea (getWidth(), getHeight(), compact));
}

void Knob::paint (juce::Graphics& g)
{
    const auto enabled = isEnabled();

    g.setColour (enabled ? ThemePalette::textLabel : ThemePalette::textDim);
    g.setFont (uiFont (compact ? 9.5f : 10.5f, true));
    g.drawText (label, 0, 0, getWidth(), labelHeight(), juce::Justification::centred, true);

    const auto vh = valueHeight();
    g.setColour (enabled ? ThemePalette::text : ThemePalette::textDim);
    g.setFont (uiFont (compact ? 11.0f : 12.0f));
    // The value text comes from the slider's own formatting of its current value.
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, getHeight() - vh, getWidth(), vh,
                juce::Justification::centred, true);
}

//==============================================================================
SegChoice::SegChoice (juce::StringArray choicesToUse) : choices (std::move (choicesToUse)) {}

SegChoice::~SegChoice()
{
    // Dropped first, so the parameter callback, which writes selected and repaints, is gone before
    // the rest of the component.
    attachment.reset();
}

void SegChoice::attach (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    attachment.reset();

    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [this] (float value)
        {
            // The normalised parameter value becomes the nearest segment index. The null third
            // argument means no undo manager.
            selected = juce::roundToInt (value);
            repaint();
        },
        nullptr);
    // Shows the parameter's current choice at once.
    attachment->sendInitialUpdate();
}

int SegChoice::segmentAt (float x) const
{
    const auto n = choices.size();
    if (n < 1)
        return -1;
    // Hit areas split the width equally and ignore the painted 5 px gaps, so a click in a gap
    // picks a neighbour. For example, width 200 with four choices puts x = 120 in segment 2, and
    // any x past the width clamps to 3.
    return juce::jlimit (0, n - 1, (int) (x / ((float) getWidth() / (float) n)));
}

void SegChoice::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The event's whole-pixel x, as the hit areas were laid out for.
    const auto index = segmentAt ((float) e.x);
    if (index < 0)
        return;

    // The parameter is set first when bound. selected is then set directly, so the segment shows
    // at once, and onChange fires whether or not a parameter is bound.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture ((float) index);

    selected = index;
    repaint();

    if (onChange)
        onChange (index);
}

void SegChoice::paint (juce::Graphics& g)
{
    const auto n = choices.size();
    if (n < 1)
        return;

    const auto height = (float) getHeight();
    // Four 5 px gaps are shared out of the width. For example, a width of 200 with n = 4 gives
    // segments 46.25 px wide, starting 51.25 px apart.
    const auto segmentWidth = ((float) getWidth() - 5.0f * (float) (n - 1)) / (float) n;
    const auto enabled = isEnabled();
    // The font is 45% of the height, capped at 11.5.
    const auto font = uiFont (std::min (0.45f * height, 11.5f), true);

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> segment ((float) i * (segmentWidth + 5.0f), 0.0f, segmentWidth, height);
        const auto isSelected = i == selected;

        auto fill = isSelected ? ThemePalette::accent : ThemePalette::line;
        if (! enabled)
            fill = withAlphaFactor (fill, 0.45f);
        g.setColour (fill);
        g.fillRoundedRectangle (segment, height / 2.0f);

        g.setColour (isSelected ? ThemePalette::textOnAccent : ThemePalette::textLabel);
        g.setFont (font);
        g.drawText (choices[i], segment, juce::Justification::centred, true);
    }
}

} // namespace bexil
