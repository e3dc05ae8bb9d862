#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The twelve-row step grid of the current pattern's viewed page. */
class BeatGrid : public juce::Component
{
public:
    explicit BeatGrid (BexilEditor& owner);

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGrid)
};

} // namespace bexil
