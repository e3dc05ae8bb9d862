#pragma once

#include "editor/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The selected drum's steps on one page as sixteen large keys, with seven lanes that choose what a click edits
    (TRIG, ACCENT, FLAM / ROLL, CHANCE, FILL, TUNE, DECAY) and pills for the pages of longer patterns. */
class StepRow : public juce::Component
{
public:
    explicit StepRow (BexilEditor& owner);

    void refresh();
    /** The playhead went from one step to another: the page pills follow and only the two keys repaint. */
    void playheadMoved (int from, int to);
    /** Blinking page pills repaint when their half period turns. */
    void updateBlink();

    /** Key 0..15 under a point (each key's hit area reaches 3 px into the gaps), else -1. */
    int keyAt (juce::Point<int> position) const noexcept;
    juce::Rectangle<int> keyRect (int key) const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<Pill> lanePills;
    juce::OwnedArray<Pill> pagePills;
    juce::Rectangle<int> keyArea;
    int pressedKey = -1;
    int dragStartY = 0;
    int dragBaseValue = 0;
    int paintVelocity = -1;

private:
    BexilEditor& editor;
    // What the running gesture edits, fixed at the press so that a pattern switch, a drum or lane change or a page
    // reset during the gesture cannot move its writes elsewhere.
    int gestureSlot = 0;
    int gestureDrum = 0;
    int gestureLane = 0;
    int gesturePage = 0;

    void updatePagePills();
    float keyWidth() const noexcept;
    void paintKey (juce::Graphics&, int key, int slot, int drum, int lane, int page, int playing);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepRow)
};

} // namespace bexil
