/*
 * Keeps a combo box and a choice parameter in step by item id, where id = choice + 1. Parameter
 * changes select the matching item without notifying listeners, and a user's pick is sent back as
 * one complete gesture.
 */
#include "editor/ChoiceAttachment.h"

namespace bexil
{

// The parameter-side callback uses dontSendNotification, so a parameter update never echoes back
// through comboBoxChanged.
ChoiceAttachment::ChoiceAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& b)
    : box (b),
      attachment (parameter,
                  [this] (float choice) { box.setSelectedId (juce::roundToInt (choice) + 1, juce::dontSendNotification); })
{
    box.addListener (this);
    // Shows the parameter's current choice at once, before any change arrives.
    attachment.sendInitialUpdate();
}

std::unique_ptr<ChoiceAttachment> ChoiceAttachment::create (juce::AudioProcessorValueTreeState& state,
                                                            const juce::String& parameterId, juce::ComboBox& box)
{
    if (auto* parameter = state.getParameter (parameterId))
        return std::make_unique<ChoiceAttachment> (*parameter, box);
    return nullptr;
}

ChoiceAttachment::~ChoiceAttachment() { box.removeListener (this); }

void ChoiceAttachment::comboBoxChanged (juce::ComboBox*)
{
    // Id 0 is "nothing selected" (a cleared box): no choice to send.
    if (const int id = box.getSelectedId(); id > 0)
        attachment.setValueAsCompleteGesture ((float) (id - 1));
}

} // namespace bexil
