/*
 * Shows the pattern section and carries its edits to the processor. Bank pills pick which eight
 * slots the pattern buttons show. A left press on a button queues that pattern, and a right press
 * opens a copy, paste and clear menu for it. The copy, paste, clear and undo pills, the length
 * buttons, the step-size box and the swing knob act on the current pattern, and each edit pushes
 * an undo snapshot first unless editor.undoSnapshotTaken says one is already taken. The accent,
 * flam and human knobs and the chain pill are attached to host parameters. refresh syncs the
 * controls to the processor and repaints only the parts whose values changed.
 */
#include "editor/PatternPanel.h"

#include "editor/BexilEditor.h"
#include "editor/DragClip.h"
#include "editor/Drawing.h"
#include "editor/HostName.h"
#include "editor/Look.h"
#include "editor/PatternEditing.h"
#include "editor/PopupMenus.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"

#include <algorithm>

namespace bexil
{

namespace
{
// The ids start at 1 because a dismissed JUCE popup menu returns 0, which matches no item here.
enum PatternMenuItem
{
    patternMenuCopy = 1,
    patternMenuPaste,
    patternMenuClear
};

int clampSlot (int slot) noexcept
{
    return std::clamp (slot, 0, numPatterns - 1);
}
} // namespace

PatternPanel::PatternPanel (BexilEditor& owner)
    : editor (owner), swingKnob ("SWING", KnobColour::Accent), accentKnob ("ACCENT", KnobColour::Accent),
      flamKnob ("FLAM", KnobColour::Accent), humanKnob ("HUMAN", KnobColour::Accent)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + i));
        auto* pill = bankPills.add (new Pill (letter));
        pill->setTooltip ("Bank " + letter + ": patterns " + letter + "1 to " + letter + "8");
        // A bank pill changes only which slots the buttons show; it queues nothing.
        pill->onClick = [this, i]
        {
            viewedBank = i;
            refresh();
        };
        addAndMakeVisible (pill);
    }

    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (patternButtons.add (new PatButton (*this, i)));

    copyPill.setTooltip ("Copy this pattern");
    pastePill.setTooltip ("Paste over this pattern");
    clearPill.setTooltip ("Clear every step in this pattern");
    undoPill.setTooltip ("Undo the last pattern edit");
    copyPill.onClick = [this] { copyCurrent(); };
    pastePill.onClick = [this] { pasteCurrent(); };
    clearPill.onClick = [this] { clearCurrent(); };
    undoPill.onClick = [this] { undoLast(); };

    shorterPill.setTooltip ("Shorter pattern (one step at a time up to 16, then a page at a time)");
    longerPill.setTooltip ("Longer pattern (one step at a time up to 16, then a page at a time)");
    shorterPill.onClick = [this] { changeLength (-1); };
    longerPill.onClick = [this] { changeLength (+1); };

    stepSizeBox.addItemList ({"1/16", "1/16T", "1/8", "1/32"}, 1);
    stepSizeBox.setTooltip ("Step size. 1/16 is the usual: 16 steps make one bar");
    stepSizeBox.onChange = [this] { stepSizeChanged(); };

    for (auto* knob : {&swingKnob, &accentKnob, &flamKnob, &humanKnob})
    {
        knob->compact = true;
        addAndMakeVisible (knob);
    }

    auto& swing = swingKnob.slider;
    // Swing belongs to each pattern, not to a host parameter, so the knob is set up by hand.
    // updateText makes the text box use the new "%" format at once.
    swing.setRange (minSwing, maxSwing, 1.0);
    swing.setDoubleClickReturnValue (true, minSwing);
    swing.textFromValueFunction = [] (double v) { return juce::String ((int) v) + "%"; };
    swing.setValue (minSwing, juce::dontSendNotification);
    swing.updateText();
    // One undo snapshot covers the whole drag unless a snapshot is already taken. The slot is
    // remembered so that a pattern change during the drag does not move the swing to another
    // pattern.
    swing.onDragStart = [this]
    {
        if (!editor.undoSnapshotTaken)
        {
            editor.processor.pushPatternUndo (editor.currentPattern());
            editor.undoSnapshotTaken = true;
        }
        swingSlot = editor.currentPattern();
    };
    swing.onValueChange = [this] { swingChanged(); };
    // Clearing the flag makes the next edit take its own undo entry, and swingSlot -1 sends later
    // value changes back to the current pattern.
    swing.onDragEnd = [this]
    {
        editor.undoSnapshotTaken = false;
        swingSlot = -1;
    };
    swingKnob.slider.setTooltip ("Swing for this pattern: 50% is straight. 54 / 58 / 62 / 66 / 71% are the classic "
                                 "sample-machine settings");

    auto& parameters = editor.processor.parameters;
    accentKnob.attach (parameters, "accent");
    flamKnob.attach (parameters, "flam");
    humanKnob.attach (parameters, "human");
    accentKnob.slider.setTooltip ("How much louder accented steps are");
    flamKnob.slider.setTooltip ("Gap between the two hits of a flam");
    humanKnob.slider.setTooltip ("Loosen the timing and level a little, like a player");

    chainPill.setTooltip (
        "Song mode: play the chain of patterns (EDIT to build it). Off: play the pattern you pick (O)");
    editPill.setTooltip (
        "Build the chain: the patterns to play in order, how many times each, and where the fills go (P)");
    chainAttachment = std::make_unique<ToggleAttachment> (parameters, "chain", chainPill);
    // The extra onClick runs alongside the attachment and only shows messages or opens the chain
    // editor.
    chainAttachment->onClick = [this] { chainClicked(); };
    editPill.onClick = [this] { editor.showChainEditor (!editor.chainEditor.isVisible()); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&copyPill, &pastePill, &clearPill, &undoPill,
                                                                      &shorterPill, &longerPill, &stepSizeBox,
                                                                      &beatHandle, &clipHandle, &chainPill, &editPill})
        addAndMakeVisible (c);

    // The tooltips start in non-chain mode, and refresh rewrites them whenever chain mode changes.
    updateHandles (false);
}

