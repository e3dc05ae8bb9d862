#include "engine/AnalogVoice.h"

#include "engine/FastTanh.h"
#include "engine/Floats4.h"
#include "engine/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

namespace bexil
{
namespace
{

enum VoiceType
{
    kick = 0,
    snare,
    rimShot,
    handClap,
    closedHat,
    openHat,
    lowTom,
    midTom,
    highTom,
    cymbal,
    cowbell,
    percussion
};

enum KickModel
{
    boom = 0,
    punch,
    sub
};

enum PercussionModel
{
    clave = 0,
    conga,
    shaker,
    tambourine
};

// Output trim per voice type so the twelve voices sit at comparable loudness.
constexpr float typeGains[numVoiceTypes] = {0.355f, 0.365f, 0.813f, 0.48f,  0.926f, 0.939f,
                                            0.391f, 0.4f,   0.383f, 0.234f, 0.291f, 0.649f};

constexpr float endLevel = 0.0001f;
constexpr float twoPi = 6.28318530717958647692f;
constexpr float ln1000 = 6.9078f;

// Metallic partials of hats and cymbal, and of the tambourine's jingles.
constexpr float metalRatios[6] = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
constexpr float jingleRatios[6] = {5120.0f, 6230.0f, 7410.0f, 8040.0f, 9180.0f, 10620.0f};

// Falls to a thousandth in timeSeconds.
inline float envelopeCoef (float timeSeconds, float sampleRate)
{
    return std::exp (-ln1000 / (std::max (timeSeconds, 0.0005f) * sampleRate));
}

inline void setEnvelope (Envelope& e, float level, float timeSeconds, float sampleRate)
{
    e.level = level;
    e.coef = envelopeCoef (timeSeconds, sampleRate);
}

// The level is read for this sample before it decays.
inline float readDecay (Envelope& e)
{
    const float v = e.level;
    e.level *= e.coef;
    return v;
}

// A part of a voice whose envelope has fallen below this level is left out. What such an envelope scales (noise,
// filtered noise, a sine) stays within a few units and no voice magnifies it more than about forty times, so the
// part left out is below about 1.2e-7 of full scale, two float steps of the loudest samples, and a voice's part of a
// sample changes at most by that much. The level stops decaying there: it is only compared from then on.
constexpr float negligibleLevel = 1.0e-9f;

inline float drawNoise (uint32_t& state)
{
    state = xorshift32 (state);
    return static_cast<float> (static_cast<int32_t> (state)) * 4.656612873077392578125e-10f; // 2^-31
}

// Advances a sine phase and returns the sine's argument in radians for the new phase, as a float. The wrap removes
// every whole cycle: at high tunings a partial can run above the sample rate, and a single subtraction would let the
// phase grow. Below 2 the whole part is exactly 1, which spares the library call.
inline float advancePhase (double& phase, float frequency, float invRate)
{
    phase += static_cast<double> (frequency * invRate);
    if (phase >= 1.0)
        phase = phase < 2.0 ? phase - 1.0 : phase - std::floor (phase);
    return twoPi * static_cast<float> (phase);
}

//==============================================================================
// The pitched voices work a stretch of samples at a time in stages: first, sample after sample, everything that
// carries over from one sample to the next (envelopes, phases, noise, filters); then, a group of width samples at a
// time (8, or 16 with 512-bit vectors), the sines and the saturation, which depend on nothing but that sample's values.
// Each group waits on a long chain of operations, so the processor keeps only a few of them in flight: wider groups
// keep more samples in flight.
constexpr int stageLength = 64;
constexpr int stagePadded = stageLength + 16; // room for the last group of sixteen

// Zeroes the lanes past the last sample of a stretch, so the last group computes on defined values.
template <int width> inline void padStretch (int n, std::initializer_list<float*> arrays)
{
    for (float* a : arrays)
        for (int k = n; k < (n + width - 1) / width * width; ++k)
            a[k] = 0.0f;
}

// The last stage of a stretch of n samples: group (load) works out a group of samples from the per-sample values that
// load (array) reads, and here they are trimmed to the voice's level and written to out. Where every sample is
// needed, width at a time; where only some are, only those, gathered four at a time, and the others are 0. Each lane
// of vectorSine and vectorTanh goes through the same operations, so a sample is the same either way.
template <int width, typename Group>
inline void finishStretch (const AnalogVoice& v, float* out, int n, const bool* needed, Group group)
{
    using Floats = typename FloatVectors<width>::Floats;
    const float gain = v.gain;
    const float typeGain = typeGains[v.type];
    if (needed == nullptr)
    {
        alignas (64) float y[stagePadded];
        for (int k = 0; k < n; k += width)
            storeLanes (y + k, group ([k] (const float* a) { return loadLanes<Floats> (a + k); }) * gain * typeGain);
        std::memcpy (out, y, sizeof (float) * static_cast<size_t> (n));
        return;
    }

    int wanted[stagePadded];
    int m = 0;
    for (int k = 0; k < n; ++k)
    {
        out[k] = 0.0f;
        if (needed[k])
            wanted[m++] = k;
    }
    for (int j = m; j < (m + 3) / 4 * 4; ++j)
        wanted[j] = 0; // lanes past the last needed sample work on sample 0 and are dropped
    for (int j = 0; j < m; j += 4)
    {
        const int* at = wanted + j;
        const auto load = [at] (const float* a) { return Floats4{a[at[0]], a[at[1]], a[at[2]], a[at[3]]}; };
        const Floats4 samples = group (load) * gain * typeGain;
        for (int lane = 0; lane < std::min (4, m - j); ++lane)
            out[at[lane]] = samples[lane];
    }
}

inline void setSquare (SquareOsc& osc, float frequency, float sampleRate, double phase)
{
    osc.increment = static_cast<double> (frequency / sampleRate);
    osc.phase = phase;
    osc.quietCalls = 0.0;
}

// Six metallic squares with start phases drawn from the voice's noise state.
void startSquares (AnalogVoice& v, const float* ratios, float r)
{
    v.quietSquares = 0;
    for (int i = 0; i < 6; ++i)
    {
        v.noise = xorshift32 (v.noise);
        setSquare (v.squares[i], ratios[i] * r, v.sampleRate, static_cast<double> (v.noise >> 8) * (1.0 / 16777216.0));
    }
}

using Doubles2 = double __attribute__ ((vector_size (16)));
using Longs2 = int64_t __attribute__ ((vector_size (16)));

// Lane 0 from one square's field, lane 1 from the other's, as two loads of eight bytes: one load of sixteen over two
// fields written separately just before would wait for both stores to complete instead of taking their values.
inline Doubles2 loadPair (const double& first, const double& second)
{
    return _mm_loadh_pd (_mm_load_sd (&first), &second);
}

inline void storePair (double& first, double& second, Doubles2 x)
{
    _mm_storel_pd (&first, x);
    _mm_storeh_pd (&second, x);
}

// Bit i set where lane i of a comparison's result is true.
inline uint32_t laneSigns (Ints4 lanes)
{
    return static_cast<uint32_t> (_mm_movemask_ps ((__m128) lanes));
}

#if defined(__x86_64__)
// By reference: the variants built for any processor may hold an instance of a caller, and could not pass a 256-bit
// or 512-bit vector to a function built for such vectors.
[[gnu::target ("avx2")]] inline uint32_t laneSigns (const Ints8& lanes)
{
    return static_cast<uint32_t> (_mm256_movemask_ps ((__m256) lanes));
}

[[gnu::target ("avx512f")]] inline uint32_t laneSigns (const Ints16& lanes)
{
    return static_cast<uint32_t> (_mm512_cmplt_epi32_mask ((__m512i) lanes, _mm512_setzero_si512()));
}
#endif

// The increments below which squarePair applies.
constexpr double pairLimit = 0.25;

// Two band-limited squares at once, each the value and phase step of a blepSquare call, returned as floats in lanes 0
// and 1. Only while both increments are below a quarter cycle: a square then lies within one increment of at most one
// of its two edges, on one side, so a single correction (and a single division) per square covers every case, and
// no branch depends on where the phases are. The edges come far too irregularly for branches to be foreseen.
inline Floats4 squarePair (Doubles2 t, Doubles2 dt, Doubles2& wrapped)
{
    // Selections are bit masks: x & mask, or a ^ ((a ^ b) & mask), pick values exactly as a branch would.
    const Doubles2 one = {1.0, 1.0};
    const Doubles2 halfCycle = {0.5, 0.5};

    const Doubles2 half = t + 0.5 - Doubles2 (_mm_and_pd (_mm_cmpge_pd (t + 0.5, one), one));
    const Doubles2 naive = Doubles2 (_mm_and_pd (_mm_cmplt_pd (t, halfCycle), Doubles2{2.0, 2.0})) - 1.0;

    // polyBlep's cases: rising just past an edge (x = phase), falling just before one (x = phase - 1).
    const Doubles2 limit = 1.0 - dt;
    const __m128d atPhase = _mm_or_pd (_mm_cmplt_pd (t, dt), _mm_cmpgt_pd (t, limit));
    const __m128d atHalf = _mm_or_pd (_mm_cmplt_pd (half, dt), _mm_cmpgt_pd (half, limit));
    const Doubles2 near = _mm_xor_pd (half, _mm_and_pd (_mm_xor_pd (t, half), atPhase));
    const __m128d rises = _mm_cmplt_pd (near, halfCycle);
    const Doubles2 x = near - Doubles2 (_mm_andnot_pd (rises, one));
    const Doubles2 u = x / dt;
    const Doubles2 rising = 2.0 * u - u * u - 1.0;
    const Doubles2 falling = u * u + 2.0 * u + 1.0;
    const __m128d blep = _mm_xor_pd (falling, _mm_and_pd (_mm_xor_pd (rising, falling), rises));
    // The correction at the half-cycle edge is subtracted; a sign flip is exact, in double as after rounding.
    const __m128d flip = _mm_andnot_pd (atPhase, Doubles2{-0.0, -0.0});
    const Doubles2 correction = _mm_and_pd (_mm_xor_pd (blep, flip), _mm_or_pd (atPhase, atHalf));

    const Doubles2 next = t + dt;
    wrapped = next - Doubles2 (_mm_and_pd (_mm_cmpge_pd (next, one), one));

    return Floats4 (_mm_cvtpd_ps (naive)) + Floats4 (_mm_cvtpd_ps (correction));
}

inline bool pairsApply (const SquareOsc* squares, int count)
{
    bool all = true;
    for (int i = 0; i < count; ++i)
        all = all && squares[i].increment < pairLimit;
    return all;
}

// Below this increment a run of plain samples is not worked out ahead: the rounding of that many phase steps could
// then approach the margin that the count below keeps.
constexpr double quietIncrementFloor = 1.0e-6;

// 1 / dt for quietRoom, or 0 where no run of plain samples is to be counted.
inline Doubles2 quietInverse (Doubles2 dt)
{
    return _mm_and_pd (_mm_cmpge_pd (dt, Doubles2{quietIncrementFloor, quietIncrementFloor}), 1.0 / dt);
}

// For a pair of squares about to be called at phases p: how many calls in a row leave each of them plain (blepSquare's
// "away from both edges"), as whole numbers in doubles; 0 where the next call is already near an edge. Phase k calls
// on is p + k dt up to the rounding of k additions, under 2^-54 each: with at most 1 / dt calls and dt at least
// quietIncrementFloor that stays below a thousandth of an increment, the margin kept here. The reciprocal, worked out
// once, keeps the slow division off the path to the next branch; its rounding is far below the margin too.
inline Doubles2 quietRoom (Doubles2 p, Doubles2 dt, Doubles2 inverse)
{
    const Doubles2 one = {1.0, 1.0};
    const Doubles2 halfCycle = {0.5, 0.5};
    const Doubles2 half = p + 0.5 - Doubles2 (_mm_and_pd (_mm_cmpge_pd (p + 0.5, one), one));
    const Doubles2 limit = 1.0 - dt;
    const __m128d away = _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (p, dt), _mm_cmpge_pd (half, dt)),
                                     _mm_and_pd (_mm_cmple_pd (p, limit), _mm_cmple_pd (half, limit)));
    // The last plain call is the last k with p + k dt at most a thousandth of an increment below the edge region
    // (limit, or limit - 1/2 in the first half cycle, exact); the count, floor (x - margin) + 1 for
    // x = (region - p) / dt >= 0, truncates as x + 1 - margin is positive.
    const Doubles2 region = limit - Doubles2 (_mm_and_pd (_mm_cmplt_pd (p, halfCycle), halfCycle));
    const Doubles2 room = _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((region - p) * inverse + (1.0 - 0x1p-10)));
    return _mm_and_pd (away, room);
}

