/*
 * Draws the editor's status screen: pattern digits with a caption, tempo, bar and step, four lamps
 * and a line of text, all read from the processor. paint() and refresh() build the same texts, and
 * refresh() repaints only when their joined state string differs from the last one shown. The text
 * line shows a message from showMessage() until its hold runs out; otherwise it shows a
 * chain-ended notice, the pattern status or the chain status. A vertical drag that starts in the
 * tempo area, which paint() records, sets the tempo parameter inside one host gesture that
 * setTempo() opens and mouseUp() closes.
 */
#include "editor/StatusDisplay.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/HostName.h"
#include "editor/Look.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"

#include <cmath>

namespace bexil
{
namespace
{
juce::String twoDigits (int n) { return juce::String (n).paddedLeft ('0', 2); }

juce::String stepSizeText (int stepSize)
{
    // The index is clamped to 0..3, so out-of-range sizes show the nearest name: -1 gives "1/16"
    // and 7 gives "1/32".
    static const char* const names[] = { "1/16", "1/16T", "1/8", "1/32" };
    return names[juce::jlimit (0, 3, stepSize)];
}

juce::Font textLineFont()
{
    return uiMonoFont (14.0f, true);
}
} // namespace

LedDisplay::LedDisplay (BexilEditor& owner) : editor (owner) {}

void LedDisplay::showMessage (const juce::String& text)
{
    message = text;
    holdUntil = millisecondCounter() + messageHoldMs;
    messageHeld = true;
    repaint();
}

bool LedDisplay::fitsTextLine (const juce::String& text)
{
    // The line is squeezed when it is too wide, and cut short only when even the narrowest squeeze is too wide.
    return textLineFont().getStringWidthFloat (text.trim()) * textLineMinimumScale < (float) textLineWidth;
}

juce::String LedDisplay::messageAround (const juce::String& before, const juce::String& name, const juce::String& after)
{
    const auto shown = shownName (name).toUpperCase();
    if (fitsTextLine (before + shown + after))
        return before + shown + after;

    // Whole characters off its end until what is left fits; a long name loses its end, not the message's.
    for (int keep = shown.length() - 1; keep > 0; --keep)
        if (const auto cut = before + shown.substring (0, keep).trimEnd() + "..." + after; fitsTextLine (cut))
            return cut;
    // Reached when even one character of the name is too wide; the name becomes just the ellipsis.
    return before + "..." + after;
}

juce::String LedDisplay::lineText()
{
    // The hold ends once the counter is no longer before holdUntil; after that, live status takes
    // the line again.
    if (messageHeld && ! clockBefore (millisecondCounter(), holdUntil))
        messageHeld = false;
    if (messageHeld)
        return message;

    auto& p = editor.processor;
    // The chain-ended notice outranks both status texts; a negative chain slot means no chain is
    // playing.
    if (p.statusChainFinished.load())
        return "CHAIN ENDED  (LOOP IS OFF)";
    if (p.statusChainSlot.load() < 0)
        return patternStatusText();
    return chainStatusText();
}

juce::String LedDisplay::patternStatusText() const
{
    auto& p = editor.processor;
    const int slot = editor.currentPattern();
    const auto& live = p.patterns[(size_t) slot];

    juce::String name;
    {
        // The host's state thread may be renaming the pattern; a copy under the lock is never torn.
        const juce::ScopedLock lock (p.sharedStateLock);
        name = live.name;
    }

    // An unnamed pattern shows its slot name instead. Swing is listed only above 50.
    auto text = name.isEmpty() ? "PATTERN " + patternSlotName (slot) : shownName (name).toUpperCase();
    text << "  " << live.length.load() << " STEPS " << stepSizeText (live.stepSize.load());
    if (const int swing = live.swing.load(); swing > 50)
        text << "  SW " << swing;
    return text;
}

juce::String LedDisplay::chainStatusText() const
{
    auto& p = editor.processor;
    const int playing = p.statusChainSlot.load();
    const auto chain = p.getChain();
    // The chain is a copy, and the playing slot may lie past its end. In that case the repeats
    // show as 1 and no +FILL is added.
    const bool inChain = playing < (int) chain.size();
    const int repeats = inChain ? chain[(size_t) playing].repeats : 1;

    juce::String text;
    text << "CHAIN " << (playing + 1) << "/" << (int) chain.size() << "  " << patternSlotName (editor.currentPattern())
         << "  " << (p.statusChainRepeat.load() + 1) << " OF " << repeats;
    if (inChain && chain[(size_t) playing].fill)
        text << " +FILL";
    return text;
}

juce::String LedDisplay::patternDigits() const
{
    auto& p = editor.processor;
    const int queued = p.queuedPatternIndex.load();
    if (queued < 0)
        return patternSlotName (editor.currentPattern());
    // While a pattern is queued, the digits alternate between blanks and the queued slot every
    // blinkHalfPeriodMs. The queued index is clamped to a valid slot.
    if ((millisecondCounter() / blinkHalfPeriodMs) % 2 == 1)
        return "  ";
    return patternSlotName (juce::jlimit (0, numPatterns - 1, queued));
}

juce::String LedDisplay::patternCaption() const
{
    auto& p = editor.processor;
    if (const int slot = p.statusChainSlot.load(); slot >= 0)
        return "SLOT " + juce::String (slot + 1);
    if (p.queuedPatternIndex.load() >= 0)
        return "NEXT";
    return "PATTERN";
}

juce::String LedDisplay::tempoDigits() const
{
    return juce::String (juce::roundToInt (editor.processor.statusBpm.load())).paddedLeft (' ', 3);
}

juce::String LedDisplay::barStepDigits() const
{
    auto& p = editor.processor;
    if (! p.statusRunning.load())
        return "----";
    // The double modulo keeps the bar in 0..99 even when negative: 123 becomes 23 and shows as 24,
    // and -1 becomes 99. The step is shown one-based, so step 0 shows "01".
    const int bar = ((p.statusBar.load() % 100) + 100) % 100;
    const int step = juce::jlimit (0, 98, p.statusStep.load() + 1);
    return twoDigits (bar + 1) + twoDigits (step);
}

std::array<bool, 4> LedDisplay::lampsLit() const
{
    auto& p = editor.processor;
    const auto* click = p.globalParams[gpClick];
    // The click lamp is lit only when the parameter exists and is above 0.5.
    return { p.statusPlaying.load(), p.recordEnabled.load(), p.statusFillActive.load(),
             click != nullptr && click->load() > 0.5f };
}

void LedDisplay::refresh()
{
    // Redrawing the digits' glow 30 times a second costs more than the rest of an idle editor together, so the
    // display repaints only when one of its texts or lamps changes.
    auto state = patternDigits() + "|" + patternCaption() + "|" + tempoDigits() + "|" + barStepDigits() + "|"
                 + lineText() + "|";
    // Lamp states join the string as 1s and 0s, so a lamp change alone also triggers a repaint.
    for (const bool lit : lampsLit())
        state << (lit ? "1" : "0");
    if (state != shownState)
    {
        shownState = std::move (state);
        repaint();
    }
}

void LedDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto led = ThemePalette::led;