PatternPanel::~PatternPanel() = default;

//==============================================================================
void PatternPanel::copyCurrent()
{
    const int current = editor.processor.currentPatternIndex.load();
    copyPatternToClipboard (editor.processor, clampSlot (current));
    editor.showMessage ("COPIED " + patternSlotName (current));
}

void PatternPanel::pasteCurrent()
{
    const int current = editor.processor.currentPatternIndex.load();
    // When pastePattern reports false, nothing is shown and nothing is refreshed.
    if (!editor.processor.pastePattern (clampSlot (current)))
        return;
    editor.showMessage ("PASTED INTO " + patternSlotName (current));
    editor.refreshViews();
}

void PatternPanel::clearCurrent()
{
    const int current = editor.processor.currentPatternIndex.load();
    // The snapshot is pushed before the clear so UNDO can bring the steps back.
    editor.processor.pushPatternUndo (clampSlot (current));
    clearPattern (editor.processor, current);
    editor.showMessage ("CLEARED " + patternSlotName (current) + " - UNDO TO GET IT BACK");
    editor.refreshViews();
}

void PatternPanel::undoLast()
{
    // With nothing to undo, the press does nothing visible.
    if (!editor.processor.undoPatternEdit())
        return;
    editor.showMessage ("UNDONE");
    editor.refreshViews();
}

void PatternPanel::chainClicked()
{
    // Turning chain on with an empty chain opens the chain editor so a chain can be built, instead
    // of only showing a message.
    if (!chainPill.getToggleState())
        editor.showMessage ("CHAIN OFF: PLAYS THE PATTERN YOU PICK");
    else if (editor.processor.chainCount.load() == 0)
        editor.showChainEditor (true);
    else
        editor.showMessage ("CHAIN ON: PLAYS FROM THE START OF THE SONG");
}

void PatternPanel::changeLength (int delta)
{
    const int slot = editor.currentPattern();
    auto& pattern = editor.processor.patterns[(size_t) slot];
    const int length = nextPatternLength (pattern.length.load(), delta);

    // If a gesture already holds a snapshot, no new one is pushed. Clearing the flag afterwards
    // makes each press its own undo entry.
    if (!editor.undoSnapshotTaken)
    {
        editor.processor.pushPatternUndo (slot);
        editor.undoSnapshotTaken = true;
    }
    pattern.setLength (length);
    editor.undoSnapshotTaken = false;

    // When the viewed page now starts at or past the new length, the view jumps to the last page
    // that has steps. For example, shortening 32 to 16 while page 1 is shown moves to page (16 -
    // 1) / 16 = 0.
    if (16 * editor.viewedPage >= length)
        editor.setPage ((length - 1) / 16);
    editor.refreshViews();
}

