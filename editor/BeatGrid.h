#pragma once

#include "engine/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace bexil
{

class BexilEditor;

/** The twelve-row step grid of the current pattern's viewed page: a name, mute and solo button per drum, a click
    toggles a step, a press-and-drag paints along the pressed row, a right-click opens the step menu. */
class BeatGrid : public juce::Component
{
public:
    explicit BeatGrid (BexilEditor& owner);

    static constexpr int headerHeight = 22;
    static constexpr int firstCellX = 168;
    static constexpr int muteX = 116;
    static constexpr int soloX = 138;
    static constexpr int deadStripX = 164;

    int rowHeight() const noexcept;
    float columnWidth() const noexcept;
    /** Drum row under y, -1 above the rows; the bottom margin belongs to the last row. */
    int rowAt (int y) const noexcept;
    /** Column under x, -1 left of the cells; beyond the last column gives the last. */
    int stepAt (int x) const noexcept;
    juce::Rectangle<int> cellRect (int row, int column) const noexcept;
    /** Repaints one step's column, playhead marker included, when the step is on the viewed page. */
    void repaintStep (int step);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The step menu of a step; its results go to applyStepMenuResult. */
    juce::PopupMenu buildStepMenu (int slot, int row, int step) const;
    /** A step menu result for the slot the menu was opened on (0 = dismissed). One undo entry per result. */
    void applyStepMenuResult (int slot, int row, int step, int result);

    int dragRow = -1;
    int paintVelocity = 0;
    int lastColumn = -1;

private:
    BexilEditor& editor;
    // The pattern and page a press-and-drag works on, fixed at the press: a queued switch or a chain advance during
    // the gesture must not move the edit into another pattern.
    int dragSlot = 0;
    int dragPage = 0;
    std::array<std::atomic<float>*, patternRows> muteValues{};
    std::array<std::atomic<float>*, patternRows> soloValues{};

    void toggleParameter (int row, bool solo);
    void paintRow (juce::Graphics&, const PatternSlot&, int row, int length, int stepSize, int playing);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGrid)
};

} // namespace bexil
