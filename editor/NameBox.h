#pragma once

#include "editor/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bexil
{

/** A small modal dialog over the whole canvas that asks for a name (saving a kit or a beat). SAVE passes the trimmed
    name to the callback; a blank name, CANCEL, Escape or a press outside the dialog close it without calling back. */
class NameBox : public juce::Component
{
public:
    NameBox();

    /** Opens the box with a title, a starting text (selected, so typing replaces it) and what to do with the name. */
    void show (const juce::String& newTitle, const juce::String& text,
               std::function<void (const juce::String&)> completion);
    void save();
    void cancel();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    /** Tab (with any modifier) does nothing: the box has one field, and letting the key through would move the
        keyboard out of the box (to the standalone window's Options button), losing what is typed next. */
    bool keyPressed (const juce::KeyPress& key) override;

    juce::String title;
    juce::TextEditor textEditor;
    Pill savePill { "SAVE" };
    Pill cancelPill { "CANCEL" };
    std::function<void (const juce::String&)> onSave;
    juce::Rectangle<int> dialogArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameBox)
};

} // namespace bexil