void PatternPanel::stepSizeChanged()
{
    const int index = stepSizeBox.getSelectedItemIndex();
    const int slot = editor.currentPattern();
    auto& pattern = editor.processor.patterns[(size_t) slot];
    // The box's indices 0..3 follow the item order 1/16, 1/16T, 1/8, 1/32. No selection, an index
    // above maxStepSize or the size already set leaves the pattern alone and pushes no undo entry.
    if (index < 0 || index > maxStepSize || index == pattern.stepSize.load())
        return;

    if (!editor.undoSnapshotTaken)
        editor.processor.pushPatternUndo (slot);
    pattern.setStepSize (index);
    editor.undoSnapshotTaken = false;
    editor.refreshViews();
}

void PatternPanel::swingChanged()
{
    // During a swing drag the value goes to the slot where the drag began.
    const int slot = swingSlot >= 0 ? swingSlot : editor.currentPattern();
    const int swing = std::clamp ((int) swingKnob.slider.getValue(), minSwing, maxSwing);
    editor.processor.patterns[(size_t) slot].setSwing (swing);
    editor.refreshViews();
}

//==============================================================================
void PatternPanel::refresh()
{
    auto& processor = editor.processor;
    const int queued = processor.queuedPatternIndex.load();
    // The bank follows the queued pattern if there is one, otherwise the current one. For example,
    // slot 19 gives bank 2 (C). viewedBank jumps only when that bank changes, so a bank picked by
    // hand stays shown until playback moves to another bank.
    const int bank = std::clamp ((queued >= 0 ? queued : processor.currentPatternIndex.load()) / 8, 0, 3);
    if (bank != lastShownBank)
        viewedBank = lastShownBank = bank;

    for (int i = 0; i < bankPills.size(); ++i)
        bankPills[i]->setToggleState (i == viewedBank, juce::dontSendNotification);

    const auto& pattern = processor.patterns[(size_t) editor.currentPattern()];
    const int stepSize = pattern.stepSize.load();
    // The box is set without notification so that syncing it does not run stepSizeChanged.
    if (stepSizeBox.getSelectedItemIndex() != stepSize)
        stepSizeBox.setSelectedItemIndex (stepSize, juce::dontSendNotification);

    auto& swing = swingKnob.slider;
    // While the knob or any of its children holds the mouse, the pattern's stored swing does not
    // overwrite the value being dragged.
    if (!swing.isMouseButtonDown (true) && (int) swing.getValue() != pattern.swing.load())
        swing.setValue (pattern.swing.load(), juce::dontSendNotification);

    {
        // The clipboard flag and the undo stack are read under the same lock that copy and paste
        // take.
        const juce::ScopedLock lock (processor.sharedStateLock);
        pastePill.setEnabled (processor.clipboardValid);
        undoPill.setEnabled (!processor.undoStack.empty());
    }

    editPill.setToggleState (editor.chainEditor.isVisible(), juce::dontSendNotification);

    const auto* chain = processor.parameters.getRawParameterValue ("chain");
    // Chain mode counts only when the parameter is on and the chain has entries, and the handles
    // are redone only when that state flips.
    const bool chainMode = chain != nullptr && chain->load() > 0.5f && processor.chainCount.load() > 0;
    if (chainMode != beatHandle.chainMode)
        updateHandles (chainMode);

    for (auto* button : patternButtons)
        button->repaintIfChanged();

    // The note header and the length box: only when the pattern or its length changed.
    const int current = editor.processor.currentPatternIndex.load();
    const int length = editor.processor.patterns[(size_t) clampSlot (current)].length.load();
    // The top 30 px hold the note name, which depends only on the current pattern.
    if (current != shownPattern)
        repaint (0, 0, getWidth(), 30);
    if (current != shownPattern || length != shownLength)
        repaint (lengthRow.expanded (2));
    shownPattern = current;
    shownLength = length;
}

void PatternPanel::updateHandles (bool chainMode)
{
    const auto host = hostName (false);
    for (auto* handle : {&beatHandle, &clipHandle})
    {
        handle->chainMode = chainMode;
        handle->setTooltip (dragHandleTooltip (chainMode, handle->clipMode, host));
        handle->repaint();
    }
}

void PatternPanel::updateKnobColours()
{
    for (auto* knob : {&swingKnob, &accentKnob, &flamKnob, &humanKnob})
    {
        knob->setColourRole (0);
        knob->repaint();
    }
}

//==============================================================================
juce::PopupMenu PatternPanel::buildPatternMenu (int slot) const
{
    // The clipboard flag is copied under the lock, so the menu itself is built without holding it.
    bool canPaste = false;
    {
        const juce::ScopedLock lock (editor.processor.sharedStateLock);
        canPaste = editor.processor.clipboardValid;
    }

    juce::PopupMenu menu;
    // The note shown is the slot number itself; for example, slot 9 shows "A-2".
    menu.addSectionHeader ("PATTERN " + patternSlotName (slot) + "  (note " + midiNoteName (slot) + ")");
    menu.addItem (patternMenuCopy, "Copy");
    menu.addItem (patternMenuPaste, "Paste here", canPaste);
    menu.addItem (patternMenuClear, "Clear");
    return menu;
}

