#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The selected drum's steps on the selected lane. */
class StepRow : public juce::Component
{
public:
    explicit StepRow (BexilEditor& owner);
    void refresh();

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepRow)
};

} // namespace bexil