// The squares of a voice, 2 * pairs of them, two to a vector: their sum is that of as many blepSquare calls, in the
// same order. While none of them is near an edge (quiet samples more), each square is its plain +1 or -1 and only the
// phases move on, which is most of the time for the hats, cymbal and cowbell. Each square keeps its own count of plain
// samples ahead (calls, after the quiet ones), so that at an edge only the pair with a square there is worked out in
// full.
template <int pairs> struct SquareBank
{
    static constexpr auto lanes = static_cast<size_t> (pairs);
    Doubles2 t[lanes], dt[lanes], inverse[lanes], calls[lanes];
    int32_t quiet;
    float quietSum;

    explicit SquareBank (const AnalogVoice& v) : quiet (v.quietSquares), quietSum (v.quietSum)
    {
        for (int p = 0; p < pairs; ++p)
        {
            const SquareOsc& a = v.squares[2 * p];
            const SquareOsc& b = v.squares[2 * p + 1];
            t[p] = loadPair (a.phase, b.phase);
            dt[p] = loadPair (a.increment, b.increment);
            inverse[p] = quietInverse (dt[p]);
            calls[p] = loadPair (a.quietCalls, b.quietCalls);
        }
    }

    void store (AnalogVoice& v) const
    {
        for (int p = 0; p < pairs; ++p)
        {
            SquareOsc& a = v.squares[2 * p];
            SquareOsc& b = v.squares[2 * p + 1];
            storePair (a.phase, b.phase, t[p]);
            storePair (a.quietCalls, b.quietCalls, calls[p]);
        }
        v.quietSquares = quiet;
        v.quietSum = quietSum;
    }

    // The sum for the next sample.
    float next()
    {
        if (quiet <= 0)
            return edgeStep();

        // No square reaches the end of its cycle in a quiet sample, so the phase step needs no wrap.
        --quiet;
        for (int p = 0; p < pairs; ++p)
            t[p] += dt[p];
        return quietSum;
    }

    // A sample with a square near an edge (quiet is 0).
    float edgeStep()
    {
        const Doubles2 one = {1.0, 1.0};
        Floats4 y[lanes];
        Doubles2 before[lanes];
        unsigned due = 0;
        for (int p = 0; p < pairs; ++p)
        {
            const auto edges = static_cast<unsigned> (_mm_movemask_pd (calls[p] <= 0.0));
            due |= ((edges | (edges >> 1)) & 1u) << p;

            // Plain unless worked out below: no wrap, as a square reaches the end of its cycle only near an edge.
            y[p] = _mm_cvtpd_ps (t[p] < 0.5 ? one : -one);
            before[p] = t[p];
            t[p] += dt[p];
            calls[p] -= 1.0;
        }

        // Mostly one pair has a square at an edge; which one is an index here rather than a branch.
        for (; due != 0; due &= due - 1)
        {
            const auto p = static_cast<size_t> (__builtin_ctz (due));
            y[p] = squarePair (before[p], dt[p], t[p]);
            calls[p] = quietRoom (t[p], dt[p], inverse[p]);
        }

        Doubles2 fewest = calls[0];
        Doubles2 plain = {0.0, 0.0};
        for (int p = 0; p < pairs; ++p)
        {
            if (p > 0)
                fewest = _mm_min_pd (fewest, calls[p]);
            plain += t[p] < 0.5 ? one : -one;
        }
        const double fewestCalls = std::min (fewest[0], fewest[1]);
        for (int p = 0; p < pairs; ++p)
            calls[p] -= fewestCalls;
        quiet = static_cast<int32_t> (fewestCalls);
        quietSum = static_cast<float> (plain[0] + plain[1]);

        float sum = 0.0f;
        for (int p = 0; p < pairs; ++p)
        {
            sum += y[p][0];
            sum += y[p][1];
        }
        return sum;
    }
};

// The sum of 2 * pairs blepSquare calls, in the same order.
template <int pairs> float squareSum (AnalogVoice& v)
{
    if (!pairsApply (v.squares, 2 * pairs))
    {
        float sum = 0.0f;
        for (int i = 0; i < 2 * pairs; ++i)
            sum += blepSquare (v.squares[i]);
        return sum;
    }
    if (v.quietSquares > 0)
    {
        --v.quietSquares;
        for (int i = 0; i < 2 * pairs; ++i)
            v.squares[i].phase += v.squares[i].increment;
        return v.quietSum;
    }
    SquareBank<pairs> bank (v);
    const float sum = bank.edgeStep();
    bank.store (v);
    return sum;
}

// The squares' sums for a whole stretch at once, from the phases in closed form instead of step by step.
//
// An increment is a float widened to double, so it is a whole multiple of its lowest bit, 2^(e - 23) for
// 2^e <= dt < 2^(e + 1), and so is every phase (each start is a multiple of 2^-24, each step adds dt or takes off 1).
// With that bit at least 2^-48, every phase, sum of phase and k increments (k < 64, below 17) and wrap is exact in
// double: the phase k calls on is frac (t0 + k dt) exactly, the same number the calls one by one reach. The
// squares are then worked out for the stretch a vector of samples at a time, without a branch per sample, and only
// the few samples within an increment of an edge get blepSquare's correction, as squarePair works it out.
constexpr int squareStretchLength = 64;

// The fractional part of x, 0 <= x < 2^31.
inline double fractionalPart (double x)
{
    return x - static_cast<double> (static_cast<int32_t> (x));
}

inline bool closedFormApplies (const SquareOsc& osc)
{
    const double dt = osc.increment;
    if (!(dt < pairLimit && dt >= 0x1p-25 && osc.phase >= 0.0 && osc.phase < 1.0))
        return false;
    // The phase must be a whole multiple of the float increment's lowest bit, 2^(e - 23): times 2^(23 - e), a power
    // of two from its exponent bits, it is then a whole number below 2^48.
    const auto exponent = static_cast<int> ((std::bit_cast<uint64_t> (dt) >> 52) & 0x7ff) - 1023;
    const double scale = std::bit_cast<double> (static_cast<uint64_t> (1023 + 23 - exponent) << 52);
    const double scaled = osc.phase * scale;
    return static_cast<double> (static_cast<int64_t> (scaled)) == scaled;
}

// Into sums the next n (at most length, a whole number of squareStretchLength) sums of numSquares blepSquare calls,
// in the same order, each divided by numSquares, and the phases moved on past them; false, with nothing changed, where
// the closed form does not apply. width: floats per vector, 16 or 8 where the processor has 512-bit or 256-bit vectors,
// else 4. A longer stretch is worked out in parts of squareStretchLength, each from the phase the part
// before it leaves, as calls one after the other would; the closed form then holds for all of them, as each part
// starts on a whole multiple of the increment's lowest bit again.
template <int numSquares, int width, int length = squareStretchLength>
bool squareStretch (AnalogVoice& v, int n, float* sums)
{
    static_assert (length % squareStretchLength == 0);
    for (int j = 0; j < numSquares; ++j)
        if (!closedFormApplies (v.squares[j]))
            return false;

    // The vector part in floats, width samples at a time: half cycles 2 t0 + 2 k dt, below 34, come out within 3e-6
    // (2 dt is a float, k 2 dt and the sum round once each, 2 t0 once), so a sample is taken as near an edge where
    // its float lies within 2 dt + 2e-5 of a whole number. Every sample truly within 2 dt (blepSquare's "near an
    // edge") is among them, and so is every sample whose float lies on the other side of a whole number, the only
    // ones whose plain value could come out wrong here; the edge work below works each of them out exactly, and it
    // gives the plain value for any that is not truly near.
    using Floats = typename FloatVectors<width>::Floats;
    using Ints = typename FloatVectors<width>::Ints;
    using Bits = typename FloatVectors<width>::Bits;
    alignas (32) static constexpr float steps[squareStretchLength] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    constexpr float floatShifter = 0x1.8p23f; // adding it rounds a float below 2^22 to an integer
    const Ints oneFloatBits = Ints{} + 0x3f800000;
    constexpr auto squares = static_cast<size_t> (numSquares);
    constexpr auto mostNear = squares * static_cast<size_t> (length) + 1;
    alignas (32) float y[squares][static_cast<size_t> (length)];
    // The samples near an edge: square, sample index and phase.
    int nearSquare[mostNear], nearSample[mostNear];
    double nearPhase[mostNear];
    int numNear = 0;
    for (int j = 0; j < numSquares; ++j)
    {
        SquareOsc& osc = v.squares[j];
        const double dt = osc.increment;
        const auto step = static_cast<float> (dt + dt);
        const float reach = step + 2.0e-5f;
        double t0 = osc.phase;
        for (int from = 0; from < n; from += squareStretchLength)
        {
            const int part = std::min (n - from, squareStretchLength);
            const auto start = static_cast<float> (t0 + t0);
            float* const naives = y[j] + from;
            // Bit k: sample from + k is near an edge.
            uint64_t near = 0;
            for (int k = 0; k < part; k += width)
            {
                Floats offsets;
                std::memcpy (&offsets, steps + k, sizeof (offsets));
                // In half cycles: the phase is in the first half of a cycle where the whole part is even.
                const Floats halves = offsets * step + start;
                const Ints whole = __builtin_convertvector(halves, Ints); // positive, so the truncation is the floor
                const Floats naive = (Floats) ((whole << 31) | oneFloatBits);
                std::memcpy (naives + k, &naive, sizeof (naive));
                // blepSquare's "away from both edges" is a distance of at least dt from the nearest edge (0, 1/2
                // or 1); in half cycles, from the nearest whole number (either where two are as near).
                const Floats nearest = (halves + floatShifter) - floatShifter;
                const Floats offEdge = (Floats) ((Bits) (halves - nearest) & 0x7fffffffu);
                near |= static_cast<uint64_t> (laneSigns (offEdge < reach)) << k;
            }
            if (part < squareStretchLength)
                near &= (uint64_t{1} << part) - 1;
            for (; near != 0; near &= near - 1)
            {
                const int k = __builtin_ctzll (near);
                nearSquare[numNear] = j;
                nearSample[numNear] = from + k;
                nearPhase[numNear++] = fractionalPart (t0 + static_cast<double> (k) * dt);
            }
            t0 = fractionalPart (t0 + static_cast<double> (part) * dt);
        }

        osc.phase = t0;
        osc.quietCalls = 0.0;
    }
    v.quietSquares = 0;

    // The corrections two at a time, as the squares' edge work does them; an odd one out pairs with a copy of itself.
    nearSquare[numNear] = nearSquare[std::max (numNear - 1, 0)];
    nearSample[numNear] = nearSample[std::max (numNear - 1, 0)];
    nearPhase[numNear] = nearPhase[std::max (numNear - 1, 0)];
    for (int i = 0; i < numNear; i += 2)
    {
        const int ja = nearSquare[i], ka = nearSample[i], jb = nearSquare[i + 1], kb = nearSample[i + 1];
        Doubles2 wrapped;
        const Floats4 corrected = squarePair (loadPair (nearPhase[i], nearPhase[i + 1]),
                                              loadPair (v.squares[ja].increment, v.squares[jb].increment), wrapped);
        y[ja][ka] = corrected[0];
        y[jb][kb] = corrected[1];
    }

    for (int k = 0; k < n; k += width)
    {
        Floats sum = {};
        for (int j = 0; j < numSquares; ++j)
            sum += loadLanes<Floats> (&y[j][k]);
        storeLanes (sums + k, sum / static_cast<float> (numSquares));
    }
    return true;
}