void PatternPanel::applyPatternMenuResult (int slot, int result)
{
    // The view is refreshed on every result, including 0 for a dismissed menu.
    slot = clampSlot (slot);
    auto& processor = editor.processor;
    if (result == patternMenuCopy)
    {
        copyPatternToClipboard (processor, slot);
    }
    else if (result == patternMenuPaste)
    {
        processor.pastePattern (slot);
    }
    else if (result == patternMenuClear)
    {
        processor.pushPatternUndo (slot);
        clearPattern (processor, slot);
    }
    editor.refreshViews();
}

//==============================================================================
void PatternPanel::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());

    g.setColour (ThemePalette::accent);
    drawSpacedText (g, "PATTERNS", 14.0f, 10.0f, 13.0f, 2.2f);

    const int current = editor.processor.currentPatternIndex.load();
    g.setFont (uiFont (10.5f, true));
    g.setColour (ThemePalette::textLabel);
    g.drawText ("note " + midiNoteName (current), getWidth() - 150, 10, 136, 14, juce::Justification::centredRight,
                false);
    g.drawText ("LENGTH", lengthRow.withWidth (54), juce::Justification::centredLeft, false);
    g.drawText ("SCALE", lengthRow.getX(), lengthRow.getBottom() + 6, 54, 26, juce::Justification::centredLeft, false);

    // The LCD sits in the 42 px between the shorter pill (ending at x + 78) and the longer pill
    // (starting at x + 120).
    const juce::Rectangle<float> lcd ((float) lengthRow.getX() + 80.0f, (float) lengthRow.getY() + 3.0f, 38.0f, 24.0f);
    g.setColour (ThemePalette::lcd);
    g.fillRoundedRectangle (lcd, 5.0f);
    g.setFont (uiFont (14.0f, true));
    g.setColour (ThemePalette::led);
    g.drawText (juce::String (editor.processor.patterns[(size_t) clampSlot (current)].length.load()), lcd,
                juce::Justification::centred, false);
}

void PatternPanel::resized()
{
    auto area = juce::Rectangle<int> (12, 10, getWidth() - 24, getHeight() - 20);
    // cut never takes more than what is left, so a very small panel gives rows of zero height,
    // never negative ones.
    const auto cut = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };

    cut (24);
    chainPill.setBounds (122, 7, 62, 20);
    editPill.setBounds (188, 7, 48, 20);

    auto patternRow = cut (30);
    // Four 38 px bank pills and a 10 px gap come first, and the rest is split into eight equal
    // buttons. With a 376 px row, each button is (376 - 162) / 8 = 26 px, and 6 px are left over.
    for (auto* pill : bankPills)
        pill->setBounds (patternRow.removeFromLeft (std::min (38, patternRow.getWidth())).reduced (2, 1));
    patternRow.removeFromLeft (std::min (10, patternRow.getWidth()));
    const int buttonWidth = patternRow.getWidth() / 8;
    for (auto* button : patternButtons)
        button->setBounds (patternRow.removeFromLeft (buttonWidth));

    cut (8);
    auto buttonRow = cut (24);
    for (auto* pill : {&copyPill, &pastePill, &clearPill, &undoPill})
        pill->setBounds (buttonRow.removeFromLeft (std::min (54, buttonRow.getWidth())).reduced (2, 0));
    buttonRow.removeFromLeft (std::min (8, buttonRow.getWidth()));
    beatHandle.setBounds (buttonRow.removeFromLeft (std::min (80, buttonRow.getWidth())).reduced (2, 0));
    clipHandle.setBounds (buttonRow.removeFromLeft (std::min (80, buttonRow.getWidth())).reduced (2, 0));

    cut (8);
    // The knobs start at the top of the length row so they span both the length row and the
    // step-size row.
    const int feelTop = area.getY();
    auto row = cut (30);
    // The length row is at most 150 px wide: the label takes 0..54, the shorter pill 54..78, the
    // LCD 80..118 and the longer pill 120..144.
    lengthRow = row.withWidth (std::min (150, row.getWidth()));
    shorterPill.setBounds (lengthRow.getX() + 54, lengthRow.getY() + 3, 24, 24);
    longerPill.setBounds (lengthRow.getX() + 120, lengthRow.getY() + 3, 24, 24);

    cut (6);
    const auto stepRow = cut (26);
    stepSizeBox.setBounds (lengthRow.getX() + 54, stepRow.getY(), 90, 26);

    auto feel =
        juce::Rectangle<int>::leftTopRightBottom (lengthRow.getRight() + 8, feelTop, getWidth() - 12, getHeight() - 10);
    // The four knobs share the width to the right of the length row equally.
    const int knobWidth = std::max (feel.getWidth() / 4, 0);
    for (auto* knob : {&swingKnob, &accentKnob, &flamKnob, &humanKnob})
        knob->setBounds (feel.removeFromLeft (std::min (knobWidth, feel.getWidth())));
}

