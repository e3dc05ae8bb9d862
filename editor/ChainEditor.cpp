/*
 * The chain panel's editing, drawing and mouse handling. The functions in chainedit change a plain
 * vector of ChainSlot and never touch the processor. ChainEditor runs each of them through
 * editChain, which copies the processor's chain, applies the edit, trims the result to
 * maxChainSlots and publishes it with setChain, then clamps the selection and refreshes the
 * editor's views. Painting and refresh both build a View snapshot from the processor. refresh
 * repaints only when that snapshot differs from the one last drawn. A press records the slot and
 * its repeats. The first drag that passes a threshold fixes the gesture's mode, and a plain click
 * selects the slot's pattern only while the chain is not playing.
 */
#include "editor/ChainEditor.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/Look.h"
#include "editor/PatternEditing.h"
#include "editor/PopupMenus.h"
#include "platform/Fonts.h"

#include <cmath>
#include <cstdlib>

namespace bexil
{
namespace
{
// Drawn before a repeat count in idle cells and in the menu's header and Repeats items.
const juce::String times = juce::String::charToString ((juce::juce_wchar) 0x00D7);

// Negative and past-the-end slots give false, so every chainedit function below does nothing for
// them.
bool inside (const std::vector<ChainSlot>& chain, int slot)
{
    return slot >= 0 && slot < (int) chain.size();
}
} // namespace

//==============================================================================
namespace chainedit
{
// Clamps to 1..maxChainSlots, so the slot cap doubles as the repeat ceiling: asking for 0 gives 1.
void setRepeats (std::vector<ChainSlot>& chain, int slot, int repeats)
{
    if (inside (chain, slot))
        chain[(size_t) slot].repeats = juce::jlimit (1, maxChainSlots, repeats);
}

// Goes through setRepeats, so a wheel step down from 1 stays at 1.
void addRepeats (std::vector<ChainSlot>& chain, int slot, int delta)
{
    if (inside (chain, slot))
        setRepeats (chain, slot, chain[(size_t) slot].repeats + delta);
}

void toggleFill (std::vector<ChainSlot>& chain, int slot)
{
    if (inside (chain, slot))
        chain[(size_t) slot].fill = !chain[(size_t) slot].fill;
}

// Erases first and then inserts into the shortened vector, so the entry lands at index to. For A B
// C D, move (0, 2) gives B C A D.
void move (std::vector<ChainSlot>& chain, int from, int to)
{
    if (!inside (chain, from) || !inside (chain, to) || from == to)
        return;
    const auto moved = chain[(size_t) from];
    chain.erase (chain.begin() + from);
    chain.insert (chain.begin() + to, moved);
}

// Does nothing when the chain is full. The pattern is clamped, and the new slot plays once without
// a fill.
void append (std::vector<ChainSlot>& chain, int pattern)
{
    if ((int) chain.size() < maxChainSlots)
        chain.push_back ({juce::jlimit (0, numPatterns - 1, pattern), 1, false});
}

// Returns the index the selection should follow after the edit. The fixed item ids are handled
// first, then the pattern and repeats id ranges.
int applyMenuResult (std::vector<ChainSlot>& chain, int slot, int result, int insertPattern)
{
    if (!inside (chain, slot))
        return slot;

    const auto at = chain.begin() + slot;
    // Room is measured before the edit, so Duplicate and Insert add at most one slot to a chain
    // one short of full.
    const bool hasRoom = (int) chain.size() < maxChainSlots;
    switch (result)
    {
        case fillItem:
            toggleFill (chain, slot);
            return slot;
        case moveLeftItem:
            if (slot == 0)
                return slot;
            // Swaps with the neighbour and returns the new index, so the selection follows the
            // moved slot.
            std::swap (chain[(size_t) slot], chain[(size_t) slot - 1]);
            return slot - 1;
        case moveRightItem:
            if (slot + 1 >= (int) chain.size())
                return slot;
            std::swap (chain[(size_t) slot], chain[(size_t) slot + 1]);
            return slot + 1;
        case duplicateItem:
            if (!hasRoom)
                return slot;
            // The copy goes right after its source, and the selection moves to the copy.
            chain.insert (at + 1, *at);
            return slot + 1;
        case insertItem:
            if (hasRoom)
                chain.insert (at, ChainSlot{juce::jlimit (0, numPatterns - 1, insertPattern), 1, false});
            return slot;
        case removeItem:
            // The returned index can now be past the end; editChain clamps the selection
            // afterwards.
            chain.erase (at);
            return slot;
        default:
            break;
    }

    // An id of patternItemBase + p sets pattern p. The repeats range starts above repeatsItemBase,
    // so the base itself never sets 0 repeats.
    if (result >= patternItemBase && result < patternItemBase + numPatterns)
        at->pattern = result - patternItemBase;
    else if (result > repeatsItemBase && result <= repeatsItemBase + maxChainSlots)
        at->repeats = result - repeatsItemBase;
    return slot;
}
} // namespace chainedit

// A vertical move wins when it is over 5 px and at least as large as the sideways one; a sideways
// move needs over 10 px. Examples: (12, 4) gives Move, (8, 8) gives Repeats and (6, 3) gives None.
ChainDragMode chainDragModeFor (int dx, int dy)
{
    if (std::abs (dy) > 5 && std::abs (dy) >= std::abs (dx))
        return ChainDragMode::Repeats;
    if (std::abs (dx) > 10)
        return ChainDragMode::Move;
    return ChainDragMode::None;
}

// Dragging up (negative dy) adds one repeat per 10 px, and the division truncates toward zero.
// With a start of 3, dy -25 gives 3 + 2 = 5, while dy +9 changes nothing.
int chainDragRepeats (int startRepeats, int dy)
{
    return juce::jlimit (1, maxChainSlots, startRepeats - dy / 10);
}

// Sums each slot's bars times its repeats, and the time assumes 4 beats per bar. Patterns of 4
// bars repeated 2 and 1 times make 12 bars, which at 120 bpm is 12*4*60/120 = 24 s, shown as "2
// SLOTS  12 BARS  0:24".
juce::String chainSummary (const std::vector<ChainSlot>& chain, const std::function<double (int)>& barsOfPattern,
                           double bpm)
{
    if (chain.empty())
        return "EMPTY";

    double bars = 0.0;
    for (const auto& slot : chain)
        bars += barsOfPattern (juce::jlimit (0, numPatterns - 1, (int) slot.pattern)) * slot.repeats;

    // Tempos below 20 bpm, 0 included, count as 20, so the division never uses zero.
    const auto seconds = (int) (bars * 4.0 * 60.0 / juce::jmax (bpm, 20.0));
    // A tolerance of 0.01 absorbs rounding in the sum. A whole count shows with no decimals, and
    // 2.5 bars shows as "2.5".
    const bool whole = std::abs (bars - std::round (bars)) < 0.01;
    const auto barsText = whole ? juce::String ((int) std::round (bars)) : juce::String (bars, 1);
    return juce::String ((int) chain.size()) + (chain.size() == 1 ? " SLOT  " : " SLOTS  ") + barsText + " BARS  " +
           juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

//==============================================================================
ChainEditor::ChainEditor (BexilEditor& owner) : editor (owner)
{
    chainOnPill.setTooltip ("Play the chain (song mode). Off: the pattern you pick plays, as before");
    loopPill.setTooltip ("Start the chain again when it gets to the end. Off: it plays once and stops");
    addPill.setTooltip ("Add the pattern you're on to the end of the chain (or click a pattern button)");
    clearPill.setTooltip ("Empty the chain");
    closePill.setTooltip ("Back to the steps (P)");

    // A host's automation moves these pills without running any click handler.
    chainAttachment = std::make_unique<ToggleAttachment> (editor.processor.parameters, "chain", chainOnPill);
    loopAttachment = std::make_unique<ToggleAttachment> (editor.processor.parameters, "chainloop", loopPill);
    // The "chain is off" line follows the switch whoever moves it: the pill, the O key, the host.
    chainAttachment->onParameterChange = [this] { repaint(); };

    // Reads the current pattern at click time, not when the editor was built.
    addPill.onClick = [this] { addPattern (editor.currentPattern()); };
    clearPill.onClick = [this]
    {
        // Nothing is left to select, so the selection goes to -1.
        editChain ([] (std::vector<ChainSlot>& chain) { chain.clear(); });
        selectedSlot = -1;
        editor.showMessage ("CHAIN CLEARED");
    };
    closePill.onClick = [this] { close(); };

    for (auto* pill : {&chainOnPill, &loopPill, &addPill, &clearPill, &closePill})
        addAndMakeVisible (pill);
    // Starts hidden.
    setVisible (false);
}

ChainEditor::~ChainEditor() = default;

void ChainEditor::close()
{
    editor.showChainEditor (false);
}

// A missing parameter counts as off; the stored value is read as a switch at 0.5.
bool ChainEditor::chainIsOn() const
{
    const auto* value = editor.processor.parameters.getRawParameterValue ("chain");
    return value != nullptr && value->load() > 0.5f;
}

// The pattern's length in steps times the beats per step, divided by 4 beats per bar. For example,
// 16 steps of 0.25 beat each make 4 beats, which is 1 bar.
double ChainEditor::barsOfPattern (int pattern) const
{
    const auto& slot = editor.processor.patterns[(size_t) juce::jlimit (0, numPatterns - 1, pattern)];
    return slot.length.load() * stepBeats (slot.stepSize.load()) * 0.25;
}

//==============================================================================
void ChainEditor::resized()
{
    // Fixed positions on the panel; only the close pill follows the width, pinned to the right
    // edge.
    chainOnPill.setBounds (100, 9, 86, 24);
    loopPill.setBounds (192, 9, 62, 24);
    addPill.setBounds (268, 9, 78, 24);
    clearPill.setBounds (352, 9, 64, 24);
    closePill.setBounds (getWidth() - 86, 9, 72, 24);
}

// 16 columns by 2 rows. The 114 subtracted from the width is a 12 px margin on each side plus
// fifteen 6 px gaps, and the 80 subtracted from the height leaves 44 above the grid, one gap and
// the hint line below. At width 1000, sw = 886/16 = 55, and slot 17 sits in column 1 of row 1 at x
// = 12 + 61 = 73.
juce::Rectangle<int> ChainEditor::slotRect (int slot) const
{
    const int sw = (getWidth() - 114) / 16;
    const int sh = (getHeight() - 80) / 2;
    return {12 + (slot % 16) * (sw + 6), 44 + (slot / 16) * (sh + 6), sw, sh};
}

// Empty cells are hit as well as filled ones, so callers compare the result with the chain's
// count; gaps and points outside give -1.
int ChainEditor::slotAt (juce::Point<int> point) const
{
    for (int slot = 0; slot < maxChainSlots; ++slot)
        if (slotRect (slot).contains (point))
            return slot;
    return -1;
}

//==============================================================================
void ChainEditor::editChain (const ChainEdit& edit)
{
    // The edit works on a copy, and the processor sees only the finished, trimmed vector.
    auto chain = editor.processor.getChain();
    edit (chain);
    // Trims whatever the edit produced, so no edit can publish more than maxChainSlots slots.
    if (chain.size() > (size_t) maxChainSlots)
        chain.resize ((size_t) maxChainSlots);

    // Published the one way every chain writer takes, under the writers' lock: the host's state thread may be
    // writing a chain at the same moment.
    editor.processor.setChain (chain);
    const int n = (int) chain.size();

    // After a removal the selection falls back to the last slot, or to -1 when the chain is empty.
    if (selectedSlot >= n)
        selectedSlot = n - 1;
    repaint();
    editor.refreshViews();
}

void ChainEditor::addPattern (int slot)
{
    // Checks the processor's count before editing, so a full chain gets a message instead of a
    // silent no-op from append.
    if (editor.processor.chainCount.load() >= maxChainSlots)
    {
        editor.showMessage ("THE CHAIN IS FULL (32 SLOTS)");
        return;
    }

    editChain ([slot] (std::vector<ChainSlot>& chain) { chainedit::append (chain, slot); });
    // The new slot's number is read from the processor's count after publishing.
    const int n = editor.processor.chainCount.load();
    selectedSlot = n - 1;
    editor.showMessage (patternSlotName (juce::jlimit (0, numPatterns - 1, slot)) + " ADDED (SLOT " + juce::String (n) +
                        "): DRAG UP = REPEATS");

    // The first slot starts song mode, so that what was just built is what plays.
    if (!chainIsOn() && n == 1)
        if (auto* chain = editor.processor.parameters.getParameter ("chain"))
            chain->setValueNotifyingHost (1.0f);
}

// Snapshot of everything paint draws. patternsWithHits holds one bit per pattern the chain uses,
// so hasHits answers without scanning steps.
ChainEditor::View ChainEditor::currentView() const
{
    auto& processor = editor.processor;
    View view;
    view.chain = processor.getChain();
    for (const auto& slot : view.chain)
    {
        const int pattern = juce::jlimit (0, numPatterns - 1, (int) slot.pattern);
        if (patternHasHits (processor.patterns[(size_t) pattern]))
            view.patternsWithHits |= 1u << pattern;
    }
    view.playingSlot = processor.statusChainSlot.load();
    view.playingRepeat = processor.statusChainRepeat.load();
    view.currentPattern = editor.currentPattern();
    view.summary = chainSummary (
        view.chain, [this] (int p) { return barsOfPattern (p); }, processor.statusBpm.load());
    return view;
}

// Repaints only when the snapshot changed, but relabels the add pill on every call, since the
// current pattern can change without a chain edit.
void ChainEditor::refresh()
{
    if (auto view = currentView(); view != shown)
    {
        shown = std::move (view);
        repaint();
    }
    addPill.setButtonText ("ADD " + patternSlotName (editor.currentPattern()));
}

//==============================================================================
void ChainEditor::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());
    g.setColour (ThemePalette::accent);
    drawSpacedText (g, "CHAIN", 16.0f, 13.0f, 14.0f, 2.2f);

