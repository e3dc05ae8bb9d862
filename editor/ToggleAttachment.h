#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace bexil
{

/** Binds a toggle button to an on/off parameter.

    JUCE's button attachment moves the button with a synchronous click notification, so a change from the host
    (automation, a state restore) runs the button's click handler as if the user had clicked it. Here a parameter
    change only moves the toggle; a real click sets the parameter as one gesture and then calls onClick. The
    attachment owns the button's onClick: set this onClick instead. */
class ToggleAttachment
{
public:
    ToggleAttachment (juce::RangedAudioParameter& parameter, juce::Button& button);
    ToggleAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button);
    ~ToggleAttachment();

    /** Called after a click has set the parameter; never for a change that came from elsewhere. */
    std::function<void()> onClick;
    /** Called on the message thread after every change of the parameter, whoever made it, once the toggle shows it:
        for owners that draw the parameter's state beside the button. */
    std::function<void()> onParameterChange;

private:
    juce::Button& button;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ToggleAttachment)
};

} // namespace bexil
