#pragma once

#include <cmath>

namespace bexil
{

/** Passes the signal untouched up to 0.9 and bends it smoothly towards 1.0 above. Not-a-number becomes silence, so
    nothing that went wrong upstream can reach the host. */
inline float softClip (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= 0.9f)
        return x;
    if (std::isnan (x))
        return 0.0f;
    const float bent = 0.9f + 0.1f * std::tanh ((magnitude - 0.9f) / 0.1f);
    return x < 0.0f ? -bent : bent;
}

/** Level of the pad mix before the master gain stages, so twelve loud pads keep headroom. */
inline constexpr float mixHeadroom = 0.36f;

/** The Glue compressor's fixed quantities for one amount (0..1) and sample rate. */
struct GlueSettings
{
    bool active = false;  // amounts at or below 0.001 leave the signal and the compressor's state alone
    float threshold = -6.0f; // dB
    float slope = 0.0f;      // 1 - 1/ratio: the fraction of the overshoot taken away
    float makeUp = 1.0f;
    float attack = 0.0f;  // one-pole coefficients
    float release = 0.0f;
    // Above the threshold the gain is kneeGain * (env + 1e-9)^-slope: the same curve as converting the level to dB,
    // reducing the overshoot and converting back, without the two conversions per sample.
    float kneeEnvelope = 0.0f; // the envelope at which the level reaches the threshold
    float kneeGain = 1.0f;

    static GlueSettings make (float amount, float sampleRate) noexcept
    {
        GlueSettings g;
        g.active = amount > 0.001f;
        g.threshold = -6.0f - 18.0f * amount;
        const float ratio = 1.0f + 5.0f * amount;
        g.slope = 1.0f - 1.0f / ratio;
        g.makeUp = std::pow (10.0f, g.slope * -g.threshold * 0.45f * amount / 20.0f);
        g.attack = std::exp (-1.0f / (0.005f * sampleRate));
        g.release = std::exp (-1.0f / (0.12f * sampleRate));
        g.kneeEnvelope = std::pow (10.0f, g.threshold / 20.0f) - 1.0e-9f;
        g.kneeGain = g.makeUp * std::pow (10.0f, g.slope * g.threshold / 20.0f);
        return g;
    }

    /** The gain the smoother moves towards for an envelope value. */
    float targetGain (float envelope) const noexcept
    {
        if (envelope <= kneeEnvelope)
            return makeUp;
        return kneeGain * std::pow (envelope + 1.0e-9f, -slope);
    }
};

} // namespace bexil
