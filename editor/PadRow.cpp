/*
 * Draws the drum pads and turns presses, menu picks and file drops on them into editor calls.
 * padRect lays the pads out across the width and padAt maps a mouse or drop x back to a pad.
 * pollTriggers compares each pad engine's trigger counter with the last one seen and sets a flash
 * deadline, and paint turns that deadline into a fading level. paint draws each pad in the machine
 * or flat look, reading the shared pressedPad and dropHoverPad, which the mouse and drag handlers
 * set and clear. A left press calls editor.hitPad, while a right press opens the pad menu, whose
 * pick padMenuChosen carries out.
 */
#include "editor/PadRow.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/PatternEditing.h"
#include "editor/PopupMenus.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"
#include "state/MidiClips.h"

namespace bexil
{
namespace
{
// Horizontal space between neighbouring pads; padAt's hit zones reach 4 px into it from each side.
constexpr float padGap = 8.0f;
} // namespace

PadRow::PadRow (BexilEditor& owner) : editor (owner) {}

juce::Rectangle<float> PadRow::padRect (int pad) const
{
    // Twelve pads with eleven 8 px gaps between them take 88 px of gaps, so each pad gets (width -
    // 88) / 12. A 1000 px row gives 76 px pads, and pad 3 starts at 3 * 84 = 252.
    const float pw = ((float) getWidth() - 88.0f) / 12.0f;
    return { (float) pad * (pw + padGap), 0.0f, pw, (float) getHeight() };
}

int PadRow::padAt (int x) const
{
    // A row 2 px tall or less answers no clicks or drops.
    if (getHeight() <= 2)
        return -1;
    const float fx = (float) x;
    for (int i = 0; i < numPads; ++i)
    {
        const auto r = padRect (i);
        // The lower pad is tested first, and both zones reach 4 px into the gap, so the gap is
        // split down its middle. With 76 px pads, the gap between pad 2 (ending at 244) and pad 3
        // (starting at 252) gives x = 247 to pad 2 and x = 248 to pad 3.
        if (fx >= r.getX() - 4.0f && fx < r.getRight() + 4.0f)
            return i;
    }
    return -1;
}

void PadRow::pollTriggers()
{
    // Only the pads that flash repaint: with a beat running, most of the row stays still. A pad asks once more at
    // the first tick after its flash is over, however late that tick comes, so the unlit pad always gets drawn.
    const auto now = millisecondCounter();
    for (int i = 0; i < numPads; ++i)
    {
        // The counter is only compared for change, so any number of triggers since the last poll
        // starts one flash from this poll's time.
        const int count = editor.processor.padEngines[(size_t) i].triggerCount.load (std::memory_order_relaxed);
        const bool triggered = count != lastTriggerCount[(size_t) i];
        if (triggered)
        {
            lastTriggerCount[(size_t) i] = count;
            flashUntil[(size_t) i] = now + flashMs;
        }
        const bool lit = clockBefore (now, flashUntil[(size_t) i]);
        if (triggered || lit || requestedLit[(size_t) i])
            repaint (padRect (i).expanded (2.0f).getSmallestIntegerContainer());
        requestedLit[(size_t) i] = lit;
    }
}

float PadRow::flashLevel (int pad, juce::uint32 now) const
{
    // The pad index goes through clampPad before it indexes the array.
    const auto until = flashUntil[(size_t) clampPad (pad)];
    if (! clockBefore (now, until))
        return 0.0f;
    // With flashMs 140, the level is 0.5 for a poll 70 ms after the trigger and 0 from 140 ms on.
    return juce::jmin (1.0f, (float) (until - now) / (float) flashMs);
}

int PadRow::labelBus (int pad) const
{
    // When the processor has at most one output bus, no pad shows a bus label.
    if (editor.processor.getBusCount (false) <= 1)
        return 0;
    const auto* out = editor.processor.padParams[(size_t) pad].out;
    // The pad's out parameter is capped at 12, and a missing parameter counts as 0.
    const int value = out != nullptr ? juce::jmin (12, (int) out->load()) : 0;
    // Parameter value 0 shows no label, and values 1..12 show bus numbers 2..13. For example,
    // value 3 shows 4.
    return value >= 1 ? value + 1 : 0;
}

//==============================================================================
void PadRow::paint (juce::Graphics& g)
{
    const auto now = millisecondCounter();
    for (int i = 0; i < numPads; ++i)
    {
        if (ThemePalette::isMachine)
            paintMachinePad (g, i, padRect (i), flashLevel (i, now), labelBus (i));
        else
            paintFlatPad (g, i, padRect (i), flashLevel (i, now), labelBus (i));
    }
}

void PadRow::paintMachinePad (juce::Graphics& g, int pad, juce::Rectangle<float> r, float flash, int bus) const
{
    const bool sel = pad == editor.selectedDrum;
    const bool pressed = pad == pressedPad;
    const float x = r.getX(), pw = r.getWidth(), h = r.getHeight();

    g.setColour (ThemePalette::panelAlt);
    g.fillRoundedRectangle (r, 8.0f);

    // The key sits below the LED strip, from y 17, inset 5 px at the sides. Its height is h - 22,
    // never below 0, so an 80 px pad gets a 58 px key.
    const juce::Rectangle<float> key (x + 5.0f, 17.0f, juce::jmax (pw - 10.0f, 0.0f),
                                      juce::jmax (juce::jmax (h - 10.0f, 0.0f) - 12.0f, 0.0f));
    // The drop highlight wins over the selection colour.
    const auto face = pad == dropHoverPad ? ThemePalette::accent
                      : sel               ? juce::Colour (0xffd8d2c4)
                                          : ThemePalette::padFace;
    drawKey (g, key, face, pressed);

    g.setColour (ThemePalette::padText);
    g.setFont (uiFont (12.0f, true));
    // The name moves down 2 px while the pad is held, along with the key face.
    g.drawText (voiceShortName (pad),
                juce::Rectangle<float> (x + 5.0f, pressed ? 19.0f : 17.0f, juce::jmax (pw - 10.0f, 0.0f),
                                        juce::jmax (key.getHeight() - 2.0f, 0.0f)),
                juce::Justification::centred, true);

    // A selected pad's LED glows at 0.3 or more, and a flash can lift it up to 1.
    drawLed (g, { x + pw * 0.5f - 4.0f, 3.0f, 8.0f, 8.0f }, ThemePalette::led, juce::jmax (sel ? 0.3f : 0.0f, flash));

    if (bus > 0)
    {
        g.setColour (ThemePalette::textLabel);
        g.setFont (uiFont (9.0f, true));
        g.drawText (juce::String (bus), (int) (x + pw) - 24, 1, 18, 12, juce::Justification::centredRight, true);
    }
}

void PadRow::paintFlatPad (juce::Graphics& g, int pad, juce::Rectangle<float> r, float flash, int bus) const
{
    const bool sel = pad == editor.selectedDrum;
    const bool pressed = pad == pressedPad;
    const float x = r.getX(), pw = r.getWidth(), h = r.getHeight();
    const auto c = padColour (pad);

    // The drop highlight replaces the face. Otherwise selection and press stack on each other:
    // they darken the face in the paper theme and brighten it in the others.
    auto face = ThemePalette::padFace;
    if (pad == dropHoverPad)
        face = ThemePalette::accent.withAlpha ((juce::uint8) 102);
    else
    {
        if (sel)
            face = ThemePalette::isPaper ? face.darker (0.04f) : face.brighter (0.1f);
        if (pressed)
            face = ThemePalette::isPaper ? face.darker (0.1f) : face.brighter (0.22f);
    }
    g.setColour (face);
    g.fillRoundedRectangle (r, 8.0f);

    if (flash > 0.0f)
    {
        // The flash washes the pad in its own colour at a quarter strength, so a fresh flash draws
        // at alpha 64 of 255.
        g.setColour (c.withAlpha ((juce::uint8) juce::roundToInt (255.0f * juce::jmin (flash * 0.25f, 1.0f))));
        g.fillRoundedRectangle (r, 8.0f);
    }

    if (ThemePalette::isPaper)
    {
        g.setColour (ThemePalette::line);
        g.drawRoundedRectangle (x + 0.5f, 0.5f, pw - 1.0f, h - 1.0f, 8.0f, 1.0f);
    }

    // The colour bar at the top is fully opaque for the selected pad and at alpha 191 for the
    // rest.
    g.setColour (c.withAlpha ((juce::uint8) (sel ? 255 : 191)));
    g.fillRoundedRectangle (x + 10.0f, 7.0f, pw - 20.0f, 3.0f, 1.5f);

    drawLed (g, { x + pw - 15.0f, 15.0f, 7.0f, 7.0f }, c, juce::jmax (sel ? 0.35f : 0.0f, flash));

    g.setColour (sel ? ThemePalette::text : ThemePalette::padText.withAlpha ((juce::uint8) 217));
    g.setFont (uiFont (12.0f, true));
    g.drawText (voiceShortName (pad), juce::Rectangle<float> (x, 14.0f, pw, juce::jmax (h - 14.0f, 0.0f)),
                juce::Justification::centred, true);

    if (bus > 0)
    {
        g.setColour (ThemePalette::textLabel);
        g.setFont (uiFont (9.5f, true));
        g.drawText ("OUT " + juce::String (bus), (int) (x + 9.0f), 12, 50, 12, juce::Justification::centredLeft, true);
    }

    if (sel)
    {
        g.setColour (c);
        g.drawRoundedRectangle (x + 0.75f, 0.75f, pw - 1.5f, h - 1.5f, 8.0f, 1.5f);
    }
}

//==============================================================================
void PadRow::mouseDown (const juce::MouseEvent& e)
{
    // A press that lands on no pad does nothing.
    const int pad = padAt (e.x);
    if (pad < 0)
        return;

    if (e.mods.isRightButtonDown())
    {
        // The pad is captured at press time, and the pick reaches padMenuChosen through
        // editor.whileOpen. The return keeps a right click from also playing the pad.
        showPopupMenu (padMenu (pad),
                       juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                       editor.whileOpen<int> ([this, pad] (int item) { padMenuChosen (pad, item); }));
        return;
    }

    // pressedPad is set before the repaint so the key draws held, and mouseUp clears it. The shift
    // state goes to editor.hitPad with the pad.
    pressedPad = pad;
    editor.hitPad (pad, e.mods.isShiftDown());
    repaint();
}

void PadRow::mouseUp (const juce::MouseEvent&)
{
    pressedPad = -1;
    repaint();
}

juce::PopupMenu PadRow::padMenu (int pad) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (voiceName (pad) + "  (MIDI " + midiNoteName (padMidiNotes (pad)) + ")");
    menu.addItem (menuLoadSample, "Load sample...");
    // This item is enabled only while the pad has a user sample.
    menu.addItem (menuClearSample, "Clear your sample", editor.processor.getUserSample (pad) != nullptr);
    menu.addSeparator();
    menu.addItem (menuClearRow, "Clear this drum in the pattern");
    return menu;
}

