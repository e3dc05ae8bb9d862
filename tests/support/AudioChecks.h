#pragma once

// Checks on rendered audio that the unit tests and the host tests share.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace bexil::test
{

/** True when no sample of any channel is a NaN or an infinity. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

} // namespace bexil::test
