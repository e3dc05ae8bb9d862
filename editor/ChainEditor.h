#pragma once

#include "editor/Controls.h"
#include "editor/ToggleAttachment.h"
#include "engine/Chain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace bexil
{

class BexilEditor;

/** Changes a copy of the chain in place; ChainEditor::editChain publishes the result. */
using ChainEdit = std::function<void (std::vector<ChainSlot>&)>;

// The chain edits as plain functions on a list, so they can be checked without an editor. Each leaves the list as
// it was when its slot index is outside it.
namespace chainedit
{
void setRepeats (std::vector<ChainSlot>& chain, int slot, int repeats);
/** Adds delta to the repeats, kept within 1..32. */
void addRepeats (std::vector<ChainSlot>& chain, int slot, int delta);
void toggleFill (std::vector<ChainSlot>& chain, int slot);
/** Takes the slot out and puts it back at index `to`; nothing unless both indexes are inside the list. */
void move (std::vector<ChainSlot>& chain, int from, int to);
/** Appends a slot of one repeat without fill, unless the chain already holds 32 slots. */
void append (std::vector<ChainSlot>& chain, int pattern);

/** The slot menu's choices. */
enum MenuItem
{
    fillItem = 1,
    moveLeftItem = 2,
    moveRightItem = 3,
    duplicateItem = 4,
    insertItem = 5,
    removeItem = 6,
    patternItemBase = 100,
    repeatsItemBase = 200
};

/** Applies a slot menu choice; insertPattern is the pattern the Insert item named. Returns the slot to select
    (before editChain limits it to the list), or `slot` when nothing moved it. */
int applyMenuResult (std::vector<ChainSlot>& chain, int slot, int result, int insertPattern);
} // namespace chainedit

/** How a press on a slot turns into a drag. */
enum class ChainDragMode
{
    None = 0,
    Repeats = 1,
    Move = 2
};

/** The mode a drag of (dx, dy) pixels from its press enters; None while it is still inside the dead zone. */
ChainDragMode chainDragModeFor (int dx, int dy);
/** The repeats a vertical drag gives: one more for each 10 px up, within 1..32. */
int chainDragRepeats (int startRepeats, int dy);

/** "EMPTY", or the slot count, the bars and the playing time, e.g. "1 SLOT  2 BARS  0:04". barsOfPattern gives one
    pass of a pattern in 4-beat bars. */
juce::String chainSummary (const std::vector<ChainSlot>& chain, const std::function<double (int)>& barsOfPattern,
                           double bpm);

/** The song chain, edited over the beat grid: up to 32 slot cells in two rows, with pills for chain playback,
    looping, adding, clearing and closing. */
class ChainEditor : public juce::Component
{
public:
    explicit ChainEditor (BexilEditor& owner);
    ~ChainEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refresh();
    void addPattern (int slot);
    void editChain (const ChainEdit& edit);

    int slotAt (juce::Point<int> point) const;
    juce::Rectangle<int> slotRect (int slot) const;

    int selectedSlot = -1;
    Pill chainOnPill{"CHAIN ON"}, loopPill{"LOOP"}, addPill{"ADD"}, clearPill{"CLEAR"}, closePill{"CLOSE"};

private:
    /** What the overlay draws from the processor, apart from the chain switch (whose own change repaints it at
        once). paint draws from this and keeps what it drew, so refresh repaints when any of it changed since,
        however it changed (an edit here, a pattern edited in the panel, a state the host restored, the playing
        slot, the tempo). */
    struct View
    {
        std::vector<ChainSlot> chain;
        juce::uint32 patternsWithHits = 0; // bit p: pattern p has a hit (a cell without one says EMPTY)
        int playingSlot = -2;
        int playingRepeat = -1;
        int currentPattern = -1;
        juce::String summary;

        bool hasHits (int pattern) const { return ((patternsWithHits >> pattern) & 1u) != 0; }
        bool operator== (const View&) const = default;
    };

    void openMenu (int slot);
    void close();
    bool chainIsOn() const;
    double barsOfPattern (int pattern) const;
    View currentView() const;

    BexilEditor& editor;
    std::unique_ptr<ToggleAttachment> chainAttachment, loopAttachment;
    int pressedSlot = -1;
    int dragStartRepeats = 1;
    ChainDragMode dragMode = ChainDragMode::None;
    View shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainEditor)
};

} // namespace bexil
