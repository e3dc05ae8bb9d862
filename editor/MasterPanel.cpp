/*
 * Builds the master strip: play, record, click and fill pills, the auto-fill choice, glue and
 * volume knobs, and a stereo peak meter. The click pill, auto-fill box and knobs are bound to the
 * parameters click, autofill, comp and vol. Play, record and fill act on the editor and on
 * processor atomics. refresh reads those atomics and the two master peaks to update the pill
 * states, and repaints the meter only when its drawn shape would change. paint draws the meter
 * from the same peaks through meterFraction and meterWarns.
 */
#include "editor/MasterPanel.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/HostName.h"
#include "platform/Fonts.h"

#include <cmath>

namespace bexil
{
namespace
{
// Converts peak amplitude to decibels, floored at -60: 1.0 gives 0 dB, 0.5 gives about -6 dB, and
// zero or a negative value gives -60.
float peakDecibels (float peak)
{
    // NaN fails the test below as well and reads as silence.
    if (! (peak > 0.0f))
        return -60.0f;
    return juce::jmax (20.0f * std::log10 (peak), -60.0f);
}
} // namespace

MasterPanel::MasterPanel (BexilEditor& owner) : editor (owner)
{
    playPill.style = PillStyle::Play;
    recPill.style = PillStyle::Record;
    clickPill.style = PillStyle::Click;
    fillPill.style = PillStyle::Fill;
    for (auto* pill : { &playPill, &recPill, &clickPill, &fillPill })
        addAndMakeVisible (pill);
    playPill.lit = true;
    // These colours are functions rather than values, so they read the palette whenever they are
    // called.
    playPill.colourFn = [] { return ThemePalette::play; };
    recPill.colourFn = [] { return ThemePalette::red; };
    clickPill.colourFn = [] { return ThemePalette::teal; };

    playPill.setTooltip ("Start / stop Bexil's own clock (Space in the standalone app). When " + hostName (false)
                         + " plays, Bexil follows it.");
    recPill.setTooltip ("Live record: while playing, hit pads (or play MIDI notes) and they land on the nearest step");
    clickPill.setTooltip ("Metronome click on every beat, higher on the bar");
    fillPill.setTooltip ("Play a fill at the end of this loop. Patterns with FILL steps use them; others get a snare "
                         "or tom fill and a crash. Hold G#0 in a clip (or G in the standalone) for fills while held");

    playPill.onClick = [this] { editor.togglePlay(); };
    recPill.onClick = [this] { recClicked(); };
    fillPill.onClick = [this] { fillClicked(); };

    auto& state = editor.processor.parameters;
    // Without a click parameter the pill is left unattached.
    if (auto* click = state.getParameter ("click"))
        clickAttachment = std::make_unique<ToggleAttachment> (*click, clickPill);

    addAndMakeVisible (autoFillBox);
    // Item ids start at 1, so the five choices are ids 1 to 5 in this order.
    autoFillBox.addItemList ({ "Auto fill: off", "Fill every 2 bars", "Fill every 4 bars", "Fill every 8 bars",
                               "Fill every 16 bars" },
                             1);
    autoFillBox.setTooltip ("Play the fill automatically in the last bar of every 2 / 4 / 8 / 16");
    autoFillAttachment = ChoiceAttachment::create (state, "autofill", autoFillBox);

    glueKnob.slider.setTooltip ("Bus compressor that glues the kit together");
    for (auto* knob : { &glueKnob, &volumeKnob })
    {
        knob->compact = true;
        addAndMakeVisible (knob);
    }
    glueKnob.attach (state, "comp");
    volumeKnob.attach (state, "vol");
}

MasterPanel::~MasterPanel()
{
    // The attachments are destroyed before any member control, whatever the order of declaration.
    autoFillAttachment.reset();
    clickAttachment.reset();
}

void MasterPanel::recClicked()
{
    auto& flag = editor.processor.recordEnabled;
    bool was = flag.load();
    // compare_exchange_weak reloads was on every failure, so the loop retries until the flip is
    // written against the current value; on is then the value stored.
    while (! flag.compare_exchange_weak (was, ! was))
    {
    }
    const bool on = ! was;
    editor.showMessage (on ? "REC: HIT PADS WHILE IT PLAYS" : "REC OFF");
}

void MasterPanel::fillClicked()
{
    editor.processor.fillRequested.exchange (true);
    // The request is set either way. The message only tells the user whether the fill comes at the
    // end of this loop or of the first one.
    editor.showMessage (editor.processor.statusPlaying.load() ? "FILL AT THE END OF THIS LOOP"
                                                              : "FILL ARMED: PLAYS AT THE END OF THE FIRST LOOP");
}

void MasterPanel::refresh()
{
    auto& p = editor.processor;
    const bool playing = p.statusPlaying.load();
    playPill.setToggleState (playing, juce::dontSendNotification);
    // The text is set only when it differs from the current text.
    if (const juce::String text = playing ? "STOP" : "PLAY"; playPill.getButtonText() != text)
        playPill.setButtonText (text);

    recPill.setToggleState (p.recordEnabled.load(), juce::dontSendNotification);

    const bool active = p.statusFillActive.load(), pending = p.statusFillPending.load();
    // The pill is lit while a fill plays, while G is held, or while a fill is pending. It blinks
    // only for a pending fill that has not started yet.
    fillPill.setToggleState (active || p.fillHeldByKey.load() || pending, juce::dontSendNotification);
    fillPill.blink = pending && ! active;

    fillPill.repaintIfOnChanged();

    // The meter repaints when a bar would move by a quarter pixel or change colour, so silence costs nothing.
    juce::int64 meter = 0;
    for (int i = 0; i < 2; ++i)
    {
        const float peak = p.masterPeak[(size_t) i].load();
        // Each channel packs its bar height in quarter pixels times two, plus a warning bit, and
        // the two channels are combined in base 65536. With a 100-pixel meter at 0.875, one
        // channel is 350 * 2 = 700, and two equal channels give 700 * 65536 + 700.
        meter = meter * 65536 + juce::roundToInt (meterFraction (peak) * 4.0f * (float) meterArea.getHeight()) * 2
                + (meterWarns (peak) ? 1 : 0);
    }
    if (meter != shownMeter)
    {
        shownMeter = meter;
        repaint (meterArea.expanded (2));
    }
}

void MasterPanel::updateKnobColours()
{
    glueKnob.setColourRole (0);
    volumeKnob.setColourRole (0);
}

// Maps -48 dB to 0 and 0 dB to 1. A peak of 0.5 (-6.02 dB) gives 41.98 / 48 ≈ 0.87, and anything
// quieter than -48 dB shows empty.
float MasterPanel::meterFraction (float peak) { return juce::jlimit (0.0f, 1.0f, (peakDecibels (peak) + 48.0f) / 48.0f); }

// Warns above -1 dB, which is about 0.89 in amplitude.
bool MasterPanel::meterWarns (float peak) { return peakDecibels (peak) > -1.0f; }

void MasterPanel::resized()
{
    // From top to bottom: the play pill, then rec, click and fill in thirds with fill taking the
    // remainder, then the auto-fill box. The rest goes to a 36-pixel meter strip on the right and
    // two knobs sharing what is left.
    auto r = getLocalBounds().reduced (10);
    playPill.setBounds (r.removeFromTop (38));
    r.removeFromTop (6);

    auto row = r.removeFromTop (26);
    const int third = r.getWidth() / 3;
    recPill.setBounds (row.removeFromLeft (third).reduced (2, 0));
    clickPill.setBounds (row.removeFromLeft (third).reduced (2, 0));
    fillPill.setBounds (row.reduced (2, 0));
    r.removeFromTop (6);

    autoFillBox.setBounds (r.removeFromTop (24));
    r.removeFromTop (4);

    meterArea = r.removeFromRight (36).reduced (4, 2);
    const int half = r.getWidth() / 2;
    glueKnob.setBounds (r.removeFromLeft (half));
    volumeKnob.setBounds (r.removeFromLeft (half));
}

void MasterPanel::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());

    const auto m = meterArea;
    // The bottom 12 pixels of the meter hold the OUT label.
    const int barHeight = m.getHeight() - 12;
    for (int i = 0; i < 2; ++i)
    {
        const float peak = editor.processor.masterPeak[(size_t) i].load();
        // The left and right bars each take half the meter width less one pixel, leaving a 2-pixel
        // gap between them.
        const juce::Rectangle<float> bar ((float) (m.getX() + i * (m.getWidth() / 2 + 1)), (float) m.getY(),
                                          (float) (m.getWidth() / 2 - 1), (float) barHeight);
        g.setColour (ThemePalette::off);
        g.fillRoundedRectangle (bar, 2.5f);

        const float top = (float) m.getY() + (1.0f - meterFraction (peak)) * (float) barHeight;
        g.setColour (meterWarns (peak) ? ThemePalette::red : ThemePalette::meter);
        // The fill rises from the bottom of the bar, and the jmax stops its bottom from moving
        // above its top.
        g.fillRoundedRectangle (bar.withTop (top).withBottom (juce::jmax (bar.getBottom(), top)), 2.5f);
    }

    g.setColour (ThemePalette::textLabel);
    g.setFont (uiFont (9.5f, true));
    g.drawText ("OUT", m.getX(), m.getY() + m.getHeight() - 11, m.getWidth(), 12, juce::Justification::centred, true);
}

} // namespace bexil