    // Rebuilt here too, so a repaint asked for by editChain draws the chain as just published, not
    // as last refreshed.
    shown = currentView();
    const auto& chain = shown.chain;
    const int n = (int) chain.size();
    const int playing = shown.playingSlot;
    const int repeat = shown.playingRepeat;

    g.setFont (uiFont (11.5f, true));
    g.setColour (ThemePalette::textLabel);
    g.drawText (shown.summary, 432, 9, 300, 24, juce::Justification::centredLeft, false);
    // The off notice appears only when there is a chain to play.
    if (!chainIsOn() && n > 0)
    {
        g.setColour (ThemePalette::textDim);
        g.drawText ("CHAIN IS OFF - TURN IT ON TO PLAY IT", 640, 9, 340, 24, juce::Justification::centredLeft, false);
    }

    const auto currentLabel = patternSlotName (shown.currentPattern);
    // Draws every one of the maxChainSlots cells: filled slots, then the next free cell as a
    // dashed add target, then faint placeholders.
    for (int i = 0; i < maxChainSlots; ++i)
    {
        const auto cell = slotRect (i);
        const auto cellF = cell.toFloat();
        if (i < n)
        {
            const auto& slot = chain[(size_t) i];
            // A negative playing slot matches no cell, so nothing is drawn as playing.
            const bool isPlaying = i == playing;
            g.setColour (isPlaying ? ThemePalette::accent : ThemePalette::panelAlt);
            g.fillRoundedRectangle (cellF, 7.0f);
            if (i == selectedSlot)
            {
                g.setColour (ThemePalette::text);
                g.drawRoundedRectangle (cellF.reduced (1.0f), 7.0f, 2.0f);
            }
            else
            {
                g.setColour (ThemePalette::line);
                g.drawRoundedRectangle (cellF.reduced (0.5f), 7.0f, 1.0f);
            }

            // An alpha of 178 of 255 dims the small text on the accent fill.
            const auto small =
                isPlaying ? ThemePalette::textOnAccent.withAlpha ((juce::uint8) 178) : ThemePalette::textDim;
            const auto main = isPlaying ? ThemePalette::textOnAccent : ThemePalette::text;
            const auto textArea =
                juce::Rectangle<int> (cell.getX() + 7, cell.getY() + 5, cell.getWidth() - 14, cell.getHeight() - 10);
            g.setColour (small);
            g.setFont (uiFont (9.5f, true));
            g.drawText (juce::String (i + 1), textArea, juce::Justification::topLeft, false);
            if (!shown.hasHits (slot.pattern))
                g.drawText ("EMPTY", textArea, juce::Justification::topRight, false);

            g.setColour (main);
            g.setFont (uiFont (21.0f, true));
            g.drawText (patternSlotName (slot.pattern), cell.getX(), cell.getY() + 8, cell.getWidth(),
                        cell.getHeight() / 2, juce::Justification::centred, false);

            const auto inner =
                juce::Rectangle<int> (cell.getX() + 6, cell.getY() + 6, juce::jmax (0, cell.getWidth() - 12),
                                      juce::jmax (0, cell.getHeight() - 12));
            // The bottom strip of up to 18 px holds the repeats. A fill badge takes up to 30 px on
            // its right, and the repeats text then moves to the left.
            auto strip = inner.withTop (inner.getBottom() - juce::jmin (inner.getHeight(), 18));
            if (slot.fill)
            {
                const auto badge = strip.removeFromRight (juce::jmin (inner.getWidth(), 30));
                g.setColour (isPlaying ? ThemePalette::textOnAccent : ThemePalette::accent);
                g.fillRoundedRectangle (badge.toFloat(), 4.0f);
                g.setColour (isPlaying ? ThemePalette::accent : ThemePalette::textOnAccent);
                g.setFont (uiFont (9.0f, true));
                g.drawText ("FILL", badge, juce::Justification::centred, false);
            }
            // The playing slot shows its repeat counted from 1 over the total, such as "2/4";
            // other slots show the prefix and the count.
            const auto repeatsText = isPlaying ? juce::String (repeat + 1) + "/" + juce::String (slot.repeats)
                                               : times + juce::String (slot.repeats);
            g.setColour (main);
            g.setFont (uiFont (12.0f, true));
            g.drawText (repeatsText, strip, slot.fill ? juce::Justification::centredLeft : juce::Justification::centred,
                        false);
        }
        else if (i == n)
        {
            g.setColour (ThemePalette::textDim);
            juce::Path outline;
            outline.addRoundedRectangle (cellF.getX() + 0.5f, cellF.getY() + 0.5f, cellF.getWidth() - 1.0f,
                                         cellF.getHeight() - 1.0f, 7.0f);
            // Dashes of 4 px on and 3 px off.
            const float dashes[] = {4.0f, 3.0f};
            juce::Path dashed;
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.fillPath (dashed);
            g.setFont (uiFont (20.0f, true));
            g.drawText ("+", cell.withTrimmedBottom (14), juce::Justification::centred, false);
            g.setFont (uiFont (9.5f, true));
            g.drawText ("ADD " + currentLabel, cell.withTop (cell.getBottom() - juce::jmin (cell.getHeight(), 22)),
                        juce::Justification::centred, false);
        }
        else
        {
            // Paper themes get a stronger placeholder so it stays visible on the light background.
            g.setColour (ThemePalette::line.withMultipliedAlpha (ThemePalette::isPaper ? 0.5f : 0.35f));
            g.fillRoundedRectangle (cellF, 7.0f);
        }
    }

