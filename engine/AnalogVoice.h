#pragma once

#include "engine/Svf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bexil
{

inline constexpr int numVoiceTypes = 12;
inline constexpr int numKickModels = 3;       // Boom, Punch, Sub
inline constexpr int numPercussionModels = 4; // Clave, Conga, Shaker, Tambourine

// The inputs of one hit.
struct VoiceParams
{
    float tune = 0.0f;  // semitones, unclamped
    float decay = 0.5f; // 0..1
    float tone = 0.5f;  // 0..1
    float snap = 0.5f;  // 0..1
    int32_t model = 0;  // kick or percussion model, ignored by the other types
    float sweep = 0.5f; // pitch-envelope depth control 0..1
    float accent = 0.0f;
};

// Band-limited square: phase stays in [0, 1).
struct SquareOsc
{
    double phase = 0.0;
    double increment = 0.0;
    // For the hats, cymbal and cowbell: samples in which this square stays plain (+1 or -1, no edge correction)
    // after the voice's quietSquares ones.
    double quietCalls = 0.0;
};

// Exponential envelope: the level is read for the output, then multiplied by coef.
struct Envelope
{
    float level = 0.0f;
    float coef = 0.0f;
};

// One synthesised hit. Plain data so the pad engine and the render loop can inspect and switch it off directly.
struct AnalogVoice
{
    int32_t type = 0;
    int32_t model = 0;
    float sampleRate = 48000.0f;
    float gain = 0.0f;
    float elapsed = 0.0f; // seconds since the start of the hit
    bool active = false;
    uint32_t noise = 1;
    SvfState filters[3];
    Envelope amp;
    Envelope env2;
    Envelope pitch;
    Envelope noiseEnv;
    Envelope click;
    Envelope tail;
    SquareOsc squares[6];
    // The squares' sum stays quietSum (no square within an increment of an edge) for this many more samples.
    int32_t quietSquares = 0;
    float quietSum = 0.0f;
    double phase1 = 0.0;
    double phase2 = 0.0;
    float f0 = 0.0f;
    float depth = 0.0f;
    float drive = 0.0f;
    float noiseAmount = 0.0f;
    int32_t burstCount = 0;
    int32_t burstIndex = 0;
    float burstSpacing = 0.0f;
    float nextBurst = 0.0f;
    float burstLevel = 0.0f;
    float burstCoef = 0.0f;
    float ramp = 0.0f;
    float attack = 0.0f;
    float gainComp = 1.0f;
    int32_t hold = 0;

    // Values fixed for the whole hit, computed once at the start instead of in every sample.
    float invRate = 0.0f;      // 1 / fs
    float driveNorm = 1.0f;    // tanh of the saturation drive
    float rampStep = 0.0f;     // hand-clap tail ramp per sample

    // False while rendering a sample that no one will hear: the voice's state moves on as always, but the output
    // of this sample may be left out (0).
    bool wanted = true;
};

// 32-bit xorshift step (13, 17, 5); a zero state stays zero, so every owner keeps its state non-zero.
inline uint32_t xorshift32 (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// PolyBLEP correction of a unit step at t (0 <= t < 1) for a phase increment dt.
inline float polyBlep (double t, double dt)
{
    if (t < dt)
    {
        const double u = t / dt;
        return static_cast<float> (2.0 * u - u * u - 1.0);
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return static_cast<float> (u * u + 2.0 * u + 1.0);
    }
    return 0.0f;
}

// One sample of a band-limited square (+1 in the first half of the period), then the phase advances. Inline: the
// metallic voices run six of these per sample.
inline float blepSquare (SquareOsc& osc)
{
    const double t = osc.phase;
    const double dt = osc.increment;
    double half = t + 0.5;
    if (half >= 1.0)
        half -= 1.0;

    const float naive = t < 0.5 ? 1.0f : -1.0f;
    // Away from both edges neither correction applies, and the square is the naive one; that is most samples.
    const bool nearEdge = !(std::min (t, half) >= dt && std::max (t, half) <= 1.0 - dt);
    const float y = nearEdge ? naive + polyBlep (t, dt) - polyBlep (half, dt) : naive;

    // Whole cycles are removed, not just one: at extreme tunings the increment can reach or pass 1, and a
    // phase left above 1 would drive the correction terms far out of range. Below 2 the whole part is exactly 1.
    osc.phase = t + dt;
    if (osc.phase >= 1.0)
        osc.phase = osc.phase < 2.0 ? osc.phase - 1.0 : osc.phase - std::floor (osc.phase);
    return y;
}

// Sets up a hit of voice type 0..11 (Kick .. Percussion); gain is the hit's linear gain.
void startAnalogVoice (AnalogVoice& voice, int type, const VoiceParams& params, float gain, float sampleRate,
                       uint32_t seed);

// One output sample; 0 when the voice is not active. The voice switches itself off when its hit has died away.
float tickAnalogVoice (AnalogVoice& voice);

// Renders up to count samples of an active voice into out and returns how many it wrote: it stops after the sample
// in which the voice switched itself off. The same samples as that many tickAnalogVoice calls.
// Where needed is given, a sample whose flag is false is not heard: its value may be 0, the voice's state moves on
// the same.
int renderAnalogVoice (AnalogVoice& voice, float* out, int count, const bool* needed = nullptr);

// A hat, a cowbell and a cymbal cost less rendered together (renderMetalTogether) than one after the other. Which
// of them an active voice is; none where it is none of them or this processor cannot render them together.
enum class MetalPartner
{
    none,
    hat,
    cowbell,
    cymbal
};
MetalPartner metalPartner (const AnalogVoice& voice);

// count samples of a hat, a cowbell and, where given, a cymbal: the same samples as renderAnalogVoice on each; past
// the end of a hit, its out is left as it was. Voices that are not what their names say are rendered one after the
// other.
void renderMetalTogether (AnalogVoice& hat, float* hatOut, AnalogVoice& bell, float* bellOut, AnalogVoice* cymbal,
                          float* cymbalOut, int count);

} // namespace bexil
