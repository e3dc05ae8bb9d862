#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil
{

class BexilEditor;

/** A sheet over the whole canvas listing the keyboard shortcuts; any press closes it. */
class KeyMap : public juce::Component
{
public:
    explicit KeyMap (BexilEditor& owner);

    /** The line under the title: how to close the sheet, or, inside a host, that the host keeps its keys. */
    juce::String noteText() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    BexilEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyMap)
};

} // namespace bexil
