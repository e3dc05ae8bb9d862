#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The pattern section: bank and pattern buttons, copy, paste, clear, undo, length, step size, swing, the global feel knobs and the chain switch. */
class PatternPanel : public juce::Component
{
public:
    explicit PatternPanel (BexilEditor& owner);
    void refresh();
    void updateKnobColours();

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternPanel)
};

} // namespace bexil