    if (ThemePalette::isMachine)
    {
        g.setColour (juce::Colour (0xff0d0f11));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    }
    else
    {
        drawPanel (g, getLocalBounds());
    }

    // The screen is inset 8 px on every side, and its size is clamped at zero for very small
    // components.
    const juce::Rectangle<float> screen (8.0f, 8.0f, (float) juce::jmax (w - 16, 0), (float) juce::jmax (h - 16, 0));
    g.setColour (ThemePalette::lcd);
    g.fillRoundedRectangle (screen, 7.0f);
    if (ThemePalette::isMachine)
    {
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (screen, 7.0f, 1.5f);
    }

    drawSevenSegment (g, { 22.0f, 20.0f, 88.0f, 52.0f }, patternDigits(), led);

    const auto caption = withAlphaFactor (led, 153.0f / 255.0f);
    g.setFont (uiFont (9.5f, true));
    g.setColour (caption);
    g.drawText (patternCaption(), juce::Rectangle<int> (22, 74, 88, 12), juce::Justification::centred, false);

    const juce::Rectangle<int> tempoDigitsArea (132, 20, 66, 32);
    drawSevenSegment (g, tempoDigitsArea.toFloat(), tempoDigits(), led);
    // Mouse handlers hit-test against this rectangle, grown 4 px on each side, so it only matches
    // what was last painted.
    tempoArea = tempoDigitsArea.expanded (4);

