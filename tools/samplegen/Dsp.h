#pragma once

// Building blocks of the factory drum sounds. Everything here is plain double arithmetic with our own random
// generator, so the generator writes the same bytes on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace samplegen
{

inline constexpr double sampleRate = 44100.0;
inline constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<double>;

inline Signal silence (double seconds)
{
    return Signal (static_cast<size_t> (std::lround (seconds * sampleRate)), 0.0);
}

inline double timeOf (size_t index)
{
    return static_cast<double> (index) / sampleRate;
}

// 32-bit xorshift; the seed picks a different but repeatable noise for every sound.
class Random
{
public:
    explicit Random (uint32_t seed) : state (seed != 0 ? seed : 0x6d2b79f5u) {}

    uint32_t nextInt()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Uniform in [-1, 1).
    double bipolar() { return static_cast<double> (nextInt()) / 2147483648.0 - 1.0; }

    // Uniform in [0, 1).
    double unipolar() { return static_cast<double> (nextInt()) / 4294967296.0; }

private:
    uint32_t state;
};

// Topology-preserving state-variable filter: stable under fast cutoff changes, which the sweeping sounds need.
class Svf
{
public:
    struct Out
    {
        double low, band, high;
    };

    void set (double cutoff, double q)
    {
        cutoff = std::clamp (cutoff, 10.0, 0.45 * sampleRate);
        const double g = std::tan (pi * cutoff / sampleRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Out process (double x)
    {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return {v2, v1, x - k * v1 - v2};
    }

private:
    double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;
};

enum class FilterMode
{
    lowPass,
    bandPass,
    highPass
};

inline void filter (Signal& s, FilterMode mode, double cutoff, double q = 0.7071)
{
    Svf f;
    f.set (cutoff, q);
    for (auto& x : s)
    {
        const auto o = f.process (x);
        x = mode == FilterMode::lowPass ? o.low : mode == FilterMode::bandPass ? o.band : o.high;
    }
}

// Two cascaded sections for a steeper slope where a single one leaves too much of the stop band.
inline void filter4 (Signal& s, FilterMode mode, double cutoff, double q = 0.7071)
{
    filter (s, mode, cutoff, q);
    filter (s, mode, cutoff, q);
}

// Low pass whose cutoff falls from `from` to `to` with time constant `tau`: cymbals and hats lose their top first.
inline void sweepingLowPass (Signal& s, double from, double to, double tau, double q = 0.7071)
{
    Svf f;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if ((i & 15) == 0)
            f.set (to + (from - to) * std::exp (-timeOf (i) / tau), q);
        s[i] = f.process (s[i]).low;
    }
}

inline double decay (double t, double tau)
{
    return std::exp (-t / tau);
}

// Linear rise over `attack` seconds, so no sound starts with a step.
inline double rise (double t, double attack)
{
    return attack <= 0.0 ? 1.0 : std::min (1.0, t / attack);
}

inline Signal whiteNoise (double seconds, Random& rng)
{
    auto s = silence (seconds);
    for (auto& x : s)
        x = rng.bipolar();
    return s;
}

// Sine whose frequency glides exponentially from `start` to `end`: the pitch drop of a struck membrane.
struct PitchedBody
{
    double endHz = 60.0;
    double startHz = 150.0;
    double sweepTau = 0.03;
    double ampTau = 0.2;
    double hold = 0.0;      // seconds of full level before the decay starts
    double attack = 0.0005; // seconds
    double phase = 0.0;     // starting phase in cycles
};

inline void addBody (Signal& s, const PitchedBody& b, double gain, double offset = 0.0)
{
    double phase = b.phase;
    const auto first = static_cast<size_t> (std::lround (offset * sampleRate));
    for (size_t i = first; i < s.size(); ++i)
    {
        const double t = timeOf (i - first);
        const double f = b.endHz + (b.startHz - b.endHz) * decay (t, b.sweepTau);
        const double amp = rise (t, b.attack) * (t < b.hold ? 1.0 : decay (t - b.hold, b.ampTau));
        s[i] += gain * amp * std::sin (2.0 * pi * phase);
        phase += f / sampleRate;
        phase -= std::floor (phase);
    }
}

// A decaying partial of a struck object (bell, shell, wood); `drop` is the relative pitch fall at the strike.
struct Mode
{
    double hz;
    double gain;
    double tau;
    double drop = 0.0;
    double dropTau = 0.01;
};

inline void addModes (Signal& s, const std::vector<Mode>& modes, double attack = 0.0003, double offset = 0.0)
{
    const auto first = static_cast<size_t> (std::lround (offset * sampleRate));
    for (const auto& m : modes)
    {
        double phase = 0.0;
        for (size_t i = first; i < s.size(); ++i)
        {
            const double t = timeOf (i - first);
            const double f = m.hz * (1.0 + m.drop * decay (t, m.dropTau));
            s[i] += m.gain * rise (t, attack) * decay (t, m.tau) * std::sin (2.0 * pi * phase);
            phase += f / sampleRate;
            phase -= std::floor (phase);
        }
    }
}

// Inharmonic cluster of square waves: the metallic body of hats, cymbals and bells.
inline Signal squareCluster (double seconds, const std::vector<double>& frequencies, Random& rng)
{
    auto s = silence (seconds);
    for (double f : frequencies)
    {
        double phase = rng.unipolar();
        const double step = f / sampleRate;
        for (auto& x : s)
        {
            x += phase < 0.5 ? 1.0 : -1.0;
            phase += step;
            phase -= std::floor (phase);
        }
    }
    const double scale = 1.0 / static_cast<double> (std::max<size_t> (1, frequencies.size()));
    for (auto& x : s)
        x *= scale;
    return s;
}

inline void applyDecay (Signal& s, double tau, double attack = 0.0, double hold = 0.0)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i);
        s[i] *= rise (t, attack) * (t < hold ? 1.0 : decay (t - hold, tau));
    }
}

