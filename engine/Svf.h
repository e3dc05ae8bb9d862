#pragma once

#include <algorithm>
#include <cmath>

namespace bexil
{

// Topology-preserving state-variable filter: stable under fast coefficient changes and cheap enough to run
// several per voice per sample. Coefficients and integrator states are kept together as plain data.
struct SvfState
{
    float g = 0.0f;
    float k = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// Sets the coefficients for a cutoff and resonance; the integrator states are left as they are so a running
// filter can be retuned without a click.
inline void setupSvf (SvfState& f, float cutoff, float q, float sampleRate)
{
    // Written so that a NaN cutoff also lands on the lower limit instead of poisoning the filter.
    if (!(cutoff >= 10.0f))
        cutoff = 10.0f;
    else
        cutoff = std::min (cutoff, 0.49f * sampleRate);

    f.g = std::tan (3.14159265358979f * cutoff / sampleRate);
    f.k = 1.0f / std::max (q, 0.05f);
    f.a1 = 1.0f / (1.0f + f.g * (f.g + f.k));
    f.a2 = f.g * f.a1;
    f.a3 = f.g * f.a2;
}

struct SvfOutputs
{
    float low;
    float band;
};

// One sample through the filter; returns the low-pass and band-pass outputs (high-pass = x - k band - low).
inline SvfOutputs svfStep (SvfState& f, float x)
{
    const float e = x - f.ic2;
    const float band = f.a1 * f.ic1 + f.a2 * e;
    const float low = f.ic2 + f.a2 * f.ic1 + f.a3 * e;
    f.ic1 = 2.0f * band - f.ic1;
    f.ic2 = 2.0f * low - f.ic2;
    return {low, band};
}

inline float svfLowPass (SvfState& f, float x)
{
    return svfStep (f, x).low;
}

inline float svfBandPass (SvfState& f, float x)
{
    return svfStep (f, x).band;
}

inline float svfHighPass (SvfState& f, float x)
{
    const auto o = svfStep (f, x);
    return x - f.k * o.band - o.low;
}

} // namespace bexil