//==============================================================================
PatternPanel::PatButton::PatButton (PatternPanel& owner, int i) : index (i), panel (owner) {}

int PatternPanel::PatButton::slot() const noexcept
{
    // For example, button 3 (labelled 4) in bank C (2) is slot 19.
    return index + 8 * panel.viewedBank;
}

void PatternPanel::PatButton::mouseDown (const juce::MouseEvent& e)
{
    const int s = slot();
    repaint(); // the pressed key look
    if (!e.mods.isRightButtonDown())
    {
        // A left press only queues the slot; the processor decides when it becomes current.
        panel.editor.queuePattern (s);
        return;
    }

    // The panel and slot are captured at press time, so the result still applies to that slot if
    // the bank changes while the menu is open.
    auto* owner = &panel;
    showPopupMenu (
        panel.buildPatternMenu (s), juce::PopupMenu::Options().withTargetComponent (this),
        panel.editor.whileOpen<int> ([owner, s] (int result) { owner->applyPatternMenuResult (s, result); }));
}

int PatternPanel::PatButton::state() const noexcept
{
    const auto& processor = panel.editor.processor;
    const int s = slot();
    const bool current = s == processor.currentPatternIndex.load();
    // A queued slot blinks by lighting for 220 ms out of every 440 ms of the millisecond counter.
    const bool queuedLit = s == processor.queuedPatternIndex.load() && (millisecondCounter() / 220) % 2 == 0;
    const bool hits = patternHasHits (processor.patterns[(size_t) clampSlot (s)]);
    // Bit 1 marks the current pattern, bit 2 a queued pattern in its lit phase, and bit 4 a
    // pattern with any hits. Any change in these bits means a repaint.
    return (current ? 1 : 0) | (queuedLit ? 2 : 0) | (hits ? 4 : 0);
}

void PatternPanel::PatButton::repaintIfChanged()
{
    // Remembered at the request too: a component off screen never paints, and must not ask again every tick.
    if (const int now = state(); now != paintedState)
    {
        paintedState = now;
        repaint();
    }
}

void PatternPanel::PatButton::paint (juce::Graphics& g)
{
    const int look = state();
    // Painting records the look it drew, so repaintIfChanged does not ask again for the same
    // state.
    paintedState = look;
    const bool current = (look & 1) != 0;
    const float w = (float) std::max (getWidth() - 4, 0);
    const float h = (float) std::max (getHeight() - 2, 0);

    if (ThemePalette::isMachine)
    {
        drawKey (g, {2.0f, 2.0f, w, std::max (h - 2.0f, 0.0f)},
                 current ? ThemePalette::accent : juce::Colour (0xff4a5058), isMouseButtonDown());
    }
    else
    {
        g.setColour (current         ? ThemePalette::accent
                     : isMouseOver() ? (ThemePalette::isPaper ? ThemePalette::line : ThemePalette::off)
                                     : ThemePalette::line);
        g.fillRoundedRectangle (2.0f, 1.0f, w, h, 6.0f);
    }

    // The queued outline is drawn over either theme's face.
    if ((look & 2) != 0)
    {
        g.setColour (ThemePalette::accent);
        g.drawRoundedRectangle (3.0f, 2.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 6.0f, 2.0f);
    }

    g.setFont (uiFont (13.0f, true));
    g.setColour (current ? ThemePalette::textOnAccent : ThemePalette::text);
    // The label is the button's place within the bank, 1..8, not the slot number.
    g.drawText (juce::String (index + 1), juce::Rectangle<float> (2.0f, 1.0f, w, h), juce::Justification::centred,
                false);

    // The dot marks a pattern that holds at least one step that is on.
    if ((look & 4) != 0)
    {
        g.setColour (current ? withAlphaFactor (ThemePalette::textOnAccent, 0.7f) : ThemePalette::accent);
        g.fillEllipse (w - 6.0f, 5.0f, 4.0f, 4.0f);
    }
}

} // namespace bexil