inline void mixInto (Signal& dst, const Signal& src, double gain, double offset = 0.0)
{
    const auto first = static_cast<size_t> (std::lround (offset * sampleRate));
    for (size_t i = 0; i + first < dst.size() && i < src.size(); ++i)
        dst[i + first] += gain * src[i];
}

inline double peakOf (const Signal& s)
{
    double p = 0.0;
    for (double x : s)
        p = std::max (p, std::abs (x));
    return p;
}

inline void normalise (Signal& s, double peak = 1.0)
{
    const double p = peakOf (s);
    if (p > 0.0)
        for (auto& x : s)
            x *= peak / p;
}

// Symmetric tanh drive, level-compensated so the peak stays put.
inline void drive (Signal& s, double amount)
{
    normalise (s);
    const double norm = std::tanh (amount);
    for (auto& x : s)
        x = std::tanh (amount * x) / norm;
}

inline void quantise (Signal& s, int bits)
{
    const double steps = std::ldexp (1.0, bits - 1);
    for (auto& x : s)
        x = std::round (x * steps) / steps;
}

// Holds every `factor`-th sample: the aliasing of a low-rate converter.
inline void holdSamples (Signal& s, int factor)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (i % static_cast<size_t> (factor) != 0)
            s[i] = s[i - i % static_cast<size_t> (factor)];
}

inline void removeDc (Signal& s, double cutoff = 12.0)
{
    const double r = std::exp (-2.0 * pi * cutoff / sampleRate);
    double prevIn = 0.0, prevOut = 0.0;
    for (auto& x : s)
    {
        const double y = x - prevIn + r * prevOut;
        prevIn = x;
        prevOut = y;
        x = y;
    }
}

// Small feedback delay network: four lines mixed by a Householder matrix, damped in the loop.
inline Signal room (const Signal& dry, double rt60, double damping, double seconds)
{
    static constexpr int lengths[4] = {1087, 1283, 1447, 1663};
    std::vector<double> lines[4];
    size_t pos[4] = {};
    double lp[4] = {};
    double gains[4];
    for (int l = 0; l < 4; ++l)
    {
        lines[l].assign (static_cast<size_t> (lengths[l]), 0.0);
        gains[l] = std::pow (10.0, -3.0 * lengths[l] / (sampleRate * rt60));
    }

    auto wet = silence (seconds);
    for (size_t i = 0; i < wet.size(); ++i)
    {
        const double in = i < dry.size() ? dry[i] : 0.0;
        double out[4];
        double sum = 0.0;
        for (int l = 0; l < 4; ++l)
        {
            out[l] = lines[l][pos[l]];
            sum += out[l];
        }
        wet[i] = 0.5 * (out[0] - out[1] + out[2] - out[3]);
        for (int l = 0; l < 4; ++l)
        {
            double fb = (out[l] - 0.5 * sum) * gains[l];
            lp[l] += (1.0 - damping) * (fb - lp[l]);
            lines[l][pos[l]] = lp[l] + in * (l % 2 == 0 ? 0.5 : -0.5);
            pos[l] = (pos[l] + 1) % lines[l].size();
        }
    }
    return wet;
}

// Open for `hold` seconds, then closes with a raised-cosine release: the abrupt end of a gated ambience.
inline void gate (Signal& s, double hold, double release)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i) - hold;
        if (t >= release)
            s[i] = 0.0;
        else if (t > 0.0)
            s[i] *= 0.5 + 0.5 * std::cos (pi * t / release);
    }
}

// Raised-cosine fade over the last `seconds`, so every file ends on digital silence.
inline void fadeOut (Signal& s, double seconds)
{
    const auto n = std::min (s.size(), static_cast<size_t> (std::lround (seconds * sampleRate)));
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 + 0.5 * std::cos (pi * static_cast<double> (i + 1) / static_cast<double> (n));
        s[s.size() - n + i] *= w;
    }
}

} // namespace samplegen
