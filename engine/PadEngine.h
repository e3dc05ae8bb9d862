#pragma once

// Stand-in until the pad engine lands: enough for the processor to build and stay silent.

#include "engine/SampleData.h"

#include <array>
#include <atomic>

namespace bexil
{

struct PadSettings
{
    int source = 0;
    SampleRef sample;
};

struct PadEngine
{
    std::array<float, 1024> peakRing {};
    std::atomic<int32_t> ringIndex { 0 };
    std::atomic<int32_t> triggerCount { 0 };
    int voiceType = 0;
    float sampleRate = 48000.0f;
};

inline void prepareEngine (PadEngine& engine, float sampleRate, int voiceType)
{
    engine.sampleRate = sampleRate;
    engine.voiceType = voiceType;
}

} // namespace bexil