// polyBlep of two phases at once, both corrections worked out and the one that applies kept, as floats.
inline void polyBlep2 (Doubles2 t, Doubles2 dt, float* out)
{
    const Doubles2 u1 = t / dt;
    const Doubles2 rising = 2.0 * u1 - u1 * u1 - 1.0;
    const Doubles2 u2 = (t - 1.0) / dt;
    const Doubles2 falling = u2 * u2 + 2.0 * u2 + 1.0;
    const Doubles2 zero = {0.0, 0.0};
    const Doubles2 r = t < dt ? rising : (t > 1.0 - dt ? falling : zero);
    out[0] = static_cast<float> (r[0]);
    out[1] = static_cast<float> (r[1]);
}

// The six squares of the tambourine's jingles, two at a time: the same values and phase steps as six blepSquare
// calls. Jingles sit near an edge most of the time, where blepSquare's branches cannot be foreseen: squarePair while
// the increments are below a quarter cycle; above, both corrections are worked out for every square and the one that
// applies is kept.
inline float sixJingles (AnalogVoice& v)
{
    if (pairsApply (v.squares, 6))
    {
        float sum = 0.0f;
        for (int p = 0; p < 3; ++p)
        {
            SquareOsc& a = v.squares[2 * p];
            SquareOsc& b = v.squares[2 * p + 1];
            Doubles2 wrapped;
            const Floats4 y = squarePair (loadPair (a.phase, b.phase), loadPair (a.increment, b.increment), wrapped);
            storePair (a.phase, b.phase, wrapped);
            sum += y[0];
            sum += y[1];
        }
        return sum;
    }

    Doubles2 t[3], dt[3], half[3], next[3];
    Longs2 away = {-1, -1};
    Longs2 wrapsOnce = {-1, -1};
    for (int p = 0; p < 3; ++p)
    {
        t[p] = Doubles2{v.squares[2 * p].phase, v.squares[2 * p + 1].phase};
        dt[p] = Doubles2{v.squares[2 * p].increment, v.squares[2 * p + 1].increment};
        half[p] = t[p] + 0.5;
        half[p] = half[p] >= 1.0 ? half[p] - 1.0 : half[p];
        away &= (t[p] >= dt[p]) & (half[p] >= dt[p]) & (t[p] <= 1.0 - dt[p]) & (half[p] <= 1.0 - dt[p]);
        next[p] = t[p] + dt[p];
        wrapsOnce &= next[p] < 2.0;
    }

    if ((wrapsOnce[0] & wrapsOnce[1]) == 0)
    {
        // An increment of a whole cycle or more (extreme tunings): blepSquare's own wrap.
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
            sum += blepSquare (v.squares[i]);
        return sum;
    }

    float sum = 0.0f;
    if ((away[0] & away[1]) != 0)
    {
        for (int p = 0; p < 3; ++p)
            for (int lane = 0; lane < 2; ++lane)
                sum += t[p][lane] < 0.5 ? 1.0f : -1.0f;
    }
    else
    {
        for (int p = 0; p < 3; ++p)
        {
            float atPhase[2], atHalf[2];
            polyBlep2 (t[p], dt[p], atPhase);
            polyBlep2 (half[p], dt[p], atHalf);
            for (int lane = 0; lane < 2; ++lane)
            {
                const float naive = t[p][lane] < 0.5 ? 1.0f : -1.0f;
                sum += naive + atPhase[lane] - atHalf[lane];
            }
        }
    }

    for (int p = 0; p < 3; ++p)
    {
        const Doubles2 wrapped = next[p] >= 1.0 ? next[p] - 1.0 : next[p];
        v.squares[2 * p].phase = wrapped[0];
        v.squares[2 * p + 1].phase = wrapped[1];
    }
    return sum;
}

// A high-pass output from a DoubledSvf step: its input x and the doubled band and low outputs the step gave. Always
// inlined, as are the voices' mixes below: called with eight-float vectors from a variant built for AVX2, a copy of its
// own built for any processor would take and return them another way than the caller passes them.
template <typename Value, typename K>
[[gnu::always_inline]] inline Value highPassOutput (Value x, K k, Value band2, Value low2)
{
    return x - k * (band2 * 0.5f) - low2 * 0.5f;
}

// svfStep with its coefficients doubled. The integrators take twice the band and low outputs, and scaling by two
// commutes with rounding, so 2 band and 2 low come straight out of the products with doubled coefficients, one
// multiplication shorter on the path from one sample's state to the next's: the same values as svfStep (barring
// results in the subnormal range, some 1e-38), three operations fewer in the chain that bounds these loops.
template <typename Value> struct DoubledSvf
{
    Value a1, a2, a3, k, ic1, ic2;

    // Two times the band-pass output into band2 and two times the low-pass output into low2.
    void step (Value x, Value& band2, Value& low2)
    {
        const Value e = x - ic2;
        band2 = a1 * ic1 + a2 * e;
        low2 = ic2 + ic2 + a2 * ic1 + a3 * e;
        ic1 = band2 - ic1;
        ic2 = low2 - ic2;
    }

    // step in the lanes that mask selects; the other lanes' states stay as they are.
    template <typename Mask> void stepLanes (Value x, Value& band2, Value& low2, Mask lanes)
    {
        const Value before1 = ic1, before2 = ic2;
        step (x, band2, low2);
        ic1 = (Value) (((Mask) ic1 & lanes) | ((Mask) before1 & ~lanes));
        ic2 = (Value) (((Mask) ic2 & lanes) | ((Mask) before2 & ~lanes));
    }

    Value bandPass (Value x)
    {
        Value band2, low2;
        step (x, band2, low2);
        return band2 * 0.5f;
    }

    Value lowPass (Value x)
    {
        Value band2, low2;
        step (x, band2, low2);
        return low2 * 0.5f;
    }

    Value highPass (Value x)
    {
        Value band2, low2;
        step (x, band2, low2);
        return highPassOutput (x, k, band2, low2);
    }
};

// One filter of the voice.
DoubledSvf<float> doubled (const SvfState& f)
{
    return {2.0f * f.a1, 2.0f * f.a2, 2.0f * f.a3, f.k, f.ic1, f.ic2};
}

void keep (const DoubledSvf<float>& d, SvfState& f)
{
    f.ic1 = d.ic1;
    f.ic2 = d.ic2;
}

// Two filters of the voice side by side in lanes 0 and 1 (lanes 2 and 3 idle).
DoubledSvf<Floats4> doubled (const SvfState& f, const SvfState& g)
{
    return {Floats4{2.0f * f.a1, 2.0f * g.a1, 0.0f, 0.0f},
            Floats4{2.0f * f.a2, 2.0f * g.a2, 0.0f, 0.0f},
            Floats4{2.0f * f.a3, 2.0f * g.a3, 0.0f, 0.0f},
            Floats4{f.k, g.k, 0.0f, 0.0f},
            Floats4{f.ic1, g.ic1, 0.0f, 0.0f},
            Floats4{f.ic2, g.ic2, 0.0f, 0.0f}};
}

// Three filters in lanes 0 to 2 (lane 3 idle).
DoubledSvf<Floats4> doubled (const SvfState& f, const SvfState& g, const SvfState& h)
{
    return {Floats4{2.0f * f.a1, 2.0f * g.a1, 2.0f * h.a1, 0.0f},
            Floats4{2.0f * f.a2, 2.0f * g.a2, 2.0f * h.a2, 0.0f},
            Floats4{2.0f * f.a3, 2.0f * g.a3, 2.0f * h.a3, 0.0f},
            Floats4{f.k, g.k, h.k, 0.0f},
            Floats4{f.ic1, g.ic1, h.ic1, 0.0f},
            Floats4{f.ic2, g.ic2, h.ic2, 0.0f}};
}

void keep (const DoubledSvf<Floats4>& d, SvfState& f, SvfState& g, SvfState& h)
{
    f.ic1 = d.ic1[0];
    f.ic2 = d.ic2[0];
    g.ic1 = d.ic1[1];
    g.ic2 = d.ic2[1];
    h.ic1 = d.ic1[2];
    h.ic2 = d.ic2[2];
}

void keep (const DoubledSvf<Floats4>& d, SvfState& f, SvfState& g)
{
    f.ic1 = d.ic1[0];
    f.ic2 = d.ic2[0];
    g.ic1 = d.ic1[1];
    g.ic2 = d.ic2[1];
}

//==============================================================================
// Each stage function renders up to count samples (at most stageLength) of an active voice into out and returns how
// many: it stops after the sample in which the voice switches itself off.
template <int width> int kickStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    alignas (64) float arg[stagePadded], amp[stagePadded], click[stagePadded];
    int n = 0;
    while (n < count)
    {
        // The noise serves only the click, which is over within a few tens of milliseconds of a hit that can ring
        // on for seconds.
        float clickPart = 0.0f;
        if (v.click.level >= negligibleLevel)
        {
            const float noise = drawNoise (v.noise);
            const float shaped =
                v.model == punch ? svfBandPass (v.filters[0], noise) : svfHighPass (v.filters[0], noise);
            clickPart = readDecay (v.click) * shaped;
        }

        const float p = readDecay (v.pitch);
        arg[n] = advancePhase (v.phase1, v.f0 * (1.0f + v.depth * p), v.invRate);
        if (v.hold > 0)
        {
            amp[n] = 1.0f;
            --v.hold;
        }
        else
        {
            amp[n] = readDecay (v.amp);
        }
        click[n] = clickPart;
        v.elapsed += v.invRate;
        ++n;
        if (v.hold == 0 && v.amp.level < endLevel)
        {
            v.active = false;
            break;
        }
    }

    padStretch<width> (n, {arg, amp, click});
    const float drive = v.drive;
    const float driveNorm = v.driveNorm;
    const float gainComp = v.gainComp;
    finishStretch<width> (v, out, n, needed,
                          [&arg, &amp, &click, drive, driveNorm, gainComp] (auto load)
                          {
                              const auto driven = drive * (load (click) + load (amp) * vectorSine (load (arg)));
                              return vectorTanh (driven) / driveNorm * gainComp;
                          });
    return n;
}

template <int width> int snareStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    alignas (64) float arg1[stagePadded], arg2[stagePadded], body1[stagePadded], body2[stagePadded],
        rattle[stagePadded];
    // The rattle's filters and noise on locals, so that their states stay in registers.
    auto high = doubled (v.filters[0]);
    auto low = doubled (v.filters[1]);
    uint32_t noise = v.noise;
    int n = 0;
    while (n < count)
    {
        const float p = readDecay (v.pitch);
        const float f = v.f0 * (1.0f + v.depth * p);
        arg1[n] = advancePhase (v.phase1, f, v.invRate);
        arg2[n] = advancePhase (v.phase2, 1.83f * f, v.invRate);
        const float filtered = low.lowPass (high.highPass (drawNoise (noise)));
        body1[n] = 0.8f * readDecay (v.amp);
        body2[n] = 0.5f * readDecay (v.env2);
        rattle[n] = readDecay (v.noiseEnv) * filtered;
        v.elapsed += v.invRate;
        ++n;
        if (v.amp.level < endLevel && v.noiseEnv.level < endLevel)
        {
            v.active = false;
            break;
        }
    }
    v.noise = noise;
    keep (high, v.filters[0]);
    keep (low, v.filters[1]);

    padStretch<width> (n, {arg1, arg2, body1, body2, rattle});
    const float driveNorm = v.driveNorm;
    finishStretch<width> (v, out, n, needed,
                          [&arg1, &arg2, &body1, &body2, &rattle, driveNorm] (auto load)
                          {
                              const auto body =
                                  load (body1) * vectorSine (load (arg1)) + load (body2) * vectorSine (load (arg2));
                              return vectorTanh (1.5f * (body + load (rattle))) / driveNorm;
                          });
    return n;
}

