#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace bexil
{

// Mono audio of one factory or user sample. Immutable once it has been shared with the audio
// thread: replacing a sample always installs a new object, so readers never need a lock.
struct SampleData
{
    std::vector<float> samples;
    double sampleRate = 44100.0;
    juce::String name;
    juce::String path;
    // Every frame is a finite number: players may then take shortcuts that give the same result only for finite
    // data. Whoever fills the frames sets it (markFinite); false only costs speed.
    bool allFinite = false;

    void markFinite() noexcept
    {
        uint32_t any = 0;
        for (float v : samples)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            any |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
        allFinite = any == 0;
    }
};

using SampleRef = std::shared_ptr<const SampleData>;

} // namespace bexil
