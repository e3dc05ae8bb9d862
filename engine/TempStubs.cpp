// TEMPORARY: stand-ins for the pad engine and the chain until they land on main. Deleted before landing.
#include "engine/BexilProcessor.h"

#include <cmath>

namespace bexil
{

void prepareEngine (PadEngine& engine, float sampleRate, int voiceType)
{
    engine.sampleRate = sampleRate;
    engine.voiceType = voiceType;
    for (auto& v : engine.voices)
        v = PadVoice {};
}

void triggerPad (PadEngine& engine, const PadSettings&, float gain, float, float, float)
{
    // Each hit alternates between voices 0 and 1. If the old voice still sounds, it fades out
    // linearly over 4 ms: at 48000 Hz its rate is 1/192, so it is gone after 192 samples.
    auto& old = engine.voices[engine.currentVoice];
    if (old.analog.active)
        old.releaseRate = 1.0f / (0.004f * engine.sampleRate);
    engine.currentVoice ^= 1;
    auto& v = engine.voices[engine.currentVoice];
    v.analog.active = true;
    v.analog.phase = 0.0f;
    v.analog.env = 1.0f;
    v.analog.gain = gain;
    v.releaseLevel = 1.0f;
    v.releaseRate = 0.0f;
    engine.triggerCount.fetch_add (1);
}

void renderPad (PadEngine& engine, const PadSettings& settings, float* left, float* right, int count, float& peak)
{
    // The output is added onto what left and right already hold. peak tracks only this call's
    // largest absolute output.
    peak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        float s = 0.0f;
        for (auto& v : engine.voices)
        {
            if (! v.analog.active)
                continue;
            float h = std::sin (v.analog.phase) * v.analog.env * v.analog.gain;
            // The phase step grows with voiceType: 0.05 radians per sample for type 0, 0.15 for
            // type 2.
            v.analog.phase += 0.05f * (float) (engine.voiceType + 1);
            // Starting from 1, the envelope falls below 1e-4 after about 18400 samples, which ends
            // the voice.
            v.analog.env *= 0.9995f;
            if (v.analog.env < 1.0e-4f)
                v.analog.active = false;
            if (v.releaseRate > 0.0f)
            {
                v.releaseLevel -= v.releaseRate;
                if (v.releaseLevel <= 0.0f)
                {
                    v.releaseLevel = v.releaseRate = 0.0f;
                    v.analog.active = false;
                }
            }
            s += h * v.releaseLevel;
        }
        // A pad that is not audible still advances and ends its voices; only its output is zeroed.
        const float y = settings.audible ? s * settings.levelGain : 0.0f;
        left[i] += y;
        right[i] += y;
        peak = std::max (peak, std::abs (y));
    }
}

void stopSampleVoice (PadVoice& voice)
{
    voice.playing = false;
    voice.sample.reset();
}

} // namespace bexil