template <int width> int rimShotStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    // The two sines go through a filter before the saturation: phases and the envelope that ends the hit first,
    // then the sines, then click and filter, then the saturation.
    alignas (64) float arg1[stagePadded], arg2[stagePadded], amp[stagePadded], x[stagePadded];
    int n = 0;
    while (n < count)
    {
        arg1[n] = advancePhase (v.phase1, v.f0, v.invRate);
        arg2[n] = advancePhase (v.phase2, 3.44f * v.f0, v.invRate);
        amp[n] = readDecay (v.amp);
        v.elapsed += v.invRate;
        ++n;
        if (v.amp.level < endLevel)
        {
            v.active = false;
            break;
        }
    }

    padStretch<width> (n, {arg1, arg2, amp});
    using Floats = typename FloatVectors<width>::Floats;
    for (int k = 0; k < n; k += width)
    {
        const Floats s1 = vectorSine (loadLanes<Floats> (arg1 + k));
        const Floats s2 = vectorSine (loadLanes<Floats> (arg2 + k));
        storeLanes (x + k, (0.7f * s1 + 0.6f * s2) * loadLanes<Floats> (amp + k));
    }

    for (int k = 0; k < n; ++k)
    {
        float clickPart = 0.0f;
        if (v.click.level >= negligibleLevel)
            clickPart = readDecay (v.click) * drawNoise (v.noise);
        x[k] = svfHighPass (v.filters[0], x[k] + clickPart);
    }

    padStretch<width> (n, {x});
    finishStretch<width> (v, out, n, needed, [&x] (auto load) { return 0.8f * vectorTanh (3.0f * load (x)); });
    return n;
}

float tickHandClap (AnalogVoice& v)
{
    const float n = drawNoise (v.noise);
    const float shaped = svfHighPass (v.filters[1], svfBandPass (v.filters[0], n));

    float b = 0.0f;
    if (v.burstIndex < v.burstCount)
    {
        b = v.burstLevel;
        v.burstLevel *= v.burstCoef;
        if (v.nextBurst <= v.elapsed)
        {
            ++v.burstIndex;
            v.nextBurst += v.burstSpacing;
            v.burstLevel = v.burstIndex < v.burstCount ? 1.0f : 0.0f;
        }
    }

    v.ramp = std::min (v.ramp + v.rampStep, 1.0f);
    const float t = readDecay (v.tail);
    const float y = 2.2f * shaped * (v.ramp * t + b);

    if (v.burstIndex >= v.burstCount && v.tail.level < endLevel)
        v.active = false;
    return y;
}

// Each metallic voice's mix of its parts, in one place for the one-sample path, the voice's own stretches and the
// loop that renders the three together, so that all of them do the same operations. Value: a float or a vector.
template <typename Value> [[gnu::always_inline]] inline Value hatMix (Value metal, Value hiss, float noiseAmount)
{
    return 2.4f * metal + noiseAmount * hiss;
}

template <typename Value>
[[gnu::always_inline]] inline Value cymbalMix (Value e2, Value low, Value amp, Value h1, Value h2, float noiseAmount)
{
    return 1.2f * e2 * low + 2.0f * amp * h2 + 0.6f * amp * noiseAmount * h1;
}

// The cowbell's, before its low-pass.
inline float cowbellMix (float e1, float e2, float click, float bell, float strike)
{
    return 2.0f * (e1 + e2) * bell + click * strike;
}

// The cowbell's output from its low-pass's doubled output.
template <typename Value> [[gnu::always_inline]] inline Value cowbellOutput (Value low2, float gain, float trim)
{
    return low2 * 0.5f * gain * trim;
}

// What a stretch loop of the cymbal keeps per sample for its mix: the shared high-pass's two steps (on the noise, then
// on the upper band) as their inputs and doubled outputs, the lower band and the two envelopes.
struct CymbalParts
{
    const float *noise, *noiseBand2, *noiseLow2, *upper, *upperBand2, *upperLow2, *low, *amp, *e2;
};

// The cymbal's samples i onwards, as many as Lanes holds, from those parts: k is the high-pass's.
template <typename Lanes>
[[gnu::always_inline]] inline Lanes cymbalOutput (const CymbalParts& p, int i, float k, float noiseAmount, float gain,
                                                  float trim)
{
    const Lanes h1 = highPassOutput (loadLanes<Lanes> (p.noise + i), k, loadLanes<Lanes> (p.noiseBand2 + i),
                                     loadLanes<Lanes> (p.noiseLow2 + i));
    const Lanes h2 = highPassOutput (loadLanes<Lanes> (p.upper + i), k, loadLanes<Lanes> (p.upperBand2 + i),
                                     loadLanes<Lanes> (p.upperLow2 + i));
    return cymbalMix (loadLanes<Lanes> (p.e2 + i), loadLanes<Lanes> (p.low + i), loadLanes<Lanes> (p.amp + i), h1, h2,
                      noiseAmount) *
           gain * trim;
}

float tickHat (AnalogVoice& v)
{
    const float m = squareSum<3> (v) / 6.0f;
    const float metal = svfHighPass (v.filters[1], svfBandPass (v.filters[0], m));
    const float n = drawNoise (v.noise);
    const float hiss = svfHighPass (v.filters[2], n);
    const float a = readDecay (v.amp);

    // A short onset ramp over the first eight samples keeps the attack from clicking.
    const float k = v.elapsed * v.sampleRate;
    const float y = hatMix (metal, hiss, v.noiseAmount) * a * std::min (k / 8.0f, 1.0f);

    if (v.amp.level < endLevel)
        v.active = false;
    return y;
}

float tickCymbal (AnalogVoice& v)
{
    const float m = squareSum<3> (v) / 6.0f;
    const float low = svfBandPass (v.filters[0], m);
    const float high = svfBandPass (v.filters[1], m);
    const float n = drawNoise (v.noise);

    // One high-pass state deliberately shared by the noise and the upper band: stepping it twice per sample
    // is part of the cymbal's colour.
    const float h1 = svfHighPass (v.filters[2], n);
    const float h2 = svfHighPass (v.filters[2], high);

    const float e2 = readDecay (v.env2);
    const float a = readDecay (v.amp);
    const float y = cymbalMix (e2, low, a, h1, h2, v.noiseAmount);

    if (v.amp.level < endLevel)
        v.active = false;
    return y;
}

template <int width> int tomStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    alignas (64) float arg[stagePadded], amp[stagePadded], noisePart[stagePadded];
    int n = 0;
    if (v.click.level < negligibleLevel && v.noiseEnv.level >= negligibleLevel)
    {
        // Most of a hit after its first few milliseconds: the stick is over, the skin sounds on. Few enough values
        // that the filter's state stays in registers, and the chains of the pitch, the phase and the filter overlap.
        auto skin = doubled (v.filters[0]);
        while (n < count)
        {
            const float p = readDecay (v.pitch);
            arg[n] = advancePhase (v.phase1, v.f0 * (1.0f + v.depth * p), v.invRate);
            amp[n] = readDecay (v.amp);
            v.noise = xorshift32 (v.noise); // the stick's draw
            noisePart[n] = readDecay (v.noiseEnv) * skin.lowPass (drawNoise (v.noise));
            v.elapsed += v.invRate;
            ++n;
            if (v.amp.level < endLevel)
            {
                v.active = false;
                break;
            }
            if (v.noiseEnv.level < negligibleLevel)
                break; // the rest of the stretch below, without the skin
        }
        keep (skin, v.filters[0]);
    }

    const int start = n;
    while (n < count && v.active)
    {
        const float p = readDecay (v.pitch);
        arg[n] = advancePhase (v.phase1, v.f0 * (1.0f + v.depth * p), v.invRate);
        amp[n] = readDecay (v.amp);
        v.elapsed += v.invRate;
        ++n;
        if (v.amp.level < endLevel)
        {
            v.active = false;
            break;
        }
    }

    // The noise in a loop of its own, with few enough values that the filters' states stay in registers. The stick
    // and the skin noise each stop once their envelopes have died away, long before the body; both draws go on while
    // either sounds, so the skin keeps its own noise values.
    if (start < n)
    {
        auto skin = doubled (v.filters[0]);
        auto stick = doubled (v.filters[1]);
        for (int k = start; k < n; ++k)
        {
            const bool stickOn = v.click.level >= negligibleLevel;
            const bool skinOn = v.noiseEnv.level >= negligibleLevel;
            float stickPart = 0.0f;
            float skinPart = 0.0f;
            if (stickOn || skinOn)
            {
                const float n1 = drawNoise (v.noise);
                const float n2 = drawNoise (v.noise);
                if (stickOn)
                    stickPart = readDecay (v.click) * stick.highPass (n1);
                if (skinOn)
                    skinPart = readDecay (v.noiseEnv) * skin.lowPass (n2);
            }
            noisePart[k] = stickPart + skinPart;
        }
        keep (skin, v.filters[0]);
        keep (stick, v.filters[1]);
    }

    padStretch<width> (n, {arg, amp, noisePart});
    const float drive = v.drive;
    const float driveNorm = v.driveNorm;
    finishStretch<width> (v, out, n, needed,
                          [&arg, &amp, &noisePart, drive, driveNorm] (auto load)
                          {
                              const auto driven = drive * (load (noisePart) + load (amp) * vectorSine (load (arg)));
                              return vectorTanh (driven) / driveNorm;
                          });
    return n;
}

float tickCowbell (AnalogVoice& v)
{
    const float m = squareSum<1> (v) / 2.0f;
    const float bell = svfBandPass (v.filters[0], m);
    const float n = drawNoise (v.noise);
    const float strike = svfBandPass (v.filters[2], n);

    const float e1 = readDecay (v.amp);
    const float e2 = readDecay (v.env2);
    const float c = readDecay (v.click);
    const float y = svfLowPass (v.filters[1], cowbellMix (e1, e2, c, bell, strike));

    if (v.env2.level < endLevel)
        v.active = false;
    return y;
}

template <int width> int claveStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    alignas (64) float arg1[stagePadded], arg2[stagePadded], amp[stagePadded], env2[stagePadded], click[stagePadded];
    int n = 0;
    while (n < count)
    {
        arg1[n] = advancePhase (v.phase1, v.f0, v.invRate);
        arg2[n] = advancePhase (v.phase2, 2.27f * v.f0, v.invRate);
        amp[n] = readDecay (v.amp);
        env2[n] = readDecay (v.env2);
        click[n] = v.click.level >= negligibleLevel ? readDecay (v.click) * drawNoise (v.noise) : 0.0f;
        v.elapsed += v.invRate;
        ++n;
        if (v.amp.level < endLevel)
        {
            v.active = false;
            break;
        }
    }

    padStretch<width> (n, {arg1, arg2, amp, env2, click});
    finishStretch<width> (v, out, n, needed,
                          [&arg1, &arg2, &amp, &env2, &click] (auto load)
                          {
                              const auto tones =
                                  load (amp) * vectorSine (load (arg1)) + load (env2) * vectorSine (load (arg2));
                              return 0.8f * (tones + load (click));
                          });
    return n;
}

template <int width> int congaStage (AnalogVoice& v, float* out, int count, const bool* needed)
{
    alignas (64) float arg[stagePadded], amp[stagePadded], slap[stagePadded];
    int n = 0;
    while (n < count)
    {
        const float p = readDecay (v.pitch);
        arg[n] = advancePhase (v.phase1, v.f0 * (1.0f + v.depth * p), v.invRate);
        amp[n] = readDecay (v.amp);
        slap[n] = v.noiseEnv.level >= negligibleLevel
                      ? readDecay (v.noiseEnv) * svfBandPass (v.filters[0], drawNoise (v.noise))
                      : 0.0f;
        v.elapsed += v.invRate;
        ++n;
        if (v.amp.level < endLevel)
        {
            v.active = false;
            break;
        }
    }

    padStretch<width> (n, {arg, amp, slap});
    finishStretch<width> (v, out, n, needed,
                          [&arg, &amp, &slap] (auto load)
                          { return load (amp) * vectorSine (load (arg)) + load (slap); });
    return n;
}

