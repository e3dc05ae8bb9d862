#include "editor/NameBox.h"

#include "editor/Drawing.h"
#include "editor/Look.h"
#include "platform/Fonts.h"

namespace bexil
{

NameBox::NameBox()
{
    textEditor.setFont (uiFont (16.0f));
    savePill.style = PillStyle::Plain;
    cancelPill.style = PillStyle::Plain;
    // A toggled-on plain pill is drawn filled in the accent colour: SAVE is the default action.
    savePill.setToggleState (true, juce::dontSendNotification);

    for (auto* child : { (juce::Component*) &textEditor, (juce::Component*) &savePill, (juce::Component*) &cancelPill })
        addAndMakeVisible (child);

    textEditor.onReturnKey = [this] { save(); };
    textEditor.onEscapeKey = [this] { cancel(); };
    savePill.onClick = [this] { save(); };
    cancelPill.onClick = [this] { cancel(); };
    setVisible (false);
}

void NameBox::show (const juce::String& newTitle, const juce::String& text,
                    std::function<void (const juce::String&)> completion)
{
    title = newTitle;
    onSave = std::move (completion);
    // A kit's name from a file may hold line breaks, which a one-line field can't show.
    textEditor.setText (shownName (text), juce::dontSendNotification);
    setVisible (true);
    // Focus can only go to a component on screen (an editor not yet opened by its host is not).
    if (textEditor.isShowing())
        textEditor.grabKeyboardFocus();
    textEditor.selectAll();
    repaint();
}

void NameBox::save()
{
    const auto name = textEditor.getText().trim();
    // Take the callback out before closing: it may open the box again with a new one.
    auto completion = std::move (onSave);
    onSave = nullptr;
    setVisible (false);
    if (name.isNotEmpty() && completion)
        completion (name);
}

void NameBox::cancel()
{
    onSave = nullptr;
    setVisible (false);
}

void NameBox::resized()
{
    dialogArea = { (getWidth() - 380) / 2, (getHeight() - 144) / 2, 380, 144 };
    const int x = dialogArea.getX();
    const int y = dialogArea.getY();
    textEditor.setBounds (x + 18, y + 44, 344, 32);
    savePill.setBounds (x + 262, y + 90, 100, 30);
    cancelPill.setBounds (x + 154, y + 90, 100, 30);
}

void NameBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 140));
    drawPanel (g, dialogArea);
    g.setColour (ThemePalette::text);
    g.setFont (uiFont (14.0f, true));
    g.drawText (title, dialogArea.getX() + 18, dialogArea.getY() + 18, 344, 22, juce::Justification::centredLeft,
                true);
}

bool NameBox::keyPressed (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::tabKey);
}

void NameBox::mouseDown (const juce::MouseEvent& e)
{
    if (! dialogArea.contains (e.getPosition()))
        cancel();
}

} // namespace bexil
