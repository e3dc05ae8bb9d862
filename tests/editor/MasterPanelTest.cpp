/*
 * Tests the master strip. It covers the meter's level mapping, the control layout, the rec, fill,
 * play and click controls, and the autofill box's two-way binding to its parameter. The meter
 * checks call static functions. The other tests open the editor, set processor status fields by
 * hand and call refresh, which is what makes the panel read them.
 */
#include "EditorFixture.h"

#include "editor/HostName.h"

namespace bexil::test
{
namespace
{

using MasterPanelTest = EditorFixture;

// The fill is the peak in dB over a -48..0 range, clamped to 0..1. For example, a peak of 0.5 is
// -6.02 dB, and 1 - 6.02 / 48 = 0.8746. The warning starts just above -1 dB: 0.891 (-1.002 dB)
// does not warn, while 0.9 (-0.915 dB) does. Zero, negative and NaN peaks give an empty meter with
// no warning.
TEST_F (MasterPanelTest, MeterFillsFromMinus48DbAndWarnsAboveMinus1)
{
    const struct
    {
        float peak, fraction;
        bool warns;
    } table[] = {
        { 0.0f, 0.0f, false },     { -0.5f, 0.0f, false },     { 0.001f, 0.0f, false }, // -60 dB
        { 0.0039f, 0.0f, false },  { 0.5f, 0.874571f, false }, { 0.9f, 0.980928f, true },
        { 0.891f, 0.979108f, false }, { 1.0f, 1.0f, true },    { 4.0f, 1.0f, true },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, false },
    };
    for (const auto& c : table)
    {
        EXPECT_NEAR (MasterPanel::meterFraction (c.peak), c.fraction, 1.0e-4f) << c.peak;
        EXPECT_EQ (MasterPanel::meterWarns (c.peak), c.warns) << c.peak;
    }
}

TEST_F (MasterPanelTest, LayoutSlicesThePanel)
{
    auto& m = openEditor().masterPanel;
    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } table[] = {
        { m.playPill, { 10, 10, 188, 38 } },    { m.recPill, { 12, 54, 58, 26 } },
        { m.clickPill, { 74, 54, 58, 26 } },    { m.fillPill, { 136, 54, 60, 26 } },
        { m.autoFillBox, { 10, 86, 188, 24 } }, { m.glueKnob, { 10, 114, 76, 62 } },
        { m.volumeKnob, { 86, 114, 76, 62 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.control.getBounds(), row.bounds) << row.bounds.toString();
    // The meter sits to the right of the volume knob.
    EXPECT_EQ (m.meterArea, juce::Rectangle<int> (166, 116, 28, 58));
}

TEST_F (MasterPanelTest, RecAndFillSetTheirFlagsAndSaySo)
{
    auto& e = openEditor();
    auto& m = e.masterPanel;

    m.recClicked();
    EXPECT_TRUE (processor->recordEnabled.load());
    EXPECT_EQ (e.display.message, "REC: HIT PADS WHILE IT PLAYS");
    // The pill shows the flag only after refresh reads it back.
    m.refresh();
    EXPECT_TRUE (m.recPill.getToggleState());
    m.recClicked();
    EXPECT_FALSE (processor->recordEnabled.load());
    EXPECT_EQ (e.display.message, "REC OFF");

    m.fillClicked();
    EXPECT_TRUE (processor->fillRequested.load());
    // The fill message depends on whether the transport is playing: before play the fill waits for
    // the first loop to end.
    EXPECT_EQ (e.display.message, "FILL ARMED: PLAYS AT THE END OF THE FIRST LOOP");
    processor->statusPlaying = true;
    m.fillClicked();
    EXPECT_EQ (e.display.message, "FILL AT THE END OF THIS LOOP");

    // The fill pill: lit while pending, active or held; blinking only while pending.
    const struct
    {
        bool pending, active, held;
        bool on, blink;
    } table[] = {
        { false, false, false, false, false }, { true, false, false, true, true },
        { true, true, false, true, false },    { false, true, false, true, false },
        { false, false, true, true, false },
    };
    for (const auto& c : table)
    {
        processor->statusFillPending = c.pending;
        processor->statusFillActive = c.active;
        processor->fillHeldByKey = c.held;
        m.refresh();
        EXPECT_EQ (m.fillPill.getToggleState(), c.on);
        EXPECT_EQ (m.fillPill.blink, c.blink);
    }
}

TEST_F (MasterPanelTest, PlayFollowsTheTransportAndRefusesToStopTheHost)
{
    auto& e = openEditor();
    auto& m = e.masterPanel;
    m.refresh();
    EXPECT_EQ (m.playPill.getButtonText(), "PLAY");

    m.playPill.onClick();
    EXPECT_TRUE (processor->clockRunRequested.load());
    processor->statusPlaying = true;
    m.refresh();
    EXPECT_EQ (m.playPill.getButtonText(), "STOP");
    EXPECT_TRUE (m.playPill.getToggleState());
    m.playPill.onClick();
    EXPECT_FALSE (processor->clockRunRequested.load());

    // The host plays, our clock does not: the host has to stop it.
    e.display.message = {};
    // The transport is playing but our clock is not running, so the host owns playback. The click
    // only says so and neither starts nor stops anything.
    m.playPill.onClick();
    EXPECT_EQ (e.display.message, hostName (true) + " IS PLAYING: STOP IT THERE");
    EXPECT_FALSE (processor->clockRunRequested.load());
    m.refresh();
    EXPECT_EQ (m.playPill.getButtonText(), "STOP");
}

TEST_F (MasterPanelTest, AutoFillBoxAndClickFollowTheirParametersBothWays)
{
    auto& m = openEditor().masterPanel;
    // Box ids run one above the parameter's values, so id 4 stores 3.
    m.autoFillBox.setSelectedId (4, juce::sendNotificationSync); // "Fill every 8 bars"
    EXPECT_EQ (m.autoFillBox.getText(), "Fill every 8 bars");
    EXPECT_EQ ((int) processor->globalParams[gpAutofill]->load(), 3);

    // A change to the parameter from outside, such as automation, is shown by the box.
    setParameterValue (processor->parameters, "autofill", 1.0f); // automation
    EXPECT_EQ (m.autoFillBox.getText(), "Fill every 2 bars");

    // JUCE flips a toggle button's state before calling onClick, so the test does the same.
    m.clickPill.setToggleState (true, juce::dontSendNotification); // a click, as JUCE delivers it
    m.clickPill.onClick();
    EXPECT_EQ (processor->globalParams[gpClick]->load(), 1.0f);
    setParameterValue (processor->parameters, "click", 0.0f);
    EXPECT_FALSE (m.clickPill.getToggleState());
}

} // namespace
} // namespace bexil::test
