#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The song chain, edited over the beat grid. */
class ChainEditor : public juce::Component
{
public:
    explicit ChainEditor (BexilEditor& owner);
    void refresh();
    void addPattern (int slot);

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainEditor)
};

} // namespace bexil
