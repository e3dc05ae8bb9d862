#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** Transport pills, master knobs and meters. */
class MasterPanel : public juce::Component
{
public:
    explicit MasterPanel (BexilEditor& owner);
    void refresh();
    void updateKnobColours();

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};

} // namespace bexil
