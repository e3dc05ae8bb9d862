#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The twelve pads: hits, flashes and output labels. */
class PadRow : public juce::Component
{
public:
    explicit PadRow (BexilEditor& owner);
    void pollTriggers();

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadRow)
};

} // namespace bexil
