#pragma once

#include "engine/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace bexil
{

class BexilEditor;

/** The twelve pads: a left click plays a pad and selects its drum, a right click opens its menu, a dropped audio file
    becomes its sample. Each pad flashes when its voice is triggered from anywhere. */
class PadRow : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit PadRow (BexilEditor& owner);

    /** The pad whose hit zone holds x (each zone reaches 4 px into the gaps), or -1. */
    int padAt (int x) const;
    juce::Rectangle<float> padRect (int pad) const;
    /** Starts a flash for every pad whose trigger counter moved; repaints only while something flashes. */
    void pollTriggers();
    /** 1 at a trigger, falling linearly to 0 over the flash time. */
    float flashLevel (int pad, juce::uint32 now) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The pad menu's items. */
    enum MenuItem
    {
        menuLoadSample = 1,
        menuClearSample,
        menuClearRow
    };
    juce::PopupMenu padMenu (int pad) const;
    /** The output bus number a pad's label shows (2..13), 0 when it shows none. */
    int labelBus (int pad) const;
    void padMenuChosen (int pad, int item);

    static constexpr juce::uint32 flashMs = 140;

    int pressedPad = -1;
    int dropHoverPad = -1;

private:
    void paintMachinePad (juce::Graphics&, int pad, juce::Rectangle<float> r, float flash, int bus) const;
    void paintFlatPad (juce::Graphics&, int pad, juce::Rectangle<float> r, float flash, int bus) const;
    BexilEditor& editor;
    std::array<int, numPads> lastTriggerCount {};
    std::array<juce::uint32, numPads> flashUntil {};
    std::array<bool, numPads> requestedLit {}; // whether the pad's last repaint was asked for while it flashed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadRow)
};

} // namespace bexil
