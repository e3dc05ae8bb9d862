#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bexil
{

/** Binds a combo box to a choice parameter by item id: choice k is the item whose id is k + 1, both ways, wherever
    that item sits in the list. JUCE's combo-box attachment maps by position, which picks the wrong choice as soon as
    the list is reordered or split by headings. A choice with no item leaves the box showing nothing. */
class ChoiceAttachment : private juce::ComboBox::Listener
{
public:
    ChoiceAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& box);
    /** Leaves the box unbound when the ID is unknown. */
    static std::unique_ptr<ChoiceAttachment> create (juce::AudioProcessorValueTreeState& state,
                                                     const juce::String& parameterId, juce::ComboBox& box);
    ~ChoiceAttachment() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ChoiceAttachment)
};

} // namespace bexil