    drawSevenSegment (g, { 216.0f, 20.0f, 88.0f, 32.0f }, barStepDigits(), led);

    g.setColour (caption);
    g.fillRect (juce::Rectangle<float> (258.5f, 48.0f, 3.0f, 3.0f));
    g.drawText ("BPM", juce::Rectangle<int> (132, 54, 66, 12), juce::Justification::centred, false);
    g.drawText ("BAR  STEP", juce::Rectangle<int> (216, 54, 88, 12), juce::Justification::centred, false);

    const char* const labels[] = { "PLAY", "REC", "FILL", "CLICK" };
    const juce::Colour colours[] = { ThemePalette::play, ThemePalette::red, ThemePalette::accent, ThemePalette::teal };
    const auto lit = lampsLit();
    for (size_t i = 0; i < lit.size(); ++i)
    {
        const int y = 14 * (int) i;
        drawLed (g, { (float) (w - 64), (float) (19 + y), 7.0f, 7.0f }, colours[i], lit[i] ? 1.0f : 0.0f);
        g.setColour (withAlphaFactor (led, (lit[i] ? 242.0f : 89.0f) / 255.0f));
        g.drawText (labels[i], juce::Rectangle<int> (w - 53, 17 + y, 42, 11), juce::Justification::centredLeft, false);
    }

    g.setColour (led);
    g.setFont (textLineFont());
    // Uses one line at textLineMinimumScale, the same squeeze that fitsTextLine() tests against.
    g.drawFittedText (lineText(), juce::Rectangle<int> (132, h - 34, w - textLineInset, 20),
                      juce::Justification::centredLeft, 1, textLineMinimumScale);

    // On the machine theme, faint one-pixel scan lines are drawn every 3 px inside a 10 px margin.
    if (ThemePalette::isMachine && w - 10 > 10)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 31));
        for (int y = 10; y < h - 10; y += 3)
            g.fillRect (10, y, w - 20, 1);
    }
}

void LedDisplay::mouseDown (const juce::MouseEvent& e)
{
    // The start tempo is taken on every press, even outside the tempo area, and drags measure from
    // it.
    if (auto* tempo = editor.processor.parameters.getRawParameterValue ("tempo"))
        dragStartTempo = tempo->load();

    if (tempoArea.contains (e.getMouseDownPosition()))
        showMessage (editor.isStandalone() ? juce::String ("DRAG UP/DOWN TO SET TEMPO")
                                           : "TEMPO FOLLOWS " + hostName (true));
}

void LedDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (! tempoArea.contains (e.getMouseDownPosition()))
        return;

    // The drag distance is counted in whole pixels at 0.25 BPM each; dragging up raises the tempo,
    // and the result is clamped to 60..200. For example, starting at 120 and dragging up 10 px
    // gives 122.5, which becomes floor(123.0) = 123.
    const int dy = juce::roundToInt (e.position.y) - juce::roundToInt (e.mouseDownPosition.y);
    // Halves round up, whichever way the drag goes (JUCE's roundToInt would round them to even).
    setTempo (std::floor (juce::jlimit (60.0f, 200.0f, dragStartTempo - (float) dy * 0.25f) + 0.5f));
}

void LedDisplay::mouseUp (const juce::MouseEvent&)
{
    // A click with no drag never opens a gesture, so only a gesture that setTempo() opened is
    // ended here.
    if (tempoGestureOpen)
        if (auto* parameter = editor.processor.parameters.getParameter ("tempo"))
            parameter->endChangeGesture();
    tempoGestureOpen = false;
}

void LedDisplay::setTempo (float bpm)
{
    auto* parameter = editor.processor.parameters.getParameter ("tempo");
    if (parameter == nullptr)
        return;

    // One gesture per drag lets the host record the drag as one automation move.
    if (! tempoGestureOpen)
        parameter->beginChangeGesture();
    tempoGestureOpen = true;
    // The BPM is snapped to a legal value of the parameter and then normalised before the host is
    // notified.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (bpm)));
}

} // namespace bexil
