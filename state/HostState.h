#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bexil
{

/** The format version written; a state without a "version" attribute is version 1. */
inline constexpr int hostStateVersion = 2;

/** The first child of the parameter tree, in child order, that has an "id" property whose text is exactly id (any
    child type), or an invalid tree when none has. */
juce::ValueTree findParamNode (const juce::ValueTree& tree, const juce::String& id);

/** Brings a version-1 parameter tree to version 2, pad by pad: a Sample value above 51 becomes 55 ("User sample"),
    and on a Layer pad (Source 2) Sample Tune becomes Sample Tune minus Tune, since version 2 plays a pad's sample at
    Tune + Sample Tune. */
void convertVersion1Params (juce::ValueTree& params);

/** Makes a restored parameter tree say what every parameter is to be: where several children carry one id, the first
    stays and the others go (so the value a parameter takes is the one findParamNode sees), and every parameter with
    no child, no "value", or a value that is not a finite number in float range gets a child holding its default. */
void completeParamTree (juce::ValueTree& params, const juce::AudioProcessorValueTreeState& state);

/** A whole number from state text, read like atoi (leading blanks, optional sign, digits up to the first other
    character; none read as 0) but saturating at the int range instead of overflowing. */
int readStateInt (const juce::String& text) noexcept;

} // namespace bexil
