/*
 * Tests the editor's controls (Knob, SegChoice, Pill and ArrowButton) by laying them out at fixed
 * sizes, driving them with value changes or synthetic mouse events, and sampling pixels of their
 * rendered images against the theme palette. Most rendering checks run once per look through
 * forEachLook and read the expected colours from P inside the loop, so every theme is checked.
 * KnobProbe and PillProbe fix a control's bounds so the probe coordinates land on known parts of
 * its face. The binding tests share the ProcessorParameters fixture, attach controls to parameters
 * of a real processor and count the host gestures with GestureCounter.
 */
#include "editor/Controls.h"
#include "editor/Look.h"
#include "engine/BexilProcessor.h"
#include "platform/Clock.h"

#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace bexil::test
{
namespace
{

using P = ThemePalette;

//==============================================================================
// Knobs. A 60 x 100 knob puts its 60 px dial at (0, 19): centre (30, 49), arc radius 25.2, stroke 3.5, body radius
// 20.7. The probes: top of the arc (30, 23), its left and right shoulders (12, 30) and (47, 30), the body centre
// (30, 49), and the pointer at full scale (37, 56).

struct KnobProbe
{
    // The palette is applied to the look before the look is attached, so the knob paints in the
    // current theme's colours. The 60 x 100 bounds put the dial at the probe points listed above,
    // and the 0..1 range makes setValue (1.0) full scale.
    KnobProbe (KnobColour role = KnobColour::Accent) : knob ("LEVEL", role)
    {
        look.applyPalette();
        knob.setLookAndFeel (&look);
        knob.setBounds (0, 0, 60, 100);
        knob.slider.setRange (0.0, 1.0);
    }
    // Clears the knob's pointer to look while both members still exist, so the knob never refers
    // to the look while they are torn down.
    ~KnobProbe() { knob.setLookAndFeel (nullptr); }

    juce::Image render() { return renderComponent (knob); }

    // Declared before knob, so it is constructed first and destroyed last, outliving the knob that
    // points to it.
    BexilLook look;
    Knob knob;
};

// Expected colour at the body centre (30, 49): in the machine look a half-way mix of two fixed
// colours, in the paper look a fixed colour, and otherwise the palette's line colour.
juce::Colour bodyCentre()
{
    if (P::isMachine)
        return juce::Colour (0xff4a5058).interpolatedWith (juce::Colour (0xff1f2226), 0.5f);
    return P::isPaper ? juce::Colour (0xfffbf8f1) : P::line;
}

TEST (Knob, LayoutPutsTheDialBetweenLabelAndValue)
{
    // Each case is a component size, the compact flag and the slider bounds expected from layout.
    struct Case
    {
        int width, height;
        bool compact;
        juce::Rectangle<int> dial;
    };
    // Worked example for 60 x 100: 100 - 15 - 16 leaves 69 px, the dial is capped square at the 60
    // px width, and 15 + (69 - 60) / 2 = 19.5 rounds down to 19; compact gives 13 + (73 - 60) / 2,
    // also 19. For 80 x 50 only 19 px are left, so the dial is 19 px square at x = (80 - 19) / 2,
    // rounded to 30.
    const Case cases[] = {
        { 60, 100, false, { 0, 19, 60, 60 } }, // label 15, value 16, 69 left for the dial
        { 60, 100, true, { 0, 19, 60, 60 } },  // label 13, value 14, 73 left
        { 80, 50, false, { 30, 15, 19, 19 } }, // short: the dial shrinks and centres
        { 40, 20, false, { 20, 15, 0, 0 } },   // no room: label and what is left of the value row
    };
    for (const auto& c : cases)
    {
        Knob knob ("TUNE", KnobColour::Accent);
        knob.compact = c.compact;
        knob.setBounds (0, 0, c.width, c.height);
        // The size and mode are streamed into the failure message so a failing case can be told
        // apart.
        EXPECT_EQ (knob.slider.getBounds(), c.dial) << c.width << " x " << c.height << (c.compact ? " compact" : "");
    }
}

// At full scale the arc's top and left shoulder must match the accent exactly; the body centre
// gets a tolerance of 3, and the pointer tip is a fixed colour in the machine look and the text
// colour otherwise.
TEST (Knob, FaceInEveryLook)
{
    forEachLook (
        [] (int)
        {
            KnobProbe probe;
            probe.knob.slider.setValue (1.0);
            auto image = probe.render();
            EXPECT_TRUE (colourNear (image.getPixelAt (30, 23), P::accent, 0));
            EXPECT_TRUE (colourNear (image.getPixelAt (12, 30), P::accent, 0));
            EXPECT_TRUE (colourNear (image.getPixelAt (30, 49), bodyCentre(), 3));
            EXPECT_TRUE (colourNear (image.getPixelAt (37, 56), P::isMachine ? juce::Colour (0xfff2f2ee) : P::text, 0));

            probe.knob.slider.setValue (0.0);
            image = probe.render();
            // At zero the arc has no fill, so the top of the arc shows only the off track.
            EXPECT_TRUE (colourNear (image.getPixelAt (30, 23), P::off, 0));

            // Disabled: the arc at 30 % of the fill's alpha over the track, the pointer dim.
            probe.knob.slider.setValue (1.0);
            probe.knob.setEnabled (false);
            image = probe.render();
            // 77 is 30 % of 255 (76.5 rounded up), so the expected arc is the accent at that alpha
            // composited over the off track; a tolerance of 2 absorbs the rounding of the blend.
            EXPECT_TRUE (colourNear (image.getPixelAt (30, 23), P::off.overlaidWith (P::accent.withAlpha ((juce::uint8) 77)), 2));
            EXPECT_TRUE (colourNear (image.getPixelAt (37, 56), P::textDim, 0));
        });
}

// With a -1..1 range the fill starts at the top of the arc: 0 lights neither shoulder, +1 lights
// only the right shoulder (47, 30) and -1 only the left (12, 30). applyTheme (0) pins a single
// look because this test does not loop over them.
TEST (Knob, BipolarArcGrowsFromZero)
{
    applyTheme (0);
    KnobProbe probe;
    probe.knob.slider.setRange (-1.0, 1.0);

    struct Case
    {
        double value;
        bool left, right;
    };
    for (const auto& c : { Case { 0.0, false, false }, Case { 1.0, false, true }, Case { -1.0, true, false } })
    {
        SCOPED_TRACE (c.value);
        probe.knob.slider.setValue (c.value);
        const auto image = probe.render();
        EXPECT_TRUE (colourNear (image.getPixelAt (12, 30), c.left ? P::accent : P::off, 0));
        EXPECT_TRUE (colourNear (image.getPixelAt (47, 30), c.right ? P::accent : P::off, 0));
    }
}

TEST (Knob, ColourRoles)
{
    forEachLook (
        [] (int)
        {
            // Text is drawn translucent: alpha 191 (about 75 %) in the paper look and 217 (about
            // 85 %) otherwise. Pad takes padColour of the index given to setColourRole.
            const std::pair<KnobColour, juce::Colour> roles[] = {
                { KnobColour::Accent, P::accent },
                { KnobColour::ThemeAccent, themeAccentColour() },
                { KnobColour::Text, P::text.withAlpha ((juce::uint8) (P::isPaper ? 191 : 217)) },
                { KnobColour::Red, P::red },
                { KnobColour::Pad, padColour (5) },
            };
            for (const auto& [role, colour] : roles)
            {
                KnobProbe probe (role);
                // The same index 5 is set for every role; only the Pad expectation depends on it.
                probe.knob.setColourRole (5);
                probe.knob.slider.setValue (1.0);
                EXPECT_EQ (probe.knob.slider.findColour (juce::Slider::rotarySliderFillColourId), colour);
                // The right shoulder is compared with the role colour composited over the off
                // track, which also covers the translucent Text role.
                EXPECT_TRUE (colourNear (probe.render().getPixelAt (47, 30), P::off.overlaidWith (colour), 2));
            }
        });
}

TEST (Knob, ValueTextRepaintsHoweverTheValueIsSet)
{
    KnobProbe probe;
    probe.knob.setVisible (true); // hidden components ask for no repaints
    // The recorder is installed as the knob's cached image so repaint requests arrive as
    // rectangles in its areas; the raw pointer is kept only to read those areas while the probe
    // lives.
    auto* recorder = new RepaintRecorder (probe.knob.getLocalBounds());
    probe.knob.setCachedComponentImage (recorder); // the knob owns it
    // The value row is the bottom 16 px of the 100 px knob, starting at y = 100 - 16 = 84.
    const juce::Rectangle<int> valueRow (0, 84, 60, 16);

    // A panel that moves a knob to follow its model sets the value without a notification: the dial repaints
    // itself, and the text below it must follow.
    const std::pair<juce::NotificationType, double> cases[] = {
        { juce::dontSendNotification, 0.25 }, { juce::sendNotificationSync, 0.5 }, { juce::sendNotificationAsync, 0.75 }
    };
    // Every notification type, async included, must record a repaint of the value row as soon as
    // setValue returns, with no message loop run in between.
    for (const auto& [notification, value] : cases)
    {
        recorder->areas.clear();
        probe.knob.slider.setValue (value, notification);
        EXPECT_TRUE (anyCovers (recorder->areas, valueRow)) << value;
    }

    recorder->areas.clear();
    // 0.75 is already the value left by the last case, so this call changes nothing.
    probe.knob.slider.setValue (0.75, juce::dontSendNotification);
    EXPECT_TRUE (recorder->areas.empty()) << "an unchanged value repaints nothing";
}

//==============================================================================
struct ProcessorParameters : ::testing::Test
{
    // The result is dereferenced without a check, so the id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }
    // Converts the normalised 0..1 value back to the parameter's own range, for example 150 for
    // tempo.
    float plainValue (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    // gtest builds a new fixture for each test, so every test starts from a fresh processor and
    // its default parameter values.
    std::unique_ptr<BexilProcessor> processor = std::make_unique<BexilProcessor> (HostKind::plugin);
};

/** Counts the edit gestures a host would see on one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // starting picks the counter to increment, so one complete gesture leaves begins equal to
    // ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};

using KnobBinding = ProcessorParameters;

TEST_F (KnobBinding, DoubleClickReturnsToTheDefaultAndRebindingDropsTheOldParameter)
{
    Knob knob ("TEMPO", KnobColour::Accent);
    knob.setBounds (0, 0, 60, 100);
    // Before attach there is no default value to return to, so double-click return is off.
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());

    knob.attach (processor->parameters, "tempo");
    knob.slider.setValue (150.0, juce::sendNotificationSync);
    // The 0.05 tolerance allows for the round trip through the normalised float value.
    EXPECT_NEAR (plainValue ("tempo"), 150.0f, 0.05f);

    {
        // Scoped to the double click so it counts only that click's gestures, and so it removes
        // its listener before the knob is rebound.
        GestureCounter gestures (parameter ("tempo"));
        // A click count of 2 makes this a double click; the test expects tempo to return to 120,
        // inside exactly one begin/end gesture pair.
        knob.slider.mouseDoubleClick (mouseAt (knob.slider, 30, 30, 2));
        EXPECT_NEAR (plainValue ("tempo"), 120.0f, 0.05f);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }

    // Rebinding to an unknown id must let go of tempo and turn double-click return off again.
    knob.attach (processor->parameters, "no-such-parameter");
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
    knob.slider.setValue (90.0, juce::sendNotificationSync);
    // The slider moved to 90, but tempo stays at 120 because it is no longer bound.
    EXPECT_NEAR (plainValue ("tempo"), 120.0f, 0.05f);
}

//==============================================================================
TEST (SegChoice, HitAreasSplitTheWidthEvenlyAndClamp)
{
    SegChoice choice ({ "ONE", "TWO", "THREE" });
    choice.setBounds (0, 0, 260, 24);
    int reported = -1;
    choice.onChange = [&] (int index) { reported = index; };

    // Three segments over 260 px are 86.67 px wide each: x 86 is still segment 0, 87 is segment 1,
    // and the second boundary at 173.33 puts 173 in segment 1 and 174 in segment 2. Positions past
    // either end clamp to the first or last segment.
    const std::pair<float, int> cases[] = { { 0.0f, 0 },   { 86.0f, 0 },  { 87.0f, 1 }, { 173.0f, 1 },
                                            { 174.0f, 2 }, { 259.0f, 2 }, { 400.0f, 2 }, { -4.0f, 0 } };
    for (const auto& [x, index] : cases)
    {
        // Both are reset first so each case proves that the click itself set the selection and
        // reported it.
        choice.selected = -1;
        reported = -1;
        choice.mouseDown (mouseAt (choice, x, 12));
        EXPECT_EQ (choice.selected, index) << x;
        EXPECT_EQ (reported, index) << x;
    }
}

using SegChoiceBinding = ProcessorParameters;

TEST_F (SegChoiceBinding, EachClickIsOneGestureAndEveryClickReports)
{
    SegChoice choice ({ "ALWAYS", "FROM CLIPS" });
    choice.setBounds (0, 0, 200, 24);
    std::vector<int> reports;
    choice.onChange = [&] (int index) { reports.push_back (index); };

    // The stored choice is set before attach, to check that attach reads the stored value rather
    // than waiting for a change.
    parameter ("plays").setValueNotifyingHost (1.0f);
    choice.attach (processor->parameters, "plays");
    EXPECT_EQ (choice.selected, 1); // shows the stored choice at once

    GestureCounter gestures (parameter ("plays"));
    // x 20 lies in the first of two 100 px segments, so choice 0 is written, inside one gesture.
    choice.mouseDown (mouseAt (choice, 20, 12));
    EXPECT_EQ (plainValue ("plays"), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // x 150 lies in the second segment.
    choice.mouseDown (mouseAt (choice, 150, 12));
    EXPECT_EQ (plainValue ("plays"), 1.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    choice.mouseDown (mouseAt (choice, 150, 12)); // the segment already selected still reports
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_EQ (reports, (std::vector<int> { 0, 1, 1 }));

    // A change from the host moves the selection without reporting a click.
    parameter ("plays").setValueNotifyingHost (0.0f);
    // The selection follows the host's value, while reports stays at the three clicks.
    EXPECT_EQ (choice.selected, 0);
    EXPECT_EQ (reports.size(), 3u);
}

TEST_F (SegChoiceBinding, DisabledIgnoresClicksAndAnUnknownIdStillSelects)
{
    SegChoice choice ({ "ALWAYS", "FROM CLIPS" });
    choice.setBounds (0, 0, 200, 24);
    int reports = 0;
    choice.onChange = [&] (int) { ++reports; };
    choice.attach (processor->parameters, "plays");

    choice.setEnabled (false);
    choice.mouseDown (mouseAt (choice, 150, 12));
    // selected stays 0, the value read from plays at attach.
    EXPECT_EQ (choice.selected, 0);
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (plainValue ("plays"), 0.0f);

    // Rebinding to a name that is no parameter lets go of "plays" but keeps the row working on its own.
    choice.setEnabled (true);
    choice.attach (processor->parameters, "no-such-parameter");
    choice.mouseDown (mouseAt (choice, 150, 12));
    // With no parameter bound, the click still moves the selection and reports it, but plays keeps
    // its 0.
    EXPECT_EQ (choice.selected, 1);
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (plainValue ("plays"), 0.0f);
}

TEST (SegChoice, FillsInEveryLook)
{
    forEachLook (
        [] (int)
        {
            SegChoice choice ({ "A", "B", "C" });
            choice.setBounds (0, 0, 260, 24);
            choice.selected = 1;
            // (5, 12) is in segment 0, clear of its caption; segment 1 starts at 88.3.
            auto image = renderComponent (choice);
            EXPECT_TRUE (colourNear (image.getPixelAt (5, 12), P::line, 0));
            // The unselected segment shows the line colour and the selected one the accent.
            EXPECT_TRUE (colourNear (image.getPixelAt (93, 12), P::accent, 0));

            choice.setEnabled (false);
            image = renderComponent (choice);
            // Disabled segments keep their colours at alpha 115, about 45 %; the tolerance of 3
            // absorbs blending.
            EXPECT_TRUE (colourNear (image.getPixelAt (5, 12), P::line.withAlpha ((juce::uint8) 115), 3));
            EXPECT_TRUE (colourNear (image.getPixelAt (93, 12), P::accent.withAlpha ((juce::uint8) 115), 3));
        });
}

//==============================================================================
// Pills. (4, 15) of a 100 x 30 pill is face, clear of the caption; with an empty caption the Play icon's square
// spans 41.8 .. 51.6 across and 10.1 .. 19.9 down, and (49, 11) is inside the stop square but outside the triangle.

struct PillProbe
{
    // Fixed 100 x 30 bounds so that (4, 15) lands on the face and the Play icon lands where the
    // note above says.
    PillProbe (PillStyle style = PillStyle::Plain, const juce::String& text = "GO") : pill (text)
    {
        pill.style = style;
        pill.setBounds (0, 0, 100, 30);
    }
    // Clears the clock override that setClock installs so it does not carry into later tests.
    ~PillProbe() { setMillisecondClock ({}); }

    juce::Colour face() { return renderComponent (pill).getPixelAt (4, 15); }
    juce::Colour at (int x, int y) { return renderComponent (pill).getPixelAt (x, y); }
    // Pins the millisecond clock to a constant so the blink phase is the same on every render.
    void setClock (juce::uint32 ms) { setMillisecondClock ([ms] { return ms; }); }

    Pill pill;
};

TEST (Pill, FaceFollowsToggleLitAndEnablementInEveryLook)
{
    forEachLook (
        [] (int)
        {
            PillProbe probe;
            EXPECT_TRUE (colourNear (probe.face(), P::line, 0));

            probe.pill.setToggleState (true, juce::dontSendNotification);
            EXPECT_TRUE (colourNear (probe.face(), P::accent, 0));
            // colourFn replaces the accent as the colour of the toggled face.
            probe.pill.colourFn = [] { return P::play; };
            EXPECT_TRUE (colourNear (probe.face(), P::play, 0));

            probe.pill.setToggleState (false, juce::dontSendNotification);
            probe.pill.lit = true;
            // lit without the toggle shows the on colour at 85 % brightness, or at full brightness
            // in the paper look.
            EXPECT_TRUE (colourNear (probe.face(), P::play.withMultipliedBrightness (P::isPaper ? 1.0f : 0.85f), 0));

            probe.pill.lit = false;
            probe.pill.setToggleState (true, juce::dontSendNotification);
            probe.pill.setEnabled (false);
            // A disabled toggled pill keeps its colour at alpha 115, about 45 %.
            EXPECT_TRUE (colourNear (probe.face(), P::play.withAlpha ((juce::uint8) 115), 3));

            // A menu pill is a plain control box and never dims.
            PillProbe menu (PillStyle::Menu, "KIT");
            menu.pill.setEnabled (false);
            EXPECT_TRUE (colourNear (menu.face(), P::line, 0));
        });
}

TEST (Pill, HoverBrightensOrInPaperDarkens)
{
    forEachLook (
        [] (int)
        {
            PillProbe probe;
            // paintButton is called directly with the highlight flag set, which renders the hover
            // face without any mouse events.
            const auto image = renderImage (100, 30, [&] (juce::Graphics& g) { probe.pill.paintButton (g, true, false); });
            EXPECT_TRUE (colourNear (image.getPixelAt (4, 15), P::isPaper ? P::line.darker (0.07f) : P::line.brighter (0.12f), 0));
        });
}

TEST (Pill, BlinkShowsTheOnLookInAlternate250msPeriods)
{
    applyTheme (0);
    PillProbe probe;
    probe.pill.blink = true;
    probe.pill.setToggleState (true, juce::dontSendNotification);

    // Periods alternate every 250 ms and start with the on look, so on means an even quotient of
    // ms / 250. Near the 32-bit limit, 0xffffff00u is 4294967040, and 4294967040 / 250 rounds down
    // to 17179868, even, so on; 0xfffffffau is 4294967290, and 4294967290 / 250 rounds down to
    // 17179869, odd, so off.
    const std::pair<juce::uint32, bool> phases[] = { { 0, true },    { 249, true },  { 250, false },
                                                     { 499, false }, { 500, true },  { 0xffffff00u, true },
                                                     { 0xfffffffau, false } };
    for (const auto& [ms, on] : phases)
    {
        probe.setClock (ms);
        EXPECT_TRUE (colourNear (probe.face(), on ? P::accent : P::line, 0)) << ms;
    }

    probe.pill.lit = true;
    probe.setClock (250);
    // lit overrides the off phase: at 250 ms the face is the accent at 85 % brightness rather than
    // the line colour.
    EXPECT_TRUE (colourNear (probe.face(), P::accent.withMultipliedBrightness (0.85f), 0));
}

TEST (Pill, PlayIconShowsTheStopSquareWhileToggledEvenInTheBlinkOffPhase)
{
    applyTheme (0);
    PillProbe probe (PillStyle::Play, {});
    EXPECT_TRUE (colourNear (probe.at (49, 11), P::line, 0)); // the triangle leaves this corner free

    probe.pill.setToggleState (true, juce::dontSendNotification);
    probe.pill.blink = true;
    probe.setClock (0);
    // While toggled in the on phase (0 ms) the stop square fills the sampled corner with a fixed
    // dark colour.
    EXPECT_TRUE (colourNear (probe.at (49, 11), juce::Colour (0xff0f1318), 0));
    probe.setClock (300);
    // 300 ms falls in the off period 250..499, yet the square is still drawn, now in the label
    // colour.
    EXPECT_TRUE (colourNear (probe.at (49, 11), P::textLabel, 0));
}

TEST (ArrowButton, FaceAndDirection)
{
    forEachLook (
        [] (int)
        {
            // The second constructor argument picks the direction: 0 for Previous and 1 for Next.
            ArrowButton previous ("Previous", 0), next ("Next", 1);
            previous.setBounds (0, 0, 30, 30);
            next.setBounds (0, 0, 30, 30);
            const auto left = renderComponent (previous);
            const auto right = renderComponent (next);
            EXPECT_TRUE (colourNear (left.getPixelAt (4, 15), P::line, 0));
            // On the middle row the chevron's tip is inked 2 px right of centre for Next, 2 px left for Previous;
            // the other side of that row is bare face.
            EXPECT_FALSE (colourNear (right.getPixelAt (16, 15), P::line, 20));
            EXPECT_TRUE (colourNear (right.getPixelAt (13, 15), P::line, 0));
            EXPECT_FALSE (colourNear (left.getPixelAt (13, 15), P::line, 20));
            EXPECT_TRUE (colourNear (left.getPixelAt (16, 15), P::line, 0));
        });
}

} // namespace
} // namespace bexil::test