float tickShaker (AnalogVoice& v)
{
    const float n = drawNoise (v.noise);
    const float grains = svfHighPass (v.filters[0], n);

    const bool inAttack = v.elapsed < v.attack;
    const float level = inAttack ? std::min (v.elapsed / v.attack, 1.0f) : readDecay (v.amp);
    const float y = 1.6f * level * grains;

    if (!inAttack && v.amp.level < endLevel)
        v.active = false;
    return y;
}

float tickTambourine (AnalogVoice& v)
{
    const float metal = sixJingles (v) / 6.0f;
    const float n = drawNoise (v.noise);
    const float shaped = svfHighPass (v.filters[0], 0.5f * n + 0.7f * metal);

    if (v.burstIndex < 3 && v.nextBurst <= v.elapsed)
    {
        v.burstLevel = 1.0f - 0.25f * static_cast<float> (v.burstIndex);
        ++v.burstIndex;
        v.nextBurst += v.burstSpacing;
    }
    const float j = v.burstLevel;
    v.burstLevel *= v.burstCoef;

    const float a = readDecay (v.amp);
    const float y = 1.5f * shaped * (0.6f * j + 0.7f * a);

    if (v.burstIndex >= 3 && v.amp.level < endLevel)
        v.active = false;
    return y;
}

//==============================================================================
void startKick (AnalogVoice& v, float r, float d, float t, float w, float s)
{
    const float fs = v.sampleRate;
    v.f0 = 50.0f * r;
    const float c = std::clamp (50.0f / v.f0, 1.0f, 4.0f);
    v.gainComp = std::min (std::pow (c, 0.35f), 1.6f);

    float drive = 1.0f;
    v.hold = 0;
    v.pitch.level = 1.0f;
    v.amp.level = 1.0f;

    switch (v.model)
    {
        case boom:
            v.depth = 2.2f * std::pow (w, 1.5f) + 0.15f;
            v.pitch.coef = envelopeCoef (0.08f * w + 0.04f, fs);
            v.amp.coef = envelopeCoef (5.0f * std::pow (d, 8.0f) + 2.6f * d * d + 0.12f, fs);
            setEnvelope (v.click, 0.4f * s + 0.05f, 0.005f, fs);
            setupSvf (v.filters[0], 1400.0f, 0.7f, fs);
            drive = 7.0f * t * t + 1.0f;
            break;
        case punch:
            v.depth = 4.0f * std::pow (w, 1.4f) + 0.6f;
            v.pitch.coef = envelopeCoef (0.05f * w + 0.03f, fs);
            v.amp.coef = envelopeCoef (1.2f * d * d + 0.08f, fs);
            setEnvelope (v.click, 0.6f * s + 0.1f, 0.008f, fs);
            setupSvf (v.filters[0], 3000.0f, 0.8f, fs);
            drive = 6.0f * t * t + 1.5f;
            break;
        default: // sub
            v.depth = 1.8f * w + 0.2f;
            v.pitch.coef = envelopeCoef (0.6f * w + 0.1f, fs);
            v.amp.coef = envelopeCoef (5.0f * d * d + 0.3f, fs);
            v.hold = static_cast<int32_t> ((0.4f * d + 0.05f) * fs);
            setEnvelope (v.click, 0.3f * s + 0.03f, 0.005f, fs);
            setupSvf (v.filters[0], 1800.0f, 0.7f, fs);
            drive = 9.0f * t * t + 1.5f;
            break;
    }

    v.drive = drive * std::sqrt (c);
    v.driveNorm = fastTanh (v.drive);
    v.phase1 = 0.0;
}

void startSnare (AnalogVoice& v, float r, float d, float t, float s)
{
    const float fs = v.sampleRate;
    v.f0 = 180.0f * r;
    v.depth = 0.12f;
    setEnvelope (v.pitch, 1.0f, 0.03f, fs);
    v.phase1 = 0.0;
    v.phase2 = 0.25;
    const float bodyTime = 0.3f * d + 0.08f;
    setEnvelope (v.amp, 1.0f, bodyTime, fs);
    setEnvelope (v.env2, 1.0f, 0.7f * bodyTime, fs);
    setEnvelope (v.noiseEnv, 1.1f * s + 0.15f, 0.45f * d + 0.1f, fs);
    setupSvf (v.filters[0], 900.0f + 5000.0f * t, 0.7f, fs);
    setupSvf (v.filters[1], 12000.0f, 0.6f, fs);
    v.driveNorm = fastTanh (1.5f);
}

void startRimShot (AnalogVoice& v, float r, float d, float t, float s)
{
    const float fs = v.sampleRate;
    v.f0 = 500.0f * r;
    v.phase1 = 0.0;
    v.phase2 = 0.0;
    setEnvelope (v.amp, 1.0f, 0.1f * d + 0.02f, fs);
    setEnvelope (v.click, 0.8f * s, 0.003f, fs);
    setupSvf (v.filters[0], 300.0f + 1500.0f * t, 0.7f, fs);
}

void startHandClap (AnalogVoice& v, float r, float d, float t, float s)
{
    const float fs = v.sampleRate;
    setupSvf (v.filters[0], (0.6f * t + 0.8f) * 1000.0f * r, 1.5f, fs);
    setupSvf (v.filters[1], 600.0f, 0.7f, fs);

    const float spacing = 0.005f * s + 0.008f;
    v.burstCount = 3 + static_cast<int32_t> (std::round (2.0f * s));
    v.burstSpacing = spacing;
    v.burstIndex = 0;
    v.nextBurst = spacing;
    v.burstLevel = 1.0f;
    v.burstCoef = std::exp (-1.0f / ((spacing / 3.2f) * fs));

    setEnvelope (v.tail, 0.38f, 0.5f * d + 0.08f, fs);
    v.ramp = 0.0f;
    v.rampStep = 1.0f / (0.006f * fs);
}

void startMetal (AnalogVoice& v, float r, float d, float t, float s)
{
    const float fs = v.sampleRate;
    startSquares (v, metalRatios, r);
    v.noiseAmount = 0.8f * s;

    if (v.type == cymbal)
    {
        setupSvf (v.filters[0], 3440.0f, 1.5f, fs);
        setupSvf (v.filters[1], (0.4f * t + 0.8f) * 7100.0f, 1.0f, fs);
        setupSvf (v.filters[2], 6000.0f, 0.7f, fs);
        const float bodyTime = 3.0f * d + 0.6f;
        setEnvelope (v.amp, 1.0f, bodyTime, fs);
        setEnvelope (v.env2, 0.5f, 0.35f * bodyTime, fs);
        return;
    }

    setupSvf (v.filters[0], 7000.0f + 2500.0f * t, 0.9f, fs);
    setupSvf (v.filters[1], 6000.0f + 2000.0f * t, 0.7f, fs);
    setupSvf (v.filters[2], 7000.0f, 0.7f, fs);
    const float time = v.type == closedHat ? 0.22f * std::pow (d, 1.2f) + 0.02f : 1.3f * d + 0.12f;
    setEnvelope (v.amp, 1.0f, time, fs);
}

void startTom (AnalogVoice& v, float r, float d, float t, float w, float s)
{
    const float fs = v.sampleRate;
    const float base = v.type == lowTom ? 82.0f : (v.type == midTom ? 122.0f : 170.0f);
    v.f0 = base * r;
    v.depth = 0.9f * std::pow (w, 1.3f) + 0.06f;
    setEnvelope (v.pitch, 1.0f, 0.2f * w + 0.06f, fs);
    v.phase1 = 0.0;
    setEnvelope (v.amp, 1.0f, 1.1f * d + 0.12f, fs);
    setEnvelope (v.noiseEnv, 0.25f * t, 0.2f * d + 0.05f, fs);
    setEnvelope (v.click, 0.5f * s, 0.004f, fs);
    v.drive = 1.5f * t + 1.0f;
    v.driveNorm = fastTanh (v.drive);
    setupSvf (v.filters[0], 1500.0f, 0.7f, fs);
    setupSvf (v.filters[1], 3500.0f, 0.7f, fs);
}

void startCowbell (AnalogVoice& v, float r, float d, float t, float s)
{
    const float fs = v.sampleRate;
    setSquare (v.squares[0], 540.0f * r, fs, 0.0);
    setSquare (v.squares[1], 800.0f * r, fs, 0.0);
    v.quietSquares = 0;
    setupSvf (v.filters[0], (0.8f * t + 0.75f) * 800.0f * r, 2.5f, fs);
    setupSvf (v.filters[1], 6000.0f, 0.7f, fs);
    setupSvf (v.filters[2], 3000.0f, 1.0f, fs);
    setEnvelope (v.amp, 0.65f, 0.018f, fs);
    setEnvelope (v.env2, 0.35f, 0.7f * d + 0.08f, fs);
    setEnvelope (v.click, 0.6f * s, 0.004f, fs);
}

void startPercussion (AnalogVoice& v, float r, float d, float t, float w, float s)
{
    const float fs = v.sampleRate;
    switch (v.model)
    {
        case clave:
            v.f0 = 2500.0f * r;
            v.phase1 = 0.0;
            v.phase2 = 0.0;
            setEnvelope (v.amp, 1.0f, 0.08f * d + 0.02f, fs);
            setEnvelope (v.env2, 0.4f * t, 0.04f * d + 0.015f, fs);
            setEnvelope (v.click, 0.5f * s, 0.002f, fs);
            break;
        case conga:
            v.f0 = 280.0f * r;
            v.depth = 0.3f * w + 0.05f;
            setEnvelope (v.pitch, 1.0f, 0.04f, fs);
            v.phase1 = 0.0;
            setEnvelope (v.amp, 1.0f, 0.45f * d + 0.08f, fs);
            setEnvelope (v.noiseEnv, 0.4f * t, 0.012f, fs);
            setupSvf (v.filters[0], 2000.0f, 1.0f, fs);
            break;
        case shaker:
            setupSvf (v.filters[0], 5000.0f + 3000.0f * t, 0.7f, fs);
            v.attack = (1.0f - s) * 0.015f + 0.002f;
            setEnvelope (v.amp, 1.0f, 0.25f * d + 0.03f, fs);
            break;
        default: // tambourine
            startSquares (v, jingleRatios, r);
            setupSvf (v.filters[0], 6000.0f, 0.7f, fs);
            v.burstCount = 3;
            v.burstIndex = 0;
            v.nextBurst = 0.0f;
            v.burstLevel = 0.0f;
            v.burstSpacing = 0.008f * s + 0.006f;
            v.burstCoef = std::exp (-1.0f / (0.01f * fs));
            setEnvelope (v.amp, 1.0f, 0.5f * d + 0.08f, fs);
            break;
    }
}

} // namespace

//==============================================================================
void startAnalogVoice (AnalogVoice& v, int type, const VoiceParams& params, float gain, float sampleRate, uint32_t seed)
{
    if (type < 0 || type >= numVoiceTypes)
    {
        v.active = false;
        return;
    }

    const float r = std::pow (2.0f, params.tune / 12.0f);
    const float d = std::clamp (params.decay, 0.0f, 1.0f);
    const float t = std::clamp (params.tone, 0.0f, 1.0f);
    const float w = std::clamp (params.sweep, 0.0f, 1.0f);
    const float s = std::clamp (params.snap + 0.15f * params.accent, 0.0f, 1.0f);

    v.type = type;
    if (type == kick)
        v.model = std::clamp (params.model, 0, numKickModels - 1);
    else if (type == percussion)
        v.model = std::clamp (params.model, 0, numPercussionModels - 1);
    else
        v.model = 0;
    v.sampleRate = sampleRate;
    v.invRate = 1.0f / sampleRate;
    v.gain = gain;
    v.elapsed = 0.0f;
    v.active = true;
    v.noise = seed | 1u;
    for (auto& f : v.filters)
    {
        f.ic1 = 0.0f;
        f.ic2 = 0.0f;
    }

    switch (type)
    {
        case kick:
            startKick (v, r, d, t, w, s);
            break;
        case snare:
            startSnare (v, r, d, t, s);
            break;
        case rimShot:
            startRimShot (v, r, d, t, s);
            break;
        case handClap:
            startHandClap (v, r, d, t, s);
            break;
        case closedHat:
        case openHat:
        case cymbal:
            startMetal (v, r, d, t, s);
            break;
        case lowTom:
        case midTom:
        case highTom:
            startTom (v, r, d, t, w, s);
            break;
        case cowbell:
            startCowbell (v, r, d, t, s);
            break;
        default:
            startPercussion (v, r, d, t, w, s);
            break;
    }
}

