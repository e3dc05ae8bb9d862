#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bexil::test
{

/** A mouse event on a component at a position, pressed at another, with modifier keys (buttons, Shift) and a click
    count, carried by the main mouse source: what JUCE hands a component's mouse handlers. */
inline juce::MouseEvent mouseWith (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = {},
                                   juce::Point<int> pressedAt = { -1, -1 }, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = pressedAt.x < 0 ? position : pressedAt;
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position.toFloat(),
             mods,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             now,
             down.toFloat(),
             now,
             clicks,
             down != position };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

} // namespace bexil::test
