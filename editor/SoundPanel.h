#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** The selected drum's sound: source, voice and sample controls, the scope. */
class SoundPanel : public juce::Component
{
public:
    explicit SoundPanel (BexilEditor& owner);
    void showDrum (int drum);
    void updateKnobColours();
    void updateSourceMode();

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPanel)
};

} // namespace bexil