namespace
{

using TickFunction = float (*) (AnalogVoice&);

// One sample of an active voice of a known kind: trimmed to its type's level, with the clock advanced.
template <TickFunction tick> inline float tickTrimmed (AnalogVoice& v)
{
    const float y = tick (v) * v.gain * typeGains[v.type];
    v.elapsed += v.invRate;
    return y;
}

// Flattened, so the tick is inlined into the loop and the copy of the voice never escapes: the compiler can then keep
// its state in registers, as out cannot alias it.
template <TickFunction tick, bool masked>
[[gnu::flatten]] int renderWith (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    AnalogVoice v = voice;
    int n = 0;
    while (n < count && v.active)
    {
        if constexpr (masked)
            v.wanted = needed[n];
        out[n++] = tickTrimmed<tick> (v);
    }
    v.wanted = true;
    voice = v;
    return n;
}

template <TickFunction tick> int renderWith (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    return needed != nullptr ? renderWith<tick, true> (voice, out, count, needed)
                             : renderWith<tick, false> (voice, out, count, needed);
}

using StageFunction = int (*) (AnalogVoice&, float*, int, const bool*);

// A staged voice over any count, a stretch at a time, on a copy of the voice whose state the compiler can then keep in
// registers.
template <StageFunction stage>
inline int renderStretches (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    AnalogVoice v = voice;
    int n = 0;
    while (n < count && v.active)
        n += stage (v, out + n, std::min (count - n, stageLength), needed != nullptr ? needed + n : nullptr);
    voice = v;
    return n;
}

template <StageFunction stage>
[[gnu::flatten]] int renderStaged (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    return renderStretches<stage> (voice, out, count, needed);
}

#if defined(__x86_64__)
// The stages' groups of eight take one instruction per operation instead of two where the processor has 256-bit
// vectors (wideVectors), without fused multiply-adds, so the samples are the same either way.
template <StageFunction stage>
[[gnu::flatten, gnu::target ("avx2")]] int renderStagedWide (AnalogVoice& voice, float* out, int count,
                                                             const bool* needed)
{
    return renderStretches<stage> (voice, out, count, needed);
}

// With AVX-512 the stages work groups of sixteen: twice as many samples in flight.
template <StageFunction stage>
[[gnu::flatten, gnu::target ("avx2,avx512f,avx512vl")]] int renderStaged512 (AnalogVoice& voice, float* out, int count,
                                                                             const bool* needed)
{
    return renderStretches<stage> (voice, out, count, needed);
}

// stage16: the stage with groups of sixteen, stage8: with groups of eight.
template <StageFunction stage16, StageFunction stage8>
int renderStagedBest (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    if (vectors512)
        return renderStaged512<stage16> (voice, out, count, needed);
    return wideVectors ? renderStagedWide<stage8> (voice, out, count, needed)
                       : renderStaged<stage8> (voice, out, count, needed);
}
#else
template <StageFunction, StageFunction stage8>
int renderStagedBest (AnalogVoice& voice, float* out, int count, const bool* needed)
{
    return renderStaged<stage8> (voice, out, count, needed);
}
#endif

// One sample of a staged voice: the same samples as renderAnalogVoice.
template <StageFunction stage> float tickStaged (AnalogVoice& v)
{
    float y = 0.0f;
    stage (v, &y, 1, nullptr);
    return y;
}

//==============================================================================
// The metallic voices rendered a stretch at a time, with the same arithmetic as their ticks and so the same samples
// (the filters' doubled coefficients aside, see DoubledSvf): the envelope that ends the hit is read ahead for the
// stretch, and the squares' sums are worked out ahead for it (squareStretch), so that the loop over its samples has no
// branch and the filters stay in registers. The filter chains of successive samples overlap.

// squareStretch's sums where its closed form does not apply, a sample at a time.
template <int pairs> void squaresOneByOne (AnalogVoice& v, int n, float* sums)
{
    if (!pairsApply (v.squares, 2 * pairs))
    {
        for (int i = 0; i < n; ++i)
            sums[i] = squareSum<pairs> (v) / static_cast<float> (2 * pairs);
        return;
    }
    SquareBank<pairs> bank (v);
    for (int i = 0; i < n; ++i)
        sums[i] = bank.next() / static_cast<float> (2 * pairs);
    bank.store (v);
}

// The squares' sums for a stretch of up to length samples: in closed form where it applies, else a sample at a time.
template <int pairs, int width, int length = squareStretchLength> void squareSums (AnalogVoice& v, int n, float* sums)
{
    if (!squareStretch<2 * pairs, width, length> (v, n, sums))
        squaresOneByOne<pairs> (v, n, sums);
}

// Samples per stretch: the envelope buffer stays small on the stack.
constexpr int metalStretch = 64;

// The stretch of the voices rendered together (metalStretchTogether): twice as long, so that what each stretch costs
// besides its samples (setting up, the squares' parts that do not depend on the samples, and the first and last
// samples of the filters that lag) counts half as much.
constexpr int togetherStretch = 2 * metalStretch;

// True where an envelope surely stays at or above the end level through the next count samples (at most
// longest, a power of two up to togetherStretch): then its levels can be read in the loop over the samples, which
// needs no exit. Each step rounds by at most 2^-24 of the level, together under 8e-6 over 128 steps, inside the
// margin kept here; coef^longest in double, by squaring, is as good as exact.
template <int longest = metalStretch> inline bool outlasts (const Envelope& e, int count)
{
    static_assert (longest <= togetherStretch && (longest & (longest - 1)) == 0);
    double c = static_cast<double> (e.coef);
    for (int i = 1; i < longest; i *= 2)
        c *= c;
    return count <= longest && e.coef <= 1.0f &&
           static_cast<double> (e.level) * c * (1.0 - 1.0e-5) >= static_cast<double> (endLevel);
}

// The level of an envelope for sample i of a stretch: read here, or read ahead into levels.
template <bool inLoop> inline float levelAt (Envelope& e, const float* levels, int i)
{
    if constexpr (inLoop)
        return readDecay (e);
    else
        return levels[i];
}

// Reads an envelope for up to count samples into levels, as readDecay, and returns how many samples the hit has left
// in this stretch: it ends with the sample after which the level falls below the end level.
int readEnvelopeUntilEnd (Envelope& e, float* levels, int count, bool& active)
{
    for (int i = 0; i < count; ++i)
    {
        levels[i] = readDecay (e);
        if (e.level < endLevel)
        {
            active = false;
            return i + 1;
        }
    }
    return count;
}

// What a metallic voice reads or changes in every sample, copied out of the voice for a render call rather than the
// whole voice: the compiler keeps it in registers, as the output cannot alias it.
struct MetalLocals
{
    uint32_t noise;
    float elapsed;
    Envelope amp, env2, click;
    const float invRate, sampleRate, noiseAmount, gain, trim;

    explicit MetalLocals (const AnalogVoice& v)
        : noise (v.noise), elapsed (v.elapsed), amp (v.amp), env2 (v.env2), click (v.click), invRate (v.invRate),
          sampleRate (v.sampleRate), noiseAmount (v.noiseAmount), gain (v.gain), trim (typeGains[v.type])
    {
    }