    g.setColour (ThemePalette::textLabel);
    g.setFont (uiFont (11.0f));
    g.drawText ("Click pattern buttons (or Q-I) to add them.  Drag a slot up / down for repeats, sideways to move it. "
                " Double-click: fill on its last bar.  Right-click: more.",
                12, getHeight() - 26, getWidth() - 24, 18, juce::Justification::centredLeft, false);
}

//==============================================================================
void ChainEditor::mouseDown (const juce::MouseEvent& e)
{
    const int slot = slotAt (e.getPosition());
    const int count = editor.processor.chainCount.load();
    // Each press starts a fresh gesture, so a drag mode never carries over from the last one.
    pressedSlot = -1;
    dragMode = ChainDragMode::None;

    if (slot >= 0 && slot < count)
    {
        selectedSlot = slot;
        repaint();
        // A right-click opens the menu without recording a press, so the drag and release that
        // follow do nothing.
        if (e.mods.isRightButtonDown())
        {
            openMenu (slot);
            return;
        }
        const auto chain = editor.processor.getChain();
        if (inside (chain, slot))
        {
            pressedSlot = slot;
            // The start value is kept so that every drag step is measured from the press, not
            // added to the last step.
            dragStartRepeats = chain[(size_t) slot].repeats;
        }
    }
    else if (slot == count && !e.mods.isRightButtonDown())
    {
        // A left click on the dashed cell after the last slot adds the current pattern.
        addPattern (editor.currentPattern());
    }
}

void ChainEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedSlot < 0)
        return;

    const auto offset = e.getOffsetFromDragStart();
    if (dragMode == ChainDragMode::None)
        dragMode = chainDragModeFor (offset.x, offset.y);

    if (dragMode == ChainDragMode::Repeats)
    {
        const int slot = pressedSlot;
        // Derived from the start repeats and the total offset, so many drag events over the same
        // distance give one result.
        const int repeats = chainDragRepeats (dragStartRepeats, offset.y);
        editChain ([slot, repeats] (std::vector<ChainSlot>& chain) { chainedit::setRepeats (chain, slot, repeats); });
    }
    else if (dragMode == ChainDragMode::Move)
    {
        int target = slotAt (e.getPosition());
        if (target < 0)
            return;
        // Dragging over empty cells clamps the target to the last slot, which moves the slot to
        // the end.
        target = juce::jmin (editor.processor.chainCount.load() - 1, target);
        if (target != pressedSlot && target >= 0)
        {
            const int from = pressedSlot;
            editChain ([from, target] (std::vector<ChainSlot>& chain) { chainedit::move (chain, from, target); });
            // The press follows the moved slot, so further sideways motion moves it again from its
            // new place.
            selectedSlot = pressedSlot = target;
            repaint();
        }
    }
}

void ChainEditor::mouseUp (const juce::MouseEvent& e)
{
    // Only a plain left click selects the slot's pattern, and only while the chain is not playing
    // (a negative playing slot), so the chain's playback is not overridden.
    if (pressedSlot >= 0 && dragMode == ChainDragMode::None && !e.mods.isRightButtonDown() &&
        editor.processor.statusChainSlot.load() < 0)
    {
        const auto chain = editor.processor.getChain();
        if (inside (chain, pressedSlot))
        {
            editor.processor.selectPattern (chain[(size_t) pressedSlot].pattern);
            editor.refreshViews();
        }
    }
    pressedSlot = -1;
    dragMode = ChainDragMode::None;
}

void ChainEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int slot = slotAt (e.getPosition());
    if (slot < 0 || slot >= editor.processor.chainCount.load())
        return;

    editChain ([slot] (std::vector<ChainSlot>& chain) { chainedit::toggleFill (chain, slot); });
    // The chain is read back so the message reports the state that was published.
    const auto chain = editor.processor.getChain();
    const bool on = inside (chain, slot) && chain[(size_t) slot].fill;
    editor.showMessage ("SLOT " + juce::String (slot + 1) + (on ? ": FILL ON ITS LAST BAR" : ": NO FILL"));
}

void ChainEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int slot = slotAt (e.getPosition());
    // Tiny deltas are ignored. Only the direction counts, one repeat per wheel event.
    if (slot < 0 || slot >= editor.processor.chainCount.load() || std::abs (wheel.deltaY) < 0.0001f)
        return;

    selectedSlot = slot;
    const int delta = wheel.deltaY > 0 ? 1 : -1;
    editChain ([slot, delta] (std::vector<ChainSlot>& chain) { chainedit::addRepeats (chain, slot, delta); });
}

//==============================================================================
void ChainEditor::openMenu (int slot)
{
    // Built from a fresh copy, so the header, ticks and enabled items match the chain at the
    // moment of the click.
    const auto chain = editor.processor.getChain();
    if (!inside (chain, slot))
        return;

    const auto& s = chain[(size_t) slot];
    const int size = (int) chain.size();
    juce::PopupMenu menu;
    menu.addSectionHeader ("SLOT " + juce::String (slot + 1) + ":  " + patternSlotName (s.pattern) + "  " + times +
                           juce::String (s.repeats));

    juce::PopupMenu patterns;
    // Four banks of 8 pattern items each. Empty patterns are marked, and the bank holding the
    // slot's pattern is ticked.
    for (int bank = 0; bank < 4; ++bank)
    {
        juce::PopupMenu bankMenu;
        for (int p = bank * 8; p < bank * 8 + 8; ++p)
            bankMenu.addItem (chainedit::patternItemBase + p,
                              patternSlotName (p) +
                                  (patternHasHits (editor.processor.patterns[(size_t) p]) ? "" : "  (empty)"),
                              true, p == s.pattern);
        patterns.addSubMenu ("Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + bank)), bankMenu, true,
                             nullptr, s.pattern / 8 == bank);
    }
    menu.addSubMenu ("Pattern", patterns);

    juce::PopupMenu repeats;
    // Preset repeat counts; each item's id is repeatsItemBase plus the count.
    for (int n : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32})
        repeats.addItem (chainedit::repeatsItemBase + n, times + juce::String (n), true, n == s.repeats);
    menu.addSubMenu ("Repeats", repeats);

    // The Insert item names the pattern that is current now; that pattern is the one it inserts.
    const int insertPattern = editor.currentPattern();
    menu.addItem (chainedit::fillItem, "Fill on its last bar", true, s.fill);
    menu.addSeparator();
    menu.addItem (chainedit::moveLeftItem, "Move left", slot > 0);
    menu.addItem (chainedit::moveRightItem, "Move right", slot < size - 1);
    menu.addItem (chainedit::duplicateItem, "Duplicate", size < maxChainSlots);
    menu.addItem (chainedit::insertItem, "Insert " + patternSlotName (insertPattern) + " before this",
                  size < maxChainSlots);
    menu.addSeparator();
    menu.addItem (chainedit::removeItem, "Remove");

    showPopupMenu (menu, juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                   [safe = juce::Component::SafePointer<ChainEditor> (this), slot, insertPattern] (int result)
                   {
                       // 0 is a dismissed menu. The SafePointer drops results that arrive after
                       // the panel is gone.
                       if (result == 0 || safe == nullptr)
                           return;
                       // The selection changes only for a move or for a duplicate that really
                       // added a slot. editChain runs the edit at once, so the reference capture
                       // writes select before it is read below.
                       int select = safe->selectedSlot;
                       safe->editChain (
                           [&] (std::vector<ChainSlot>& list)
                           {
                               const auto before = list.size();
                               const int moved = chainedit::applyMenuResult (list, slot, result, insertPattern);
                               if (result == chainedit::moveLeftItem || result == chainedit::moveRightItem ||
                                   (result == chainedit::duplicateItem && list.size() != before))
                                   select = moved;
                           });
                       // Clamped after the edit, so a Remove that empties the chain leaves no slot
                       // selected.
                       safe->selectedSlot = juce::jmin (select, safe->editor.processor.chainCount.load() - 1);
                       safe->repaint();
                   });
}

} // namespace bexil
