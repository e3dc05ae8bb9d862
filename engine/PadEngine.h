#pragma once

// TEMPORARY stand-in with the pad engine's interface, so the render loop builds before the real engine lands.

#include "engine/SampleData.h"

#include <atomic>
#include <cstdint>

namespace bexil
{

struct PadSettings
{
    int32_t source = 0;
    float tune = 0.0f;
    float decay = 0.5f;
    float tone = 0.5f;
    float snap = 0.5f;
    int32_t model = 0;
    float sweep = 0.5f;
    SampleRef sample;
    float sampleTune = 0.0f;
    float sampleDecay = 1.0f;
    float blend = 0.5f;
    bool reverse = false;
    float levelGain = 1.0f;
    float pan = 0.0f;
    float drive = 0.0f;
    float grit = 0.0f;
    bool audible = true;
};

struct AnalogVoice
{
    bool active = false;
    float phase = 0.0f;
    float env = 0.0f;
    float gain = 0.0f;
};

struct PadVoice
{
    AnalogVoice analog;
    SampleRef sample;
    double position = 0.0;
    bool playing = false;
    float releaseLevel = 0.0f;
    float releaseRate = 0.0f;
};

struct PadEngine
{
    static constexpr int ringSize = 1024;
    std::atomic<float> peakRing[ringSize] {};
    std::atomic<int32_t> ringIndex { 0 };
    std::atomic<int32_t> triggerCount { 0 };
    PadVoice voices[2];
    int32_t currentVoice = 0;
    int32_t voiceType = 0;
    float sampleRate = 48000.0f;
};

void prepareEngine (PadEngine& engine, float sampleRate, int voiceType);
void triggerPad (PadEngine& engine, const PadSettings& settings, float gain, float tuneOffset, float decayOffset,
                 float accent);
void renderPad (PadEngine& engine, const PadSettings& settings, float* left, float* right, int count, float& peak);
void stopSampleVoice (PadVoice& voice);

} // namespace bexil