    void store (AnalogVoice& v) const
    {
        v.noise = noise;
        v.elapsed = elapsed;
        v.amp = amp;
        v.env2 = env2;
        v.click = click;
    }
};

template <int width> int renderHat (AnalogVoice& v, float* out, int count)
{
    MetalLocals s (v);
    int done = 0;
    while (done < count && v.active)
    {
        float amp[metalStretch];
        const int want = std::min (count - done, metalStretch);
        const bool lasting = outlasts (s.amp, want);
        const int n = lasting ? want : readEnvelopeUntilEnd (s.amp, amp, want, v.active);
        float squares[metalStretch];
        squareSums<3, width> (v, n, squares);

        // Three filters side by side: the band-pass of the squares (lane 0) and the high-pass of the noise (lane 1)
        // on a sample, and the second filter of the squares (lane 2) on the band-pass output of two samples before,
        // so that one step of four lanes does the work of both steps without waiting on the step just before; each
        // filter sees its inputs in the same order as ever. The stretch's first two samples run lanes 0 and 1 alone,
        // and its last two lane 2 alone.
        auto filters = doubled (v.filters[0], v.filters[2], v.filters[1]);
        float* y = out + done;
        // The onset ramp is 1 from its eighth sample on, and the clock only moves forward: past it, the
        // multiplication by 1 is left out.
        const bool ramped = s.elapsed * s.sampleRate < 8.0f;
        auto run = [&] (auto ramping, auto inLoop)
        {
            auto emit = [&] (int i, float metal, float hiss)
            {
                // A short onset ramp over the first eight samples keeps the attack from clicking.
                float level = hatMix (metal, hiss, s.noiseAmount) * levelAt<decltype (inLoop)::value> (s.amp, amp, i);
                if constexpr (decltype (ramping)::value)
                    level *= std::min (s.elapsed * s.sampleRate / 8.0f, 1.0f);
                s.elapsed += s.invRate;
                y[i] = level * s.gain * s.trim;
            };

            // Per sample: the hiss, and the second filter's input.
            float hiss[metalStretch], band[metalStretch];
            Floats4 band2, low2;
            const int lead = std::min (n, 2);
            for (int i = 0; i < lead; ++i)
            {
                const Floats4 x = {squares[i], drawNoise (s.noise), 0.0f, 0.0f};
                filters.stepLanes (x, band2, low2, Bits4{~0u, ~0u, 0u, 0u});
                hiss[i] = highPassOutput (x[1], filters.k[1], band2[1], low2[1]);
                band[i] = band2[0] * 0.5f;
            }
            for (int i = 2; i < n; ++i)
            {
                const Floats4 x = {squares[i], drawNoise (s.noise), band[i - 2], 0.0f};
                filters.step (x, band2, low2);
                const Floats4 high = highPassOutput (x, filters.k, band2, low2);
                emit (i - 2, high[2], hiss[i - 2]);
                hiss[i] = high[1];
                band[i] = band2[0] * 0.5f;
            }
            for (int i = n - lead; i < n; ++i)
            {
                const Floats4 x = {0.0f, 0.0f, band[i], 0.0f};
                filters.stepLanes (x, band2, low2, Bits4{0u, 0u, ~0u, 0u});
                emit (i, highPassOutput (x[2], filters.k[2], band2[2], low2[2]), hiss[i]);
            }
        };
        if (ramped)
        {
            if (lasting)
                run (std::true_type{}, std::true_type{});
            else
                run (std::true_type{}, std::false_type{});
        }
        else if (lasting)
            run (std::false_type{}, std::true_type{});
        else
            run (std::false_type{}, std::false_type{});
        keep (filters, v.filters[0], v.filters[2], v.filters[1]);
        done += n;
    }
    s.store (v);
    return done;
}

template <int width> int renderCymbal (AnalogVoice& v, float* out, int count)
{
    MetalLocals s (v);
    int done = 0;
    while (done < count && v.active)
    {
        float amp[metalStretch];
        const int want = std::min (count - done, metalStretch);
        const bool lasting = outlasts (s.amp, want);
        const int n = lasting ? want : readEnvelopeUntilEnd (s.amp, amp, want, v.active);
        float squares[metalStretch];
        squareSums<3, width> (v, n, squares);

        // Both band-passes of the squares side by side; the shared high-pass, stepped twice, on its own. The loop
        // over the samples keeps what goes from one sample to the next (the filters' states, the envelopes) and
        // what each sample needs of it; the high-passes' outputs and the mix follow, width samples at a time, with
        // the same operations on each sample.
        auto bands = doubled (v.filters[0], v.filters[1]);
        auto shared = doubled (v.filters[2]);
        float low[metalStretch], hiss[metalStretch], hissBand2[metalStretch], hissLow2[metalStretch];
        float upper[metalStretch], upperBand2[metalStretch], upperLow2[metalStretch], e2[metalStretch];
        auto run = [&] (auto inLoop)
        {
            for (int i = 0; i < n; ++i)
            {
                const float m = squares[i];
                const Floats4 band = bands.bandPass (Floats4{m, m, 0.0f, 0.0f});
                low[i] = band[0];
                hiss[i] = drawNoise (s.noise);
                shared.step (hiss[i], hissBand2[i], hissLow2[i]);
                upper[i] = band[1];
                shared.step (band[1], upperBand2[i], upperLow2[i]);
                if constexpr (decltype (inLoop)::value)
                    amp[i] = readDecay (s.amp);
                e2[i] = readDecay (s.env2);
                s.elapsed += s.invRate;
            }
        };
        if (lasting)
            run (std::true_type{});
        else
            run (std::false_type{});

        const float k = shared.k;
        const float noiseAmount = s.noiseAmount, gain = s.gain, trim = s.trim;
        float* const y = out + done;
        const CymbalParts parts = {hiss, hissBand2, hissLow2, upper, upperBand2, upperLow2, low, amp, e2};
        auto mix = [&] (int i, auto lanes)
        { storeLanes (y + i, cymbalOutput<decltype (lanes)> (parts, i, k, noiseAmount, gain, trim)); };
        int i = 0;
        for (; i + width <= n; i += width)
            mix (i, typename FloatVectors<width>::Floats{});
        for (; i < n; ++i)
            mix (i, 0.0f);
        keep (bands, v.filters[0], v.filters[1]);
        keep (shared, v.filters[2]);
        done += n;
    }
    s.store (v);
    return done;
}

template <int width> int renderCowbell (AnalogVoice& v, float* out, int count)
{
    MetalLocals s (v);
    int done = 0;
    while (done < count && v.active)
    {
        float e2[metalStretch];
        const int want = std::min (count - done, metalStretch);
        const bool lasting = outlasts (s.env2, want);
        const int n = lasting ? want : readEnvelopeUntilEnd (s.env2, e2, want, v.active);
        float squares[metalStretch];
        squareSums<1, width> (v, n, squares);

        // The band-passes of the squares (lane 0) and of the noise (lane 1) on a sample side by side with the low-pass
        // after them (lane 2) on the mix of a few samples before, as the hats' filters: the mix takes a few operations
        // more after the band-passes than the hats' second filter input does.
        constexpr int lag = 4;
        auto filters = doubled (v.filters[0], v.filters[2], v.filters[1]);
        float* y = out + done;
        auto run = [&] (auto inLoop)
        {
            float mixed[metalStretch];
            auto mix = [&] (int i, Floats4 band2)
            {
                const Floats4 band = band2 * 0.5f;
                const float e1 = readDecay (s.amp);
                const float c = readDecay (s.click);
                const float level2 = levelAt<decltype (inLoop)::value> (s.env2, e2, i);
                s.elapsed += s.invRate;
                mixed[i] = cowbellMix (e1, level2, c, band[0], band[1]);
            };

            Floats4 band2, low2;
            const int lead = std::min (n, lag);
            for (int i = 0; i < lead; ++i)
            {
                filters.stepLanes (Floats4{squares[i], drawNoise (s.noise), 0.0f, 0.0f}, band2, low2,
                                   Bits4{~0u, ~0u, 0u, 0u});
                mix (i, band2);
            }
            for (int i = lag; i < n; ++i)
            {
                filters.step (Floats4{squares[i], drawNoise (s.noise), mixed[i - lag], 0.0f}, band2, low2);
                y[i - lag] = cowbellOutput (low2[2], s.gain, s.trim);
                mix (i, band2);
            }
            for (int i = n - lead; i < n; ++i)
            {
                filters.stepLanes (Floats4{0.0f, 0.0f, mixed[i], 0.0f}, band2, low2, Bits4{0u, 0u, ~0u, 0u});
                y[i] = cowbellOutput (low2[2], s.gain, s.trim);
            }
        };
        if (lasting)
            run (std::true_type{});
        else
            run (std::false_type{});
        keep (filters, v.filters[0], v.filters[2], v.filters[1]);
        done += n;
    }
    s.store (v);
    return done;
}

// Eight filters, one to a lane: the hat's three in lanes 0 to 2, the cowbell's in lanes 4 to 6, the cymbal's two
// band-passes in lanes 3 and 7 (idle without a cymbal).
DoubledSvf<Floats8> doubled (const SvfState* const (&f)[8])
{
    DoubledSvf<Floats8> d = {};
    for (int lane = 0; lane < 8; ++lane)
    {
        if (f[lane] == nullptr)
            continue;
        d.a1[lane] = 2.0f * f[lane]->a1;
        d.a2[lane] = 2.0f * f[lane]->a2;
        d.a3[lane] = 2.0f * f[lane]->a3;
        d.k[lane] = f[lane]->k;
        d.ic1[lane] = f[lane]->ic1;
        d.ic2[lane] = f[lane]->ic2;
    }
    return d;
}

void keep (const DoubledSvf<Floats8>& d, SvfState* const (&f)[8])
{
    for (int lane = 0; lane < 8; ++lane)
    {
        if (f[lane] == nullptr)
            continue;
        f[lane]->ic1 = d.ic1[lane];
        f[lane]->ic2 = d.ic2[lane];
    }
}

// A stretch of n samples (4 to togetherStretch) of a hat, a cowbell and, withCymbal, a cymbal in one loop, where none
// ends and the hat's onset ramp is over: their filters side by side in the lanes of one step, so that each voice's
// work runs while the others' wait on their filters' chains. Every filter sees the same operations in the same order
// as in renderHat, renderCowbell and renderCymbal, so the samples are the same. Without a cymbal, y is a copy of the
// cowbell's values that fills the cymbal's lanes and is never kept.
template <int width, bool withCymbal>
void metalStretchTogether (AnalogVoice& hat, float* hatOut, AnalogVoice& bell, float* bellOut, AnalogVoice* cymbal,
                           float* cymbalOut, int n)
{
    MetalLocals h (hat), c (bell), y (withCymbal ? *cymbal : bell);
    float hatSquares[togetherStretch], bellSquares[togetherStretch], cymbalSquares[togetherStretch];
    squareSums<3, width, togetherStretch> (hat, n, hatSquares);
    squareSums<1, width, togetherStretch> (bell, n, bellSquares);
    if constexpr (withCymbal)
        squareSums<3, width, togetherStretch> (*cymbal, n, cymbalSquares);
    SvfState* const states[8] = {
        &hat.filters[0],  &hat.filters[2],  &hat.filters[1],  withCymbal ? &cymbal->filters[0] : nullptr,
        &bell.filters[0], &bell.filters[2], &bell.filters[1], withCymbal ? &cymbal->filters[1] : nullptr};
    auto filters = doubled (states);
    // The cymbal's high-pass, stepped twice per sample, works two samples behind its band-passes, so that its chain
    // does not wait on theirs.
    constexpr int sharedLag = 2;
    static_assert (sharedLag <= 4, "the loop over the first four samples starts the high-pass's steps");
    auto shared = doubled (withCymbal ? cymbal->filters[2] : bell.filters[2]);

    // The envelopes (the hat's, the cowbell's two and its click, the cymbal's two) and the clocks in one vector
    // each: one operation moves them all on, and with their steps they take four registers instead of eighteen. A
    // lane that is not to move on in a sample is multiplied by 1 or has 0 added, which leaves it exactly as it was.
    Floats8 levels = {h.amp.level, c.amp.level, c.click.level, c.env2.level, y.amp.level, y.env2.level, 0.0f, 0.0f};
    Floats4 clocks = {h.elapsed, c.elapsed, y.elapsed, 0.0f};
    const Floats8 coefs = {h.amp.coef, c.amp.coef, c.click.coef, c.env2.coef, y.amp.coef, y.env2.coef, 1.0f, 1.0f};
    const Floats4 steps = {h.invRate, c.invRate, withCymbal ? y.invRate : 0.0f, 0.0f};
    const Floats8 hatLane = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, otherLanes = 1.0f - hatLane;
    const Floats4 hatClock = {1.0f, 0.0f, 0.0f, 0.0f}, otherClocks = 1.0f - hatClock;

    float hiss[togetherStretch], band[togetherStretch], mixed[togetherStretch];
    // The cymbal's values for its mix, as renderCymbal keeps them.
    float low[togetherStretch], upper[togetherStretch], noise[togetherStretch], noiseBand2[togetherStretch],
        noiseLow2[togetherStretch], upperBand2[togetherStretch], upperLow2[togetherStretch], amp[togetherStretch],
        e2[togetherStretch];
    // The outputs' arithmetic, which nothing carries over to the next sample, follows the loop width samples at a
    // time: the loop leaves the filters' outputs in hatOut and bellOut, and the hat's levels in hatLevels.
    float hatLevels[togetherStretch];
    auto emitHat = [&] (int i, float metal, Floats8 level)
    {
        hatOut[i] = metal;
        hatLevels[i] = level[0];
    };
    // Sample i of the cowbell's and the cymbal's band-passes.
    auto bands = [&] (int i, Floats8 band2, Floats8 level)
    {
        const Floats8 halves = band2 * 0.5f;
        mixed[i] = cowbellMix (level[1], level[3], level[2], halves[4], halves[5]);
        if constexpr (withCymbal)
        {
            low[i] = halves[3];
            upper[i] = halves[7];
            amp[i] = level[4];
            e2[i] = level[5];
        }
    };
    auto emitBell = [&] (int i, Floats8 low2) { bellOut[i] = low2[6]; };
    auto stepShared = [&] (int j)
    {
        if constexpr (withCymbal)
        {
            noise[j] = drawNoise (y.noise);
            shared.step (noise[j], noiseBand2[j], noiseLow2[j]);
            shared.step (upper[j], upperBand2[j], upperLow2[j]);
        }
    };
    auto cymbalIn = [&] (int i) { return withCymbal ? cymbalSquares[i] : 0.0f; };

    // The hat's second filter lags two samples behind its first, the cowbell's low-pass four behind its band-passes.
    Floats8 band2, low2;
    for (int i = 0; i < 4; ++i)
    {
        const Floats8 x = {hatSquares[i], drawNoise (h.noise), i < 2 ? 0.0f : band[i - 2],
                           cymbalIn (i),  bellSquares[i],      drawNoise (c.noise),
                           0.0f,          cymbalIn (i)};
        const uint32_t second = i < 2 ? 0u : ~0u;
        filters.stepLanes (x, band2, low2, Bits8{~0u, ~0u, second, ~0u, ~0u, ~0u, 0u, ~0u});
        const Floats8 high = highPassOutput (x, filters.k, band2, low2);
        const Floats8 level = levels;
        // The hat's output starts two samples late: until then only the other lanes move on.
        levels *= i < 2 ? coefs * otherLanes + hatLane : coefs;
        clocks += i < 2 ? steps * otherClocks : steps;
        if (i >= 2)
            emitHat (i - 2, high[2], level);
        if (i >= sharedLag)
            stepShared (i - sharedLag);
        hiss[i] = high[1];
        band[i] = band2[0] * 0.5f;
        bands (i, band2, level);
    }
    for (int i = 4; i < n; ++i)
    {
        const Floats8 x = {hatSquares[i],  drawNoise (h.noise), band[i - 2],  cymbalIn (i),
                           bellSquares[i], drawNoise (c.noise), mixed[i - 4], cymbalIn (i)};
        filters.step (x, band2, low2);
        const Floats8 high = highPassOutput (x, filters.k, band2, low2);
        const Floats8 level = levels;
        levels *= coefs;
        clocks += steps;
        emitHat (i - 2, high[2], level);
        stepShared (i - sharedLag);
        hiss[i] = high[1];
        band[i] = band2[0] * 0.5f;
        emitBell (i - 4, low2);
        bands (i, band2, level);
    }
    for (int i = n - 4; i < n; ++i)
    {
        const bool hatTail = i >= n - 2;
        const Floats8 x = {0.0f, 0.0f, hatTail ? band[i] : 0.0f, 0.0f, 0.0f, 0.0f, mixed[i], 0.0f};
        filters.stepLanes (x, band2, low2, Bits8{0u, 0u, hatTail ? ~0u : 0u, 0u, 0u, 0u, ~0u, 0u});
        if (hatTail)
        {
            const Floats8 level = levels;
            levels *= coefs * hatLane + otherLanes;
            clocks += steps * hatClock;
            emitHat (i, highPassOutput (x[2], filters.k[2], band2[2], low2[2]), level);
        }
        if (i >= n - sharedLag)
            stepShared (i);
        emitBell (i, low2);
    }

    const float noiseAmount = h.noiseAmount, hatGain = h.gain, hatTrim = h.trim;
    const float bellGain = c.gain, bellTrim = c.trim;
    const float k = shared.k, cymbalNoise = y.noiseAmount, cymbalGain = y.gain, cymbalTrim = y.trim;
    const CymbalParts cymbalParts = {noise, noiseBand2, noiseLow2, upper, upperBand2, upperLow2, low, amp, e2};
    auto finish = [&] (int i, auto lanes)
    {
        using Lanes = decltype (lanes);
        const auto at = [i] (const float* a) { return loadLanes<Lanes> (a + i); };
        storeLanes (hatOut + i, hatMix (at (hatOut), at (hiss), noiseAmount) * at (hatLevels) * hatGain * hatTrim);
        storeLanes (bellOut + i, cowbellOutput (at (bellOut), bellGain, bellTrim));
        if constexpr (withCymbal)
            storeLanes (cymbalOut + i, cymbalOutput<Lanes> (cymbalParts, i, k, cymbalNoise, cymbalGain, cymbalTrim));
    };
    int i = 0;
    for (; i + width <= n; i += width)
        finish (i, typename FloatVectors<width>::Floats{});
    for (; i < n; ++i)
        finish (i, 0.0f);

    h.amp.level = levels[0];
    c.amp.level = levels[1];
    c.click.level = levels[2];
    c.env2.level = levels[3];
    h.elapsed = clocks[0];
    c.elapsed = clocks[1];
    keep (filters, states);
    h.store (hat);
    c.store (bell);
    if constexpr (withCymbal)
    {
        y.amp.level = levels[4];
        y.env2.level = levels[5];
        y.elapsed = clocks[2];
        keep (shared, cymbal->filters[2]);
        y.store (*cymbal);
    }
}

// count samples of a hat, a cowbell and a cymbal (or none), as renderHat, renderCowbell and renderCymbal on each: a
// stretch in one loop where the hat and the cowbell sound through all of it and the hat's onset ramp is over, else
// one after the other. The cymbal joins them where it sounds through the stretch too and cymbalJoins, else it renders
// after them: with it the loop holds more values than sixteen vector registers take, and spilling them costs more
// than it saves.
template <int width, bool cymbalJoins>
void renderMetalTogether (AnalogVoice& hat, float* hatOut, AnalogVoice& bell, float* bellOut, AnalogVoice* cymbal,
                          float* cymbalOut, int count)
{
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, togetherStretch);
        const bool together = n >= 4 && hat.active && bell.active && hat.elapsed * hat.sampleRate >= 8.0f &&
                              outlasts<togetherStretch> (hat.amp, n) && outlasts<togetherStretch> (bell.env2, n);
        const bool cymbalToo =
            cymbalJoins && cymbal != nullptr && cymbal->active && outlasts<togetherStretch> (cymbal->amp, n);
        if (together && cymbalToo)
            metalStretchTogether<width, true> (hat, hatOut + done, bell, bellOut + done, cymbal, cymbalOut + done, n);
        else
        {
            if (together)
                metalStretchTogether<width, false> (hat, hatOut + done, bell, bellOut + done, nullptr, nullptr, n);
            else
            {
                if (hat.active)
                    renderHat<width> (hat, hatOut + done, n);
                if (bell.active)
                    renderCowbell<width> (bell, bellOut + done, n);
            }
            if (cymbal != nullptr && cymbal->active)
                renderCymbal<width> (*cymbal, cymbalOut + done, n);
        }
        done += n;
    }
}

