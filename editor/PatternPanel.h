#pragma once

#include "editor/Controls.h"
#include "editor/ToggleAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bexil
{

class BexilEditor;

/** The pattern section: bank and pattern buttons, copy, paste, clear, undo, length, step size, swing, the global feel
    knobs, the chain switch and the two handles that drag the pattern or the chain out as MIDI clips. */
class PatternPanel : public juce::Component
{
public:
    explicit PatternPanel (BexilEditor& owner);
    ~PatternPanel() override;

    void refresh();
    /** One press of "-" (delta < 0) or "+": single steps up to 16, then whole pages; one undo entry per press. */
    void changeLength (int delta);
    void updateKnobColours();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One of the eight buttons of the viewed bank. */
    class PatButton : public juce::Component
    {
    public:
        PatButton (PatternPanel& owner, int index);
        int slot() const noexcept;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override { repaint(); }
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void paint (juce::Graphics&) override;
        /** Repaints when being current, the queued blink or having hits changed since the last paint. */
        void repaintIfChanged();

        const int index;

    private:
        PatternPanel& panel;
        int paintedState = -1;

        int state() const noexcept;
    };

    /** Drags the current pattern or the chain out of the editor as a MIDI file, as drum notes or as a clip of
        pattern-select notes. */
    class DragHandle : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        DragHandle (PatternPanel& owner, bool clipMode);

        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const bool clipMode;
        bool dragging = false;
        bool chainMode = false;

        /** Where clips are written; a private per-user folder unless a test puts its own. */
        std::function<juce::File()> folder;
        /** Hands the file URIs to the system's drag and drop; a test may watch instead. Returns whether a drag
            started; the completion callback ends the gesture. */
        std::function<bool (const juce::StringArray&, std::function<void()>)> startDrag;

    private:
        PatternPanel& panel;
    };

    /** The pattern buttons' menu for a slot, and its result (0 = dismissed), for the slot it was opened on. */
    juce::PopupMenu buildPatternMenu (int slot) const;
    void applyPatternMenuResult (int slot, int result);

    BexilEditor& editor;
    int viewedBank = 0;
    int lastShownBank = -1;
    juce::OwnedArray<Pill> bankPills;
    juce::OwnedArray<PatButton> patternButtons;
    Pill copyPill{"COPY"}, pastePill{"PASTE"}, clearPill{"CLEAR"}, undoPill{"UNDO"};
    Pill shorterPill{"-"}, longerPill{"+"};
    juce::ComboBox stepSizeBox;
    Knob swingKnob, accentKnob, flamKnob, humanKnob;
    DragHandle beatHandle{*this, false}, clipHandle{*this, true};
    Pill chainPill{"CHAIN"}, editPill{"EDIT"};
    std::unique_ptr<ToggleAttachment> chainAttachment;
    juce::Rectangle<int> lengthRow;
    int shownPattern = -1;
    int shownLength = -1;

private:
    int swingSlot = -1; // the pattern a running SWING drag edits

    void copyCurrent();
    void pasteCurrent();
    void clearCurrent();
    void undoLast();
    void chainClicked();
    void stepSizeChanged();
    void swingChanged();
    void updateHandles (bool chainMode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternPanel)
};

} // namespace bexil
