#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bexil::bench
{

/** A host transport at 120 BPM in 4/4 that the benchmark moves by hand. */
class Transport : public juce::AudioPlayHead
{
public:
    bool playing = true;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

} // namespace bexil::bench