using MetalFunction = int (*) (AnalogVoice&, float*, int);

#if defined(__x86_64__)
// With 256-bit vectors available the metallic voices take the three-operand forms of the same instructions, and the
// squares' search eight samples at a time; the samples are the same, no fused multiply-adds either.
template <MetalFunction render>
[[gnu::flatten, gnu::target ("avx2")]] int renderMetalWide (AnalogVoice& voice, float* out, int count)
{
    return render (voice, out, count);
}

// Flattened, so that the squares' stretch and the sample loops are inlined into one function, as in the wide variant.
template <MetalFunction render> [[gnu::flatten]] int renderMetal (AnalogVoice& voice, float* out, int count)
{
    return render (voice, out, count);
}

// With 512-bit vectors the squares' search and the outputs go sixteen samples at a time: fewer instructions for the
// same operations on each sample.
template <MetalFunction render>
[[gnu::flatten, gnu::target ("avx2,avx512f,avx512vl")]] int renderMetal512 (AnalogVoice& voice, float* out, int count)
{
    return render (voice, out, count);
}

// widest: the variant for 512-bit vectors, wide: for 256-bit ones, narrow: for 128-bit ones.
template <MetalFunction widest, MetalFunction wide, MetalFunction narrow>
int renderMetalBest (AnalogVoice& voice, float* out, int count)
{
    if (vectors512)
        return renderMetal512<widest> (voice, out, count);
    return wideVectors ? renderMetalWide<wide> (voice, out, count) : renderMetal<narrow> (voice, out, count);
}
#else
template <MetalFunction, MetalFunction, MetalFunction narrow>
[[gnu::flatten]] int renderMetalBest (AnalogVoice& voice, float* out, int count)
{
    return narrow (voice, out, count);
}
#endif

#if defined(__x86_64__)
// Only where the processor has 256-bit vectors: the filters then take one step per sample.
[[gnu::flatten, gnu::target ("avx2")]] void renderMetalTogetherWide (AnalogVoice& hat, float* hatOut, AnalogVoice& bell,
                                                                     float* bellOut, AnalogVoice* cymbal,
                                                                     float* cymbalOut, int count)
{
    renderMetalTogether<8, false> (hat, hatOut, bell, bellOut, cymbal, cymbalOut, count);
}

// With AVX-512 the cymbal joins in, its filters' states in the 32 vector registers: the filters take the same 256-bit
// operations, the squares and the outputs go sixteen samples at a time, so the samples are the same.
[[gnu::flatten, gnu::target ("avx2,avx512f,avx512vl")]] void renderMetalTogether512 (AnalogVoice& hat, float* hatOut,
                                                                                     AnalogVoice& bell, float* bellOut,
                                                                                     AnalogVoice* cymbal,
                                                                                     float* cymbalOut, int count)
{
    renderMetalTogether<16, true> (hat, hatOut, bell, bellOut, cymbal, cymbalOut, count);
}
#endif

float tickPercussion (AnalogVoice& v)
{
    switch (v.model)
    {
        case clave:
            return tickStaged<claveStage<8>> (v);
        case conga:
            return tickStaged<congaStage<8>> (v);
        case shaker:
            return tickTrimmed<tickShaker> (v);
        default:
            return tickTrimmed<tickTambourine> (v);
    }
}

} // namespace

float tickAnalogVoice (AnalogVoice& v)
{
    if (!v.active)
        return 0.0f;

    switch (v.type)
    {
        case kick:
            return tickStaged<kickStage<8>> (v);
        case snare:
            return tickStaged<snareStage<8>> (v);
        case rimShot:
            return tickStaged<rimShotStage<8>> (v);
        case handClap:
            return tickTrimmed<tickHandClap> (v);
        case closedHat:
        case openHat:
            return tickTrimmed<tickHat> (v);
        case cymbal:
            return tickTrimmed<tickCymbal> (v);
        case lowTom:
        case midTom:
        case highTom:
            return tickStaged<tomStage<8>> (v);
        case cowbell:
            return tickTrimmed<tickCowbell> (v);
        default:
            return tickPercussion (v);
    }
}

int renderAnalogVoice (AnalogVoice& v, float* out, int count, const bool* needed)
{
    if (!v.active)
        return 0;

    // The kind of voice is chosen once per stretch instead of once per sample.
    switch (v.type)
    {
        case kick:
            return renderStagedBest<kickStage<16>, kickStage<8>> (v, out, count, needed);
        case snare:
            return renderStagedBest<snareStage<16>, snareStage<8>> (v, out, count, needed);
        case rimShot:
            return renderStagedBest<rimShotStage<16>, rimShotStage<8>> (v, out, count, needed);
        case handClap:
            return renderWith<tickHandClap> (v, out, count, needed);
        case closedHat:
        case openHat:
            return renderMetalBest<renderHat<16>, renderHat<8>, renderHat<4>> (v, out, count);
        case cymbal:
            return renderMetalBest<renderCymbal<16>, renderCymbal<8>, renderCymbal<4>> (v, out, count);
        case lowTom:
        case midTom:
        case highTom:
            return renderStagedBest<tomStage<16>, tomStage<8>> (v, out, count, needed);
        case cowbell:
            return renderMetalBest<renderCowbell<16>, renderCowbell<8>, renderCowbell<4>> (v, out, count);
        default:
            switch (v.model)
            {
                case clave:
                    return renderStagedBest<claveStage<16>, claveStage<8>> (v, out, count, needed);
                case conga:
                    return renderStagedBest<congaStage<16>, congaStage<8>> (v, out, count, needed);
                case shaker:
                    return renderWith<tickShaker> (v, out, count, needed);
                default:
                    return renderWith<tickTambourine> (v, out, count, needed);
            }
    }
}

MetalPartner metalPartner ([[maybe_unused]] const AnalogVoice& v)
{
#if defined(__x86_64__)
    if (v.active && wideVectors)
    {
        switch (v.type)
        {
            case closedHat:
            case openHat:
                return MetalPartner::hat;
            case cowbell:
                return MetalPartner::cowbell;
            case cymbal:
                return MetalPartner::cymbal;
            default:
                break;
        }
    }
#endif
    return MetalPartner::none;
}

void renderMetalTogether (AnalogVoice& hat, float* hatOut, AnalogVoice& bell, float* bellOut, AnalogVoice* cymbalVoice,
                          float* cymbalOut, int count)
{
#if defined(__x86_64__)
    if (metalPartner (hat) == MetalPartner::hat && metalPartner (bell) == MetalPartner::cowbell &&
        (cymbalVoice == nullptr || metalPartner (*cymbalVoice) == MetalPartner::cymbal))
    {
        if (vectors512)
            renderMetalTogether512 (hat, hatOut, bell, bellOut, cymbalVoice, cymbalOut, count);
        else
            renderMetalTogetherWide (hat, hatOut, bell, bellOut, cymbalVoice, cymbalOut, count);
        return;
    }
#endif
    renderAnalogVoice (hat, hatOut, count);
    renderAnalogVoice (bell, bellOut, count);
    if (cymbalVoice != nullptr)
        renderAnalogVoice (*cymbalVoice, cymbalOut, count);
}

} // namespace bexil
