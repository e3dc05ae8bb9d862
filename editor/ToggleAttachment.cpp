/*
 * Keeps a button's toggle and a parameter in step both ways. Parameter changes only move the
 * toggle, without a notification. The button's onClick, owned here, writes the parameter as one
 * complete gesture.
 */
#include "editor/ToggleAttachment.h"

namespace bexil
{

ToggleAttachment::ToggleAttachment (juce::RangedAudioParameter& parameter, juce::Button& b)
    : button (b), attachment (parameter,
                              [this] (float value)
                              {
                                  // Values above 0.5 count as on.
                                  button.setToggleState (value > 0.5f, juce::dontSendNotification);
                                  if (onParameterChange)
                                      onParameterChange();
                              })
{
    // Clicking flips the toggle before onClick runs, so the handler below reads the new state.
    button.setClickingTogglesState (true);
    button.onClick = [this]
    {
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
        if (onClick)
            onClick();
    };
    // Shows the parameter's current value on the button at once.
    attachment.sendInitialUpdate();
}

ToggleAttachment::ToggleAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                    juce::Button& b)
    : ToggleAttachment (*state.getParameter (parameterId), b)
{
}

ToggleAttachment::~ToggleAttachment()
{
    // The button no longer calls into this object once it is gone.
    button.onClick = nullptr;
}

} // namespace bexil