void PadRow::padMenuChosen (int pad, int item)
{
    switch (item)
    {
        case menuLoadSample: editor.loadSampleFor (pad); break;
        case menuClearSample:
            editor.processor.clearUserSample (pad);
            editor.selectDrum (pad);
            break;
        case menuClearRow:
        {
            editor.beginEdit();
            auto& pattern = editor.processor.patterns[(size_t) editor.currentPattern()];
            // Every step up to maxSteps is cleared, including steps past the pattern's current
            // length.
            for (int step = 0; step < maxSteps; ++step)
                pattern.setStep (pad, step, Step {});
            // A menu pick is a whole gesture: the next edit takes its own undo entry.
            editor.undoSnapshotTaken = false;
            editor.refreshViews();
            break;
        }
        default: break; // dismissed
    }
}

//==============================================================================
bool PadRow::isInterestedInFileDrag (const juce::StringArray&) { return true; }

void PadRow::fileDragMove (const juce::StringArray&, int x, int)
{
    // Outside every pad, padAt gives -1, which removes the highlight.
    dropHoverPad = padAt (x);
    repaint();
}

void PadRow::fileDragExit (const juce::StringArray&)
{
    dropHoverPad = -1;
    repaint();
}

void PadRow::filesDropped (const juce::StringArray& files, int x, int)
{
    const int pad = padAt (x);
    dropHoverPad = -1;
    // Only the first dropped file is used, and the drum is selected only when
    // editor.takeSampleFile accepts it. The hover highlight is cleared whether or not the drop
    // succeeds.
    if (pad >= 0 && ! files.isEmpty() && editor.takeSampleFile (pad, juce::File (files[0]), voiceShortName (pad) + ": "))
        editor.selectDrum (pad);
    repaint();
}

} // namespace bexil
