#include "engine/BexilProcessor.h"

namespace bexil
{

// Stand-in until the render loop lands: silence out.
void BexilProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); }

void BexilProcessor::pushUiTrigger (int, int) {}

} // namespace bexil
