#include "engine/PadEngine.h"

#include "engine/FastTanh.h"
#include "engine/Floats4.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace bexil
{
namespace
{

constexpr float pi = 3.14159265358979f;
constexpr float sqrt2 = 1.41421356237f;
constexpr float ln256 = 5.54517744448f;
constexpr float endLevel = 0.0001f;
constexpr int peakGroup = 32;
// Samples each stage of renderPadGroup works through at a time. Each stretch costs every sounding pad and voice some
// setting up, which in stretches of 64 came to a tenth of the render; the large buffers of these longer ones live in
// a PadScratch, not on the audio thread's stack.
constexpr int stretchLength = 512;

// The largest of count magnitudes, or 0; a NaN counts as nothing, as in std::max (peak, p).
inline float largestOf (const float* x, int count)
{
    int k = 0;
    float peak = 0.0f;
    if (count >= 4)
    {
        Floats4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
        for (; k + 4 <= count; k += 4)
        {
            const Floats4 p = load4 (x + k);
            acc = p > acc ? p : acc;
        }
        peak = largest4 (acc);
    }
    for (; k < count; ++k)
        peak = std::max (peak, x[k]);
    return peak;
}

// Voices that neither synthesise nor play a sample cost nothing and are skipped.
// One sample of a running release; true at the sample where it runs out.
inline bool stepRelease (float& level, float& rate) noexcept
{
    if (!(rate > 0.0f))
        return false;
    level -= rate;
    if (!(level <= 0.0f))
        return false;
    level = 0.0f;
    rate = 0.0f;
    return true;
}

inline bool isSounding (const PadVoice& v)
{
    return v.analog.active || v.playing;
}

// std::round for the crusher's quotients, without a library call: below 2^23 a float less its whole part is exact.
inline float roundHalfAway (float t)
{
    if (!(t > 0.0f && t < 8388608.0f))
        return std::round (t);
    const auto whole = static_cast<float> (static_cast<int32_t> (t));
    return whole + static_cast<float> (t - whole >= 0.5f); // no branch: the fraction is anyone's guess
}

// The crusher's quantisation step for a sample: levels steps per polarity along a mu-law curve (mu = 255).
inline float crushStep (float s, float levels)
{
    const float magnitude = std::min (std::abs (s), 1.0f);
    return roundHalfAway (levels * std::log (1.0f + 255.0f * magnitude) / ln256);
}

// crushStep of four samples at once where that is sure to give the same steps, true then. The quotient comes from
// a logarithm that is off by less than 2e-6 for 1 <= u <= 256; with the float expression's own rounding the two
// quotients differ by less than 1e-4 for any levels below 1000, so unless one of them lies within 1e-3 of a half
// both round to the same step.
inline bool crushSteps4 (Floats4 s, float levels, Floats4& steps)
{
    const Floats4 magnitude = abs4 (s);
    const auto inRange = magnitude <= 1.0f; // false for NaN
    if (!(levels > 0.0f && levels < 1000.0f) || !(inRange[0] && inRange[1] && inRange[2] && inRange[3]))
        return false;
    const Floats4 u = 1.0f + 255.0f * magnitude;

    // ln u = e ln 2 + ln m, with m between sqrt(1/2) and sqrt(2): a short series in z = (m - 1) / (m + 1).
    const Bits4 bits = (Bits4) u;
    Ints4 exponent = (Ints4) (bits >> 23) - 127;
    Floats4 m = (Floats4) ((bits & 0x007fffffu) | 0x3f800000u);
    const auto high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent = high ? exponent + 1 : exponent;
    const Floats4 z = (m - 1.0f) / (m + 1.0f);
    const Floats4 z2 = z * z;
    const Floats4 series = 1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f)));
    const Floats4 logU = __builtin_convertvector(exponent, Floats4) * 0.693147181f + 2.0f * z * series;

    const Floats4 t = levels * logU * (1.0f / ln256);
    const Floats4 whole = __builtin_convertvector(__builtin_convertvector(t, Ints4), Floats4);
    const Floats4 fraction = t - whole;
    const auto sure = abs4 (fraction - 0.5f) > 1.0e-3f;
    if (!(sure[0] && sure[1] && sure[2] && sure[3]))
        return false;
    steps = fraction > 0.5f ? whole + 1.0f : whole;
    return true;
}

// The mu-law curve's value at a step, with the sample's sign. The curve's value per step is remembered for the
// engine's current levels, as a pad holds only a handful of distinct steps.
inline float crushValue (PadEngine& e, float s, float step, float levels)
{
    if (s == 0.0f)
        return 0.0f;
    float value;
    if (step >= 0.0f && step < 128.0f)
    {
        if (levels != e.crushCurveLevels)
        {
            std::fill (std::begin (e.crushCurveKnown), std::end (e.crushCurveKnown), false);
            e.crushCurveLevels = levels;
        }
        const auto index = static_cast<size_t> (step);
        if (!e.crushCurveKnown[index])
        {
            e.crushCurve[index] = (std::pow (256.0f, step / levels) - 1.0f) / 255.0f;
            e.crushCurveKnown[index] = true;
        }
        value = e.crushCurve[index];
    }
    else
    {
        value = (std::pow (256.0f, step / levels) - 1.0f) / 255.0f;
    }
    return std::copysign (value, s); // value is not negative; a branch on the sign would be mispredicted half the time
}

void startSamplePart (PadEngine& e, PadVoice& v, const PadSettings& settings, float gain, float tuneOffset,
                      float decayOffset)
{
    const float fs = e.sampleRate;
    v.sample = settings.sample;
    const auto frames = static_cast<double> (v.sample->samples.size());

    // The rate of a sample comes from outside; a rate that gives no forward step must not leave a voice
    // stuck on one frame or reading at a NaN position.
    const double step =
        std::pow (2.0, (static_cast<double> (settings.tune) + tuneOffset + settings.sampleTune) / 12.0) *
        (v.sample->sampleRate / static_cast<double> (fs));

    if (frames >= 4.0 && step > 0.0 && std::isfinite (step))
    {
        v.reversed = settings.reverse;
        v.step = step;
        v.position = v.reversed ? frames - 1.5 : 0.0;
        v.envLevel = 1.0f;
        v.sampleGain = gain;

        float sd = settings.sampleDecay;
        if (sd < 0.995f)
            sd += decayOffset;
        sd = std::clamp (sd, 0.0f, 1.0f);
        v.envCoef = sd >= 0.995f ? 1.0f : std::exp (-6.9078f / ((2.5f * sd * sd + 0.03f) * fs));

        v.fadeLevel = v.reversed ? 0.0f : 1.0f;
        v.fadeStep = 1.0f / (0.004f * fs);
        v.playing = true;
    }
    else
    {
        v.playing = false;
    }

    const float tn = std::clamp (settings.tone, 0.0f, 1.0f);
    for (auto& f : v.toneFilters)
    {
        f.ic1 = 0.0f;
        f.ic2 = 0.0f;
    }

    if (tn < 0.48f)
    {
        v.toneMode = toneDarken;
        const float cutoff = 18000.0f * std::pow (0.045f, (0.5f - tn) * 2.0f);
        setupSvf (v.toneFilters[0], cutoff, 0.6f, fs);
        setupSvf (v.toneFilters[1], cutoff, 0.6f, fs);
    }
    else if (tn > 0.52f)
    {
        v.toneMode = toneBrighten;
        v.toneAmount = (tn - 0.5f) * 2.0f * 1.8f;
        setupSvf (v.toneFilters[0], 2500.0f, 0.7f, fs);
    }
    else
    {
        v.toneMode = toneNone;
    }
}

// How many samples a voice sounds before its release reaches zero, counting the sample in which it does, or
// limit when it does not within that many; the same steps as the render loop takes.
int samplesUntilReleaseEnds (const PadVoice& v, int limit)
{
    if (!(v.releaseRate > 0.0f))
        return limit;
    float level = v.releaseLevel;
    for (int n = 0; n < limit; ++n)
    {
        level -= v.releaseRate;
        if (level <= 0.0f)
            return n + 1;
    }
    return limit;
}

// A voice's share of a stretch whose tone filters are left for later, when the filters of several voices can run
// side by side: what goes into the filters and what the voice adds around them, sample by sample.
struct ToneJob
{
    PadVoice* voice;
    float* mix;
    int count;                   // samples the voice adds into mix
    int toneCount;               // the first toneCount of them have a sample part, which goes through the filters
    float toneIn[stretchLength]; // and, filtered, comes back here
    float analogPart[stretchLength];
    float releaseLevel[stretchLength];
};

// Lanes for the groups of four of the tone or the crusher filters that no voice or pad fills: each run of either
// zeroes them over its samples first.
using SpareLanes = float[4][stretchLength];

// addVoice's whole-frame loop for a voice whose envelope and release hold still and whose tone filters run: the
// filters' steps depend each on the one before, and in a function of its own their state stays in registers instead
// of going through memory in every step. The same operations in the same order as that loop.
template <int32_t mode>
[[gnu::noinline]] void toneFrames (const float* frames, int n, const float* analogOut, int analogCount, float* mix,
                                   const PadVoice& v, float envLevel, SvfState& tone0, SvfState& tone1)
{
    const float sampleGain = v.sampleGain;
    const float analogMix = v.analogMix;
    const float sampleMix = v.sampleMix;
    const float releaseLevel = v.releaseLevel;
    const float toneAmount = v.toneAmount;
    SvfState f0 = tone0;
    SvfState f1 = tone1;
    const auto filter = [&] (float x)
    {
        if constexpr (mode == toneDarken)
            return svfLowPass (f1, svfLowPass (f0, x));
        else
            return x + (x - svfLowPass (f0, x)) * toneAmount;
    };
    int k = 0;
    for (const int withAnalog = std::min (n, analogCount); k < withAnalog; ++k)
    {
        const float x = filter (frames[k] * sampleGain * envLevel);
        mix[k] += (analogOut[k] * analogMix + x * sampleMix) * releaseLevel;
    }
    for (; k < n; ++k)
    {
        const float x = filter (frames[k] * sampleGain * envLevel);
        mix[k] += (0.0f + x * sampleMix) * releaseLevel;
    }
    tone0 = f0;
    tone1 = f1;
}

// Adds a voice's share of a stretch into mix: its analog part, rendered ahead (analogCount samples), its sample part
// and its release. Stops where the voice falls silent; a silent voice neither sounds nor moves its release on.
// With deferTone, the voice has tone filters and leaves them and its additions into mix to job (finishToneJob).
template <bool deferTone>
void addVoice (PadVoice& v, const float* analogOut, int analogCount, const float* y, int64_t lastFrame, bool finite,
               float* mix, int length, const bool* needed, ToneJob* job)
{
    // Locals instead of the voice's fields: mix cannot alias them, so they stay in registers.
    bool playing = v.playing;
    double position = v.position;
    float envLevel = v.envLevel;
    float fadeLevel = v.fadeLevel;
    float releaseLevel = v.releaseLevel;
    float releaseRate = v.releaseRate;
    SvfState tone0 = v.toneFilters[0];
    SvfState tone1 = v.toneFilters[1];
    const double step = v.step;
    const bool reversed = v.reversed;
    const float fadeStep = v.fadeStep;
    const float sampleGain = v.sampleGain;
    const float envCoef = v.envCoef;
    const float analogMix = v.analogMix;
    const float sampleMix = v.sampleMix;
    const int32_t toneMode = v.toneMode;
    const float toneAmount = v.toneAmount;
    const auto end = static_cast<double> (lastFrame);
    bool released = false;
    int k = 0;

    // A sample played at its own rate: the step is exactly 1 and the position whole, so the interpolation's
    // fraction is zero and each sample is exactly one frame as it is. Those samples are done here, four at a time
    // where nothing runs from one sample to the next; the general loop takes over where the sample ends, its
    // envelope stops it or its release ends.
    if (playing && !reversed && step == 1.0 && position >= 0.0 && position < end &&
        position == static_cast<double> (static_cast<int64_t> (position)))
    {
        const auto m0 = static_cast<int64_t> (position);
        const int n = static_cast<int> (std::min<int64_t> (length, lastFrame - m0));
        // A non-finite neighbour would make the interpolation NaN; such data takes the general loop.
        if (finite)
        {
            const float* const frames = y + m0;
            if (envCoef == 1.0f && !(envLevel < endLevel) && !(releaseRate > 0.0f) && toneMode == toneNone)
            {
                // The envelope and the release hold still: every sample is independent of the others.
                const int withAnalog = std::min (n, analogCount);
                for (; k < withAnalog; ++k)
                {
                    const float x = frames[k] * sampleGain * envLevel;
                    mix[k] += (analogOut[k] * analogMix + x * sampleMix) * releaseLevel;
                }
                for (; k + 4 <= n; k += 4)
                {
                    const Floats4 x = load4 (frames + k) * sampleGain * envLevel;
                    store4 (mix + k, load4 (mix + k) + (0.0f + x * sampleMix) * releaseLevel);
                }
                for (; k < n; ++k)
                {
                    const float x = frames[k] * sampleGain * envLevel;
                    mix[k] += (0.0f + x * sampleMix) * releaseLevel;
                }
            }
            else if (!deferTone && envCoef == 1.0f && !(envLevel < endLevel) && !(releaseRate > 0.0f))
            {
                // Only the tone filters run from one sample to the next.
                if (toneMode == toneDarken)
                    toneFrames<toneDarken> (frames, n, analogOut, analogCount, mix, v, envLevel, tone0, tone1);
                else
                    toneFrames<toneBrighten> (frames, n, analogOut, analogCount, mix, v, envLevel, tone0, tone1);
                k = n;
            }
            else
            {
                while (k < n)
                {
                    float x = frames[k] * sampleGain * envLevel;
                    envLevel *= envCoef;
                    const bool stops = envLevel < endLevel;
                    const float a = k < analogCount ? analogOut[k] * analogMix : 0.0f;
                    if (stepRelease (releaseLevel, releaseRate))
                        released = true;
                    if constexpr (deferTone)
                    {
                        job->toneIn[k] = x;
                        job->analogPart[k] = a;
                        job->releaseLevel[k] = releaseLevel;
                        job->toneCount = k + 1;
                    }
                    else
                    {
                        if (toneMode == toneDarken)
                            x = svfLowPass (tone1, svfLowPass (tone0, x));
                        else if (toneMode == toneBrighten)
                            x = x + (x - svfLowPass (tone0, x)) * toneAmount;
                        mix[k] += (a + x * sampleMix) * releaseLevel;
                    }
                    ++k;
                    if (stops)
                        playing = false;
                    if (stops || released)
                        break;
                }
            }
            position += static_cast<double> (k);
        }
    }

    // Only an analog part and no release running, as in every stretch of a synthesised hit: the general loop below
    // would add each sample on its own, with the same operations as here four at a time.
    if constexpr (!deferTone)
    {
        if (!playing && !(releaseRate > 0.0f))
        {
            for (; k + 4 <= analogCount; k += 4)
                store4 (mix + k, load4 (mix + k) + load4 (analogOut + k) * analogMix * releaseLevel);
            for (; k < analogCount; ++k)
                mix[k] += analogOut[k] * analogMix * releaseLevel;
        }
    }

    for (; k < length && !released; ++k)
    {
        float h = 0.0f;
        if (k < analogCount)
            h = analogOut[k] * analogMix;
        else if (!playing)
            break;
        [[maybe_unused]] float toneIn = 0.0f;
        [[maybe_unused]] bool sampled = false;

        if (playing)
        {
            const double pos = position;
            if (pos >= 0.0 && pos < end)
            {
                float x = 0.0f;
                // A sample no one hears needs no interpolation, unless the tone filters take it in.
                if (needed == nullptr || needed[k] || toneMode != toneNone)
                {
                    const auto m = static_cast<int64_t> (pos);
                    const float f = static_cast<float> (pos - static_cast<double> (m));
                    const float ym1 = y[m > 0 ? m - 1 : 0];
                    const float y0 = y[m];
                    const float y1 = y[m + 1];
                    const float y2 = y[std::min (m + 2, lastFrame)];
                    x = y0 + f * (0.5f * (y1 - ym1) + f * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2 +
                                                           f * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
                }

                float fade = 1.0f;
                if (reversed)
                {
                    fadeLevel = std::min (fadeLevel + fadeStep, 1.0f);
                    fade = fadeLevel;
                    position = pos - step;
                }
                else
                {
                    position = pos + step;
                }

                x = x * sampleGain * envLevel * fade;
                envLevel *= envCoef;
                if (envLevel < endLevel)
                    playing = false;

                if constexpr (deferTone)
                {
                    toneIn = x;
                    sampled = true;
                }
                else
                {
                    if (toneMode == toneDarken)
                        x = svfLowPass (tone1, svfLowPass (tone0, x));
                    else if (toneMode == toneBrighten)
                        x = x + (x - svfLowPass (tone0, x)) * toneAmount;

                    h += x * sampleMix;
                }
            }
            else
            {
                playing = false;
            }
        }

        if (stepRelease (releaseLevel, releaseRate))
            released = true;

        if constexpr (deferTone)
        {
            job->toneIn[k] = toneIn;
            job->analogPart[k] = h;
            job->releaseLevel[k] = releaseLevel;
            if (sampled)
                job->toneCount = k + 1;
        }
        else
        {
            mix[k] += h * releaseLevel;
        }
    }
    if constexpr (deferTone)
        job->count = k;

    v.position = position;
    v.envLevel = envLevel;
    v.fadeLevel = fadeLevel;
    v.releaseLevel = releaseLevel;
    v.releaseRate = releaseRate;
    if constexpr (!deferTone)
    {
        v.toneFilters[0] = tone0;
        v.toneFilters[1] = tone1;
    }
    v.playing = playing;
    if (released)
    {
        v.analog.active = false;
        stopSampleVoice (v); // never the last reference: the processor keeps every sample alive
    }
}

void writeRingEntry (PadEngine& e, float value)
{
    const int32_t index = e.ringIndex.load (std::memory_order_relaxed);
    e.peakRing[index].store (value, std::memory_order_relaxed);
    e.ringIndex.store ((index + 1) & (PadEngine::ringSize - 1), std::memory_order_relaxed);
}

} // namespace

//==============================================================================
void stopSampleVoice (PadVoice& v)
{
    v.playing = false;
    v.sample.reset();
}

void prepareEngine (PadEngine& e, float sampleRate, int voiceType)
{
    e.sampleRate = sampleRate;
    e.voiceType = std::clamp (voiceType, 0, numVoiceTypes - 1);
    e.noise = static_cast<uint32_t> (e.voiceType + 1) * 0x9E3779B9u;

    for (auto& v : e.voices)
    {
        v.analog.active = false;
        stopSampleVoice (v);
        v.releaseLevel = 0.0f;
        v.releaseRate = 0.0f;
    }

    for (auto& f : e.crushFilters)
    {
        f.ic1 = 0.0f;
        f.ic2 = 0.0f;
    }

    e.gainL = 0.0f;
    e.gainR = 0.0f;
    e.gate = 1.0f;
    e.firstBlock = true;
}

void triggerPad (PadEngine& e, const PadSettings& settings, float gain, float tuneOffset, float decayOffset,
                 float accent)
{
    const float fs = e.sampleRate;
    if (e.voiceType == 0)
        gain *= 1.78f; // kick hits are lifted to sit level with the other pads

    // The voice being left fades out quickly instead of cutting, so at most two hits of a pad overlap.
    PadVoice& previous = e.voices[e.currentVoice];
    if (isSounding (previous))
        previous.releaseRate = 1.0f / (0.004f * fs);

    e.currentVoice = e.currentVoice == 0 ? 1 : 0;
    PadVoice& v = e.voices[e.currentVoice];
    v.releaseLevel = 1.0f;
    v.releaseRate = 0.0f;

    VoiceParams params;
    params.tune = settings.tune + tuneOffset;
    params.decay = std::clamp (settings.decay + decayOffset, 0.0f, 1.0f);
    params.tone = settings.tone;
    params.snap = settings.snap;
    params.model = settings.model;
    params.sweep = settings.sweep;
    params.accent = accent;

    switch (settings.source)
    {
        case sourceSample:
            v.analogMix = 0.0f;
            v.sampleMix = 1.0f;
            break;
        case sourceLayer:
            // Equal-power balance between the two parts.
            v.analogMix = std::cos (settings.blend * pi / 2.0f);
            v.sampleMix = std::sin (settings.blend * pi / 2.0f);
            break;
        default:
            v.analogMix = 1.0f;
            v.sampleMix = 0.0f;
            break;
    }

    if (v.analogMix > 0.0f)
    {
        e.noise = xorshift32 (e.noise);
        startAnalogVoice (v.analog, e.voiceType, params, gain, fs, e.noise);
    }
    else
    {
        v.analog.active = false;
    }

    if (v.sampleMix > 0.0f && settings.sample != nullptr)
        startSamplePart (e, v, settings, gain, tuneOffset, decayOffset);
    else
        stopSampleVoice (v);

    e.triggerCount.fetch_add (1, std::memory_order_relaxed);
}

namespace
{

// A filter's coefficients and state as the crusher's lanes take them.
struct FilterCopy
{
    float a1, a2, a3, ic1, ic2;
};

inline FilterCopy copyOf (const SvfState& f)
{
    return {f.a1, f.a2, f.a3, f.ic1, f.ic2};
}

inline void keepState (SvfState& f, const FilterCopy& c)
{
    f.ic1 = c.ic1;
    f.ic2 = c.ic2;
}

// One pad's part in a renderPadGroup call: the values derived from its settings and its running state, held here for
// the call (where the compiler need not fear that the outputs alias them) and written back at its end.
// Plain data, so that an array of them costs nothing to set up: beginPad fills what a call uses.
struct PadRun
{
    PadEngine* engine;
    float* left;
    float* right;
    float levelGain;
    float targetL;
    float targetR;
    float gateTarget;
    bool gritOn;
    bool driveOn;
    float driveGain;
    float driveNorm;
    const float* data[2];
    int64_t lastFrame[2];
    bool finite[2];
    float crushStep;
    float crushLevels;
    float gainL;
    float gainR;
    float gate;
    float crushPhase;
    float crushHeld;
    FilterCopy crush0;
    FilterCopy crush1;
    float peakAcc;
    float peakHeld;
    int32_t peakCount;
    float blockPeak;
    // The pad's signal over the current stretch; zero outside the stage that fills and empties it.
    float* mix;
    // With grit on: the samples at which the crusher's hold clock wraps.
    bool* needed;
};

// Takes a pad's settings for a call of count samples. False when the pad has nothing to render, which is then
// dealt with here.
bool beginPad (PadRun& r, PadEngine& e, const PadSettings& settings, int count)
{
    const float fs = e.sampleRate;
    r.engine = &e;

    const float levelGain = settings.levelGain;
    if (!(settings.pan == e.panFor && levelGain == e.levelGainFor))
    {
        const float angle = (settings.pan + 1.0f) * pi / 4.0f;
        e.targetL = std::cos (angle) * levelGain * sqrt2;
        e.targetR = std::sin (angle) * levelGain * sqrt2;
        e.panFor = settings.pan;
        e.levelGainFor = levelGain;
    }
    r.levelGain = levelGain;
    r.targetL = e.targetL;
    r.targetR = e.targetR;
    r.gateTarget = settings.audible ? 1.0f : 0.0f;

    r.gritOn = settings.grit > 0.001f;
    if (r.gritOn && !(settings.grit == e.gritFor && fs == e.gritRateFor))
    {
        const float grit = settings.grit;
        e.gritFor = grit;
        e.gritRateFor = fs;
        e.crushRate = 32000.0f * std::pow (0.1875f, grit);
        const float bits = grit < 0.4f ? 8.0f : 8.0f - (grit - 0.4f) * 4.0f / 0.6f;
        e.crushLevels = std::pow (2.0f, bits - 1.0f) - 1.0f;
        const float cutoff = std::min (e.crushRate / 2.0f, 18000.0f);
        setupSvf (e.crushFilters[0], cutoff, 0.6f, fs);
        setupSvf (e.crushFilters[1], cutoff, 0.6f, fs);
    }

    r.driveOn = settings.drive > 0.001f;
    if (r.driveOn && settings.drive != e.driveFor)
    {
        e.driveGain = 9.0f * std::pow (settings.drive, 1.5f) + 1.0f;
        e.driveNorm = 0.3f / fastTanh (0.3f * e.driveGain);
        e.driveFor = settings.drive;
    }
    r.driveGain = e.driveGain;
    r.driveNorm = e.driveNorm;

    if (e.firstBlock)
    {
        e.gainL = r.targetL;
        e.gainR = r.targetR;
        e.gate = r.gateTarget;
        e.firstBlock = false;
    }

    if (!isSounding (e.voices[0]) && !isSounding (e.voices[1]) && std::abs (e.gainL - r.targetL) < 0.0001f &&
        std::abs (e.gainR - r.targetR) < 0.0001f && std::abs (e.gate - r.gateTarget) < 0.000001f)
    {
        // Nothing to render: keep the scope moving at roughly the rendering rate with one falling entry.
        e.peakCount += std::max (count, 0);
        if (e.peakCount >= peakGroup)
        {
            e.peakHeld = std::max (0.95f * e.peakHeld, 0.0f);
            writeRingEntry (e, e.peakHeld);
            e.peakAcc = 0.0f;
            e.peakCount = 0;
        }
        return false;
    }

    // Sample data of both voices for this call; a voice's sample only changes when a hit starts.
    for (int i = 0; i < 2; ++i)
    {
        PadVoice& v = e.voices[i];
        r.data[i] = nullptr;
        r.lastFrame[i] = 0;
        r.finite[i] = false;
        if (v.playing && v.sample != nullptr)
        {
            r.data[i] = v.sample->samples.data();
            r.lastFrame[i] = static_cast<int64_t> (v.sample->samples.size()) - 1;
            r.finite[i] = v.sample->allFinite;
        }
        else
        {
            v.playing = false;
        }
    }

    r.crushStep = e.crushRate / fs;
    r.crushLevels = e.crushLevels;
    r.gainL = e.gainL;
    r.gainR = e.gainR;
    r.gate = e.gate;
    r.crushPhase = e.crushPhase;
    r.crushHeld = e.crushHeld;
    r.crush0 = copyOf (e.crushFilters[0]);
    r.crush1 = copyOf (e.crushFilters[1]);
    r.peakAcc = e.peakAcc;
    r.peakHeld = e.peakHeld;
    r.peakCount = e.peakCount;
    r.blockPeak = 0.0f;
    std::fill (r.mix, r.mix + std::min (count, stretchLength), 0.0f);
    return true;
}

void endPad (const PadRun& r)
{
    PadEngine& e = *r.engine;
    keepState (e.crushFilters[0], r.crush0);
    keepState (e.crushFilters[1], r.crush1);
    e.gainL = r.gainL;
    e.gainR = r.gainR;
    e.gate = r.gate;
    e.crushPhase = r.crushPhase;
    e.crushHeld = r.crushHeld;
    e.peakAcc = r.peakAcc;
    e.peakHeld = r.peakHeld;
    e.peakCount = r.peakCount;
}

// The voices of a pad into its mix over one stretch; voices with tone filters leave a job (see ToneJob) in jobs.
void renderVoices (PadRun& r, int length, float* analogOut, ToneJob* jobs, int& numJobs, bool deferTone)
{
    PadEngine& e = *r.engine;

    // With grit on, the crusher takes only the samples at which its hold clock wraps; the voices need not work out
    // the others.
    const bool* mask = nullptr;
    if (r.gritOn)
    {
        float phase = r.crushPhase;
        for (int k = 0; k < length; ++k)
        {
            phase += r.crushStep;
            r.needed[k] = phase >= 1.0f;
            // Below 32 kHz host rates the hold clock can outrun the sample clock; dropping whole cycles keeps the
            // phase bounded.
            if (phase >= 1.0f)
                phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
        }
        r.crushPhase = phase;
        mask = r.needed;
    }

    for (int i = 0; i < 2; ++i)
    {
        PadVoice& v = e.voices[i];
        if (!isSounding (v))
            continue;
        // The analog part runs ahead, up to where the voice's release would end.
        const int analogCount =
            renderAnalogVoice (v.analog, analogOut, std::min (length, samplesUntilReleaseEnds (v, length)), mask);
        if (deferTone && v.playing && v.toneMode != toneNone)
        {
            ToneJob& job = jobs[numJobs++];
            job.voice = &v;
            job.mix = r.mix;
            job.count = 0;
            job.toneCount = 0;
            addVoice<true> (v, analogOut, analogCount, r.data[i], r.lastFrame[i], r.finite[i], r.mix, length, mask,
                            &job);
        }
        else
        {
            addVoice<false> (v, analogOut, analogCount, r.data[i], r.lastFrame[i], r.finite[i], r.mix, length, mask,
                             nullptr);
        }
    }
}

// After the voices: the drive, and with grit on the crusher's held values (its filters come after, for all pads
// at once).
void shapePad (PadRun& r, int length)
{
    PadEngine& e = *r.engine;
    float* const mix = r.mix;
    if (r.gritOn)
    {
        // The crusher holds one sample in every few and the rest of the driven signal is never heard, so the
        // drive's saturation runs only on the samples it takes. Their steps go four at a time.
        const float driveGain = r.driveGain;
        const float driveNorm = r.driveNorm;
        const float levels = r.crushLevels;
        float taken[stretchLength + 3];
        int numTaken = 0;
        for (int k = 0; k < length; ++k)
            if (r.needed[k])
                taken[numTaken++] = r.driveOn ? fastTanh (mix[k] * driveGain) * driveNorm : mix[k];

        float steps[stretchLength + 3];
        for (int i = 0; i < numTaken; i += 4)
        {
            Floats4 group = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int lane = 0; lane < 4 && i + lane < numTaken; ++lane)
                group[lane] = taken[i + lane];
            Floats4 found;
            if (crushSteps4 (group, levels, found))
                store4 (steps + i, found);
            else
                for (int lane = 0; lane < 4; ++lane)
                    steps[i + lane] = crushStep (group[lane], levels);
        }

        float held = r.crushHeld;
        int next = 0;
        for (int k = 0; k < length; ++k)
        {
            if (r.needed[k])
            {
                held = crushValue (e, taken[next], steps[next], levels);
                ++next;
            }
            mix[k] = held;
        }
        r.crushHeld = held;
    }
    else if (r.driveOn)
    {
        const float driveGain = r.driveGain;
        const float driveNorm = r.driveNorm;
        for (int k = 0; k < length; ++k)
            mix[k] = fastTanh (mix[k] * driveGain) * driveNorm;
    }
}

// Four filters side by side (two in a row for each lane); each lane takes the same operations in the same order as
// svfStep, so every lane's values are exactly its own filter's.
struct FilterLanes
{
    Floats4 a1[2], a2[2], a3[2], ic1[2], ic2[2];

    // Filter i of one lane from a scalar filter's coefficients and state (an SvfState or a pad's copy of one).
    template <typename Filter> void setLane (int i, int lane, const Filter& s) noexcept
    {
        a1[i][lane] = s.a1;
        a2[i][lane] = s.a2;
        a3[i][lane] = s.a3;
        ic1[i][lane] = s.ic1;
        ic2[i][lane] = s.ic2;
    }
};

inline Floats4 lanesLowPass (FilterLanes& f, int i, Floats4 x)
{
    const Floats4 e = x - f.ic2[i];
    const Floats4 band = f.a1[i] * f.ic1[i] + f.a2[i] * e;
    const Floats4 low = f.ic2[i] + f.a2[i] * f.ic1[i] + f.a3[i] * e;
    f.ic1[i] = 2.0f * band - f.ic1[i];
    f.ic2[i] = 2.0f * low - f.ic2[i];
    return low;
}

inline void transpose4 (Floats4& a, Floats4& b, Floats4& c, Floats4& d)
{
    const Floats4 ab01 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Floats4 cd01 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Floats4 ab23 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Floats4 cd23 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab01, cd01, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab01, cd01, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab23, cd23, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab23, cd23, 2, 3, 6, 7);
}

// Steps up to twelve signals through filters held four to a vector: each group of four signals is transposed so that
// one vector holds the same sample of all four. step (group, samples, samples done after these) gives the vector out.
template <int groups, typename Step> void stepInLanes (float* const* signals, int length, Step&& step)
{
    constexpr int count = groups * 4;
    int k = 0;
    for (; k + 4 <= length; k += 4)
    {
        Floats4 x[static_cast<size_t> (count)];
        for (int g = 0; g < groups; ++g)
        {
            for (int lane = 0; lane < 4; ++lane)
                x[g * 4 + lane] = load4 (signals[g * 4 + lane] + k);
            transpose4 (x[g * 4], x[g * 4 + 1], x[g * 4 + 2], x[g * 4 + 3]);
        }
        for (int s = 0; s < 4; ++s)
            for (int g = 0; g < groups; ++g)
                x[g * 4 + s] = step (g, x[g * 4 + s], k + s + 1);
        for (int g = 0; g < groups; ++g)
        {
            transpose4 (x[g * 4], x[g * 4 + 1], x[g * 4 + 2], x[g * 4 + 3]);
            for (int lane = 0; lane < 4; ++lane)
                store4 (signals[g * 4 + lane] + k, x[g * 4 + lane]);
        }
    }
    for (; k < length; ++k)
    {
        for (int g = 0; g < groups; ++g)
        {
            Floats4 x{};
            for (int lane = 0; lane < 4; ++lane)
                x[lane] = signals[g * 4 + lane][k];
            x = step (g, x, k + 1);
            for (int lane = 0; lane < 4; ++lane)
                signals[g * 4 + lane][k] = x[lane];
        }
    }
}

// The crusher's two filters over the stretch of groups * 4 pads' mixes (signals: the lanes' mixes, some of them
// scratch). A filter's steps depend each on the one before, so a pad's samples cannot go side by side; pads can,
// and several groups in one loop keep more independent steps going.
template <int groups> void crushFilterGroups (float* const* signals, PadRun* const* lanes, int length)
{
    FilterLanes f[static_cast<size_t> (groups)];
    for (int g = 0; g < groups; ++g)
    {
        for (int i = 0; i < 2; ++i)
        {
            f[g].a1[i] = f[g].a2[i] = f[g].a3[i] = f[g].ic1[i] = f[g].ic2[i] = Floats4{};
            for (int lane = 0; lane < 4; ++lane)
            {
                if (const PadRun* r = lanes[g * 4 + lane])
                {
                    f[g].setLane (i, lane, i == 0 ? r->crush0 : r->crush1);
                }
            }
        }
    }

    stepInLanes<groups> (signals, length,
                         [&] (int g, Floats4 x, int) { return lanesLowPass (f[g], 1, lanesLowPass (f[g], 0, x)); });

    for (int g = 0; g < groups; ++g)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            if (PadRun* r = lanes[g * 4 + lane])
            {
                r->crush0.ic1 = f[g].ic1[0][lane];
                r->crush0.ic2 = f[g].ic2[0][lane];
                r->crush1.ic1 = f[g].ic1[1][lane];
                r->crush1.ic2 = f[g].ic2[1][lane];
            }
        }
    }
}

// The tone filters of groups * 4 jobs side by side (null jobs leave their lanes idle), over the first length
// samples; each lane stops where its job's sample part does (toneCount), and its filtered values replace the job's
// toneIn. Darkening runs both filters in a row, brightening adds the first one's high part. Not ragged: every job's
// sample part runs all length samples.
template <int groups, bool ragged> void toneFilterGroups (ToneJob* const* jobs, int length, SpareLanes& spare)
{
    constexpr int count = groups * 4;
    FilterLanes f[static_cast<size_t> (groups)];
    Floats4 amount[static_cast<size_t> (groups)];
    Ints4 darken[static_cast<size_t> (groups)];
    Ints4 stops[static_cast<size_t> (groups)];
    FilterLanes saved[static_cast<size_t> (groups)];
    float* signals[static_cast<size_t> (count)];
    int spareLanes = 0;
    for (int g = 0; g < groups; ++g)
    {
        for (int i = 0; i < 2; ++i)
            f[g].a1[i] = f[g].a2[i] = f[g].a3[i] = f[g].ic1[i] = f[g].ic2[i] = Floats4{};
        amount[g] = Floats4{};
        darken[g] = Ints4{};
        stops[g] = Ints4{};
        for (int lane = 0; lane < 4; ++lane)
        {
            ToneJob* job = jobs[g * 4 + lane];
            if (job == nullptr)
            {
                float* lanes = spare[spareLanes++];
                std::fill (lanes, lanes + length, 0.0f);
                signals[g * 4 + lane] = lanes;
                continue;
            }
            signals[g * 4 + lane] = job->toneIn;
            std::fill (job->toneIn + job->toneCount, job->toneIn + length, 0.0f);
            const PadVoice& v = *job->voice;
            const bool both = v.toneMode == toneDarken;
            for (int i = 0; i < (both ? 2 : 1); ++i)
            {
                f[g].setLane (i, lane, v.toneFilters[i]);
            }
            amount[g][lane] = v.toneAmount;
            darken[g][lane] = both ? -1 : 0;
            stops[g][lane] = job->toneCount;
        }
        saved[g] = f[g];
    }

    const auto stepLanes = [&] (int g, Floats4 x, int done)
    {
        const Floats4 low0 = lanesLowPass (f[g], 0, x);
        const Floats4 low1 = lanesLowPass (f[g], 1, low0);
        const Floats4 bright = x + (x - low0) * amount[g];
        if constexpr (ragged)
        {
            // Each lane's filter state as it was after its last sample, picked off the dependent chain.
            const Ints4 last = stops[g] == (Ints4{} + done);
            for (int i = 0; i < 2; ++i)
            {
                saved[g].ic1[i] = last ? f[g].ic1[i] : saved[g].ic1[i];
                saved[g].ic2[i] = last ? f[g].ic2[i] : saved[g].ic2[i];
            }
        }
        else
        {
            (void) done;
        }
        return darken[g] ? low1 : bright;
    };

    stepInLanes<groups> (signals, length, stepLanes);

    if constexpr (!ragged)
        for (int g = 0; g < groups; ++g)
            saved[g] = f[g];

    for (int g = 0; g < groups; ++g)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            ToneJob* job = jobs[g * 4 + lane];
            if (job == nullptr)
                continue;
            PadVoice& v = *job->voice;
            for (int i = 0; i < (v.toneMode == toneDarken ? 2 : 1); ++i)
            {
                v.toneFilters[i].ic1 = saved[g].ic1[i][lane];
                v.toneFilters[i].ic2 = saved[g].ic2[i][lane];
            }
        }
    }
}

template <int groups> void toneFilterGroups (ToneJob* const* jobs, int length, bool ragged, SpareLanes& spare)
{
    if (ragged)
        toneFilterGroups<groups, true> (jobs, length, spare);
    else
        toneFilterGroups<groups, false> (jobs, length, spare);
}

// A job's voice's additions into its pad's mix, its sample part filtered: the same sums as addVoice makes.
void finishToneJob (const ToneJob& job)
{
    const float sampleMix = job.voice->sampleMix;
    float* const mix = job.mix;
    int k = 0;
    for (; k < job.toneCount; ++k)
        mix[k] += (job.analogPart[k] + job.toneIn[k] * sampleMix) * job.releaseLevel[k];
    for (; k < job.count; ++k)
        mix[k] += job.analogPart[k] * job.releaseLevel[k];
}

// The meters take the largest value of each group (run) of peakGroup samples; the largest of a run is the same
// however it is gathered, as every value is positive or NaN (which std::max skips). closeRun ends the part of a run
// that a call covers: count samples, largest the largest magnitude among them.
void closeRun (PadRun& r, float largest, int count)
{
    r.blockPeak = std::max (r.blockPeak, largest);
    r.peakAcc = std::max (r.peakAcc, largest);
    r.peakCount += count;
    if (r.peakCount >= peakGroup)
    {
        r.peakHeld = std::max (0.95f * r.peakHeld, r.peakAcc);
        writeRingEntry (*r.engine, r.peakHeld);
        r.peakAcc = 0.0f;
        r.peakCount = 0;
    }
}

// Splits a stretch of length samples where the meters' runs end: part (from, to) works out samples from to to and
// returns their largest magnitude.
template <typename Part> inline void meteredRuns (PadRun& r, int length, Part part)
{
    for (int from = 0; from < length;)
    {
        const int to = std::min (length, from + peakGroup - r.peakCount);
        closeRun (r, part (from, to), to - from);
        from = to;
    }
}

void meterPad (PadRun& r, int length, const float* magnitudes)
{
    meteredRuns (r, length, [magnitudes] (int from, int to) { return largestOf (magnitudes + from, to - from); });
}

inline bool gainsSettled (const PadRun& r)
{
    return r.gate == r.gateTarget && r.gainL + (r.targetL - r.gainL) * 0.002f == r.gainL &&
           r.gainR + (r.targetR - r.gainR) * 0.002f == r.gainR;
}

// The index of a pad's only sounding voice while nothing after the voices works on the pad's signal (no drive, no
// grit) and its gains have settled; -1 otherwise. Such a voice's samples can go to the outputs by a shorter way.
int loneVoice (const PadRun& r)
{
    if (r.gritOn || r.driveOn || !gainsSettled (r))
        return -1;
    const auto& voices = r.engine->voices;
    const int i = isSounding (voices[0]) ? 0 : 1;
    return isSounding (voices[1 - i]) ? -1 : i;
}

// The most common stretch of a playing pad: one voice, a sample at its own rate that lasts the stretch, no
// envelope, release, tone filters or analog part running, no drive or grit, and the gains settled. Its samples go
// straight into the outputs (directOutput) instead of through the mix.
PadVoice* directVoice (PadRun& r, int length)
{
    const int i = loneVoice (r);
    if (i < 0)
        return nullptr;
    PadVoice& v = r.engine->voices[i];
    if (!v.playing || v.analog.active || !r.finite[i] || v.reversed || v.step != 1.0 || v.envCoef != 1.0f ||
        v.envLevel < endLevel || v.releaseRate > 0.0f || v.toneMode != toneNone)
        return nullptr;
    const double position = v.position;
    if (!(position >= 0.0 && position < static_cast<double> (r.lastFrame[i])) ||
        position != static_cast<double> (static_cast<int64_t> (position)) ||
        r.lastFrame[i] - static_cast<int64_t> (position) < length)
        return nullptr;
    return &v;
}

// A pad whose only sound is one synthesised hit, with no release running, no drive or grit and its gains settled:
// the hit renders straight into the pad's mix, and the output stage takes its share from there (settledMixOutput)
// instead of a pass adding it into the mix first.
PadVoice* analogOnlyVoice (PadRun& r)
{
    const int i = loneVoice (r);
    if (i < 0)
        return nullptr;
    PadVoice& v = r.engine->voices[i];
    if (v.playing || !v.analog.active || v.releaseRate > 0.0f || !std::isfinite (v.analogMix) ||
        !std::isfinite (v.releaseLevel))
        return nullptr;
    return &v;
}

// Where a directVoice stretch reads its frames.
inline const float* directFrames (const PadRun& r, const PadVoice& v)
{
    const int i = &v == &r.engine->voices[0] ? 0 : 1;
    return r.data[i] + static_cast<int64_t> (v.position);
}

inline float largestLane (Floats4 v)
{
    return largest4 (v);
}

inline float largestLane (Floats8 v)
{
    const Floats4 low = {v[0], v[1], v[2], v[3]};
    const Floats4 high = {v[4], v[5], v[6], v[7]};
    return largest4 (high > low ? high : low);
}

// The gain, pan and meter stage of a stretch whose gains have settled: share (k, Vec{}) gives the pad's samples from
// k on, a vector of them, and share (k, 0.0f) sample k alone. The meters' runs are gathered a run at a time, in
// whatever phase the pad's runs are: a run's largest value is the same however its samples are split up.
template <typename Vec, typename Share> inline void settledOutput (PadRun& r, int start, int length, Share share)
{
    constexpr int lanes = static_cast<int> (sizeof (Vec) / sizeof (float));
    float* const outL = r.left + start;
    float* const outR = r.right + start;
    const float levelGain = r.levelGain;
    const float gainL = r.gainL;
    const float gainR = r.gainR;
    meteredRuns (r, length,
                 [&] (int from, int to)
                 {
                     Vec largest = {};
                     int k = from;
                     for (; k + lanes <= to; k += lanes)
                     {
                         const Vec y = share (k, Vec{});
                         storeLanes (outL + k, loadLanes<Vec> (outL + k) + y * gainL);
                         storeLanes (outR + k, loadLanes<Vec> (outR + k) + y * gainR);
                         const Vec m = (Vec) ((BitsOf<Vec>) (y * levelGain) & 0x7fffffffu);
                         largest = m > largest ? m : largest;
                     }
                     float peak = largestLane (largest);
                     for (; k < to; ++k)
                     {
                         const float y = share (k, 0.0f);
                         outL[k] += y * gainL;
                         outR[k] += y * gainR;
                         const float m = std::abs (y * levelGain);
                         peak = m > peak ? m : peak;
                     }
                     return peak;
                 });
}

// The output stage for a directVoice stretch: the same operations as addVoice's whole-frame loop into a cleared mix
// followed by outputPad's settled loop, without the mix in between. With unity, the envelope, the part's mix, the
// release and the gate are all 1, and multiplying by them changes nothing: a sample's share comes down to
// 0 + frame * gain (the addition turns a negative zero positive, as the full sum does).
template <typename Vec, bool unity> inline void directOutput (PadRun& r, PadVoice& v, int start, int length)
{
    const float* const frames = directFrames (r, v);
    const float sampleGain = v.sampleGain;
    const float envLevel = v.envLevel;
    const float sampleMix = v.sampleMix;
    const float releaseLevel = v.releaseLevel;
    const float gate = r.gate;
    v.position += static_cast<double> (length);
    settledOutput<Vec> (r, start, length,
                        [=] (int k, auto lanes)
                        {
                            const auto frame = loadLanes<decltype (lanes)> (frames + k);
                            if constexpr (unity)
                                return 0.0f + frame * sampleGain;
                            else
                                return gate *
                                       (0.0f + (0.0f + frame * sampleGain * envLevel * sampleMix) * releaseLevel);
                        });
}

#if defined(__x86_64__)
// directOutput<true> eight samples at a time where the processor has 256-bit vectors: the same operations on each
// sample, so the same samples.
[[gnu::target ("avx2"), gnu::flatten]] void directOutputWide (PadRun& r, PadVoice& v, int start, int length)
{
    directOutput<Floats8, true> (r, v, start, length);
}
#endif

void directOutput (PadRun& r, PadVoice& v, int start, int length)
{
    if (v.envLevel == 1.0f && v.sampleMix == 1.0f && v.releaseLevel == 1.0f && r.gate == 1.0f)
    {
#if defined(__x86_64__)
        if (wideVectors)
        {
            directOutputWide (r, v, start, length);
            return;
        }
#endif
        directOutput<Floats4, true> (r, v, start, length);
    }
    else
    {
        directOutput<Floats4, false> (r, v, start, length);
    }
}

// outputPad's stage once the gains have settled: the pad's mix into the outputs, emptying it. With lone, the mix holds
// analogOnlyVoice's hit as it came from the voice (hit), and the voice's share is worked out here as addVoice adds it
// into an empty mix (0 + x); past the hit's end it is 0, as in an empty mix.
template <typename Vec, bool lone> inline void settledMixOutput (PadRun& r, const PadVoice* hit, int start, int length)
{
    float* const mix = r.mix;
    const float gate = r.gate;
    const float analogMix = lone ? hit->analogMix : 1.0f;
    const float releaseLevel = lone ? hit->releaseLevel : 1.0f;
    settledOutput<Vec> (r, start, length,
                        [=] (int k, auto lanes)
                        {
                            using Lanes = decltype (lanes);
                            const Lanes x = loadLanes<Lanes> (mix + k);
                            storeLanes (mix + k, Lanes{});
                            if constexpr (lone)
                                return gate * (0.0f + x * analogMix * releaseLevel);
                            else
                                return gate * x;
                        });
}

#if defined(__x86_64__)
// Eight samples at a time where the processor has 256-bit vectors: the same operations on each sample, so the same
// samples.
[[gnu::target ("avx2"), gnu::flatten]] void settledMixOutputWide (PadRun& r, const PadVoice* hit, int start, int length)
{
    if (hit != nullptr)
        settledMixOutput<Floats8, true> (r, hit, start, length);
    else
        settledMixOutput<Floats8, false> (r, hit, start, length);
}
#endif

// hit: analogOnlyVoice's, whose samples are in the mix as the voice rendered them, or nullptr.
void settledMixOutput (PadRun& r, const PadVoice* hit, int start, int length)
{
#if defined(__x86_64__)
    if (wideVectors)
    {
        settledMixOutputWide (r, hit, start, length);
        return;
    }
#endif
    if (hit != nullptr)
        settledMixOutput<Floats4, true> (r, hit, start, length);
    else
        settledMixOutput<Floats4, false> (r, hit, start, length);
}

// The gain, pan and gate stage into the outputs, and the meters; empties the pad's mix again.
void outputPad (PadRun& r, int start, int length, float* magnitudes)
{
    // The smoothing settles where one more step no longer changes the gains; from there it is left out.
    if (gainsSettled (r))
    {
        settledMixOutput (r, nullptr, start, length);
        return;
    }

    float* const mix = r.mix;
    float* const outL = r.left + start;
    float* const outR = r.right + start;
    const float levelGain = r.levelGain;
    const float targetL = r.targetL;
    const float targetR = r.targetR;
    const float gateTarget = r.gateTarget;
    float gainL = r.gainL;
    float gainR = r.gainR;
    float gate = r.gate;

    for (int k = 0; k < length; ++k)
    {
        gainL += (targetL - gainL) * 0.002f;
        gainR += (targetR - gainR) * 0.002f;
        gate += (gateTarget - gate) * 0.004f;
        if (std::abs (gate - gateTarget) < 0.0001f)
            gate = gateTarget;

        const float y = gate * mix[k];
        mix[k] = 0.0f;
        outL[k] += y * gainL;
        outR[k] += y * gainR;
        magnitudes[k] = std::abs (y * levelGain);
    }
    r.gainL = gainL;
    r.gainR = gainR;
    r.gate = gate;
    meterPad (r, length, magnitudes);
}

// The pads rendered side by side; a larger group is taken in turns.
constexpr int padsAtOnce = 12;
static_assert (padsAtOnce <= 12, "the crusher's filters take up to three groups of four at once");

} // namespace

// On a cache line: the pads' mixes, which every stage reads and writes, then start on one each.
struct alignas (64) PadScratch::Buffers
{
    float mix[padsAtOnce][stretchLength]; // each PadRun's
    bool needed[padsAtOnce][stretchLength];
    ToneJob jobs[2 * padsAtOnce];
    SpareLanes spare;
    float analogOut[stretchLength];
    float magnitudes[stretchLength];
};

PadScratch::PadScratch() : buffers (std::make_unique<Buffers>()) {}

PadScratch::~PadScratch() = default;

namespace
{

// The stretches of the pads that have something to render (renderPadsAtOnce), in a function of its own: a block in
// which no pad sounds does not set up its frame.
[[gnu::noinline]] void renderActivePads (PadScratch::Buffers& scratch, PadRun* const* active, int numActive, int count)
{
    PadVoice* direct[padsAtOnce];
    PadVoice* analogOnly[padsAtOnce];
    bool directThroughout[padsAtOnce];
    for (int i = 0; i < numActive; ++i)
    {
        direct[i] = directVoice (*active[i], count);
        directThroughout[i] = direct[i] != nullptr;
    }

    auto& spare = scratch.spare;

    // A stretch at a time, each stage runs over the whole stretch with its state in locals: the voices into each
    // pad's mix, then drive, grit, and the gain, pan and meter stage into the outputs, pad after pad as before.
    // Every sample of a pad sees the same operations in the same order as one sample after the other through all
    // stages would.
    float* const analogOut = scratch.analogOut;
    float* const magnitudes = scratch.magnitudes;
    ToneJob* const jobs = scratch.jobs;
    for (int start = 0; start < count; start += stretchLength)
    {
        const int length = std::min (stretchLength, count - start);

        // A voice's tone filters alone gain nothing from lanes; two or more do.
        int withTone = 0;
        for (int i = 0; i < numActive; ++i)
            for (const auto& v : active[i]->engine->voices)
                withTone += v.playing && v.toneMode != toneNone ? 1 : 0;

        int numJobs = 0;
        // A lone hat, cowbell and cymbal wait to be rendered together. Each renders into its own pad's mix, so the
        // order does not matter.
        int hat = -1, bell = -1, cymbal = -1;
        for (int i = 0; i < numActive; ++i)
        {
            // A voice that goes straight to the outputs for the whole call does so in every stretch of it: nothing
            // but its position moves on.
            if (!directThroughout[i])
                direct[i] = directVoice (*active[i], length);
            analogOnly[i] = direct[i] == nullptr ? analogOnlyVoice (*active[i]) : nullptr;
            if (analogOnly[i] != nullptr)
            {
                const auto partner = metalPartner (analogOnly[i]->analog);
                if (partner == MetalPartner::hat && hat < 0)
                    hat = i;
                else if (partner == MetalPartner::cowbell && bell < 0)
                    bell = i;
                else if (partner == MetalPartner::cymbal && cymbal < 0)
                    cymbal = i;
                else
                    renderAnalogVoice (analogOnly[i]->analog, active[i]->mix, length, nullptr);
            }
            else if (direct[i] == nullptr)
                renderVoices (*active[i], length, analogOut, jobs, numJobs, withTone >= 2);
        }
        if (hat >= 0 && bell >= 0)
        {
            renderMetalTogether (analogOnly[hat]->analog, active[hat]->mix, analogOnly[bell]->analog, active[bell]->mix,
                                 cymbal >= 0 ? &analogOnly[cymbal]->analog : nullptr,
                                 cymbal >= 0 ? active[cymbal]->mix : nullptr, length);
        }
        else
        {
            for (const int i : {hat, bell, cymbal})
                if (i >= 0)
                    renderAnalogVoice (analogOnly[i]->analog, active[i]->mix, length, nullptr);
        }

        // The tone filters of every voice that has them, twelve at a time.
        for (int first = 0; first < numJobs; first += 12)
        {
            ToneJob* lanes[12] = {};
            int longest = 0;
            int shortest = stretchLength;
            const int taken = std::min (12, numJobs - first);
            for (int j = 0; j < taken; ++j)
            {
                lanes[j] = &jobs[first + j];
                longest = std::max (longest, jobs[first + j].toneCount);
                shortest = std::min (shortest, jobs[first + j].toneCount);
            }
            const bool ragged = shortest != longest;
            switch ((taken + 3) / 4)
            {
                case 1:
                    toneFilterGroups<1> (lanes, longest, ragged, spare);
                    break;
                case 2:
                    toneFilterGroups<2> (lanes, longest, ragged, spare);
                    break;
                default:
                    toneFilterGroups<3> (lanes, longest, ragged, spare);
                    break;
            }
        }
        for (int j = 0; j < numJobs; ++j)
            finishToneJob (jobs[j]);

        PadRun* crushing[padsAtOnce + 3];
        float* signals[padsAtOnce + 3];
        int numCrushing = 0;
        for (int i = 0; i < numActive; ++i)
        {
            if (direct[i] != nullptr || analogOnly[i] != nullptr)
                continue;
            shapePad (*active[i], length);
            if (active[i]->gritOn)
            {
                crushing[numCrushing] = active[i];
                signals[numCrushing++] = active[i]->mix;
            }
        }

        if (numCrushing > 0)
        {
            for (int spareLane = 0; numCrushing % 4 != 0; ++spareLane)
            {
                crushing[numCrushing] = nullptr;
                signals[numCrushing++] = spare[spareLane];
            }
            for (auto& lane : spare)
                std::fill (lane, lane + length, 0.0f);
            switch (numCrushing / 4)
            {
                case 1:
                    crushFilterGroups<1> (signals, crushing, length);
                    break;
                case 2:
                    crushFilterGroups<2> (signals, crushing, length);
                    break;
                default:
                    crushFilterGroups<3> (signals, crushing, length);
                    break;
            }
        }

        for (int i = 0; i < numActive; ++i)
        {
            if (direct[i] != nullptr)
                directOutput (*active[i], *direct[i], start, length);
            else if (analogOnly[i] != nullptr)
                settledMixOutput (*active[i], analogOnly[i], start, length);
            else
                outputPad (*active[i], start, length, magnitudes);
        }
    }
}

void renderPadsAtOnce (PadScratch::Buffers& scratch, PadEngine* const* engines, const PadSettings* const* settings,
                       float* const* lefts, float* const* rights, int padCount, int count, float* peaks)
{
    PadRun runs[padsAtOnce];
    PadRun* active[padsAtOnce];
    int numActive = 0;
    for (int i = 0; i < padCount; ++i)
    {
        peaks[i] = 0.0f;
        PadRun& r = runs[i];
        r.left = lefts[i];
        r.right = rights[i];
        r.mix = scratch.mix[i];
        r.needed = scratch.needed[i];
        if (beginPad (r, *engines[i], *settings[i], count))
            active[numActive++] = &r;
    }
    if (numActive == 0)
        return;

    renderActivePads (scratch, active, numActive, count);
    for (int i = 0; i < numActive; ++i)
    {
        endPad (*active[i]);
        peaks[active[i] - runs] = active[i]->blockPeak;
    }
}

} // namespace

void renderPadGroup (PadScratch& scratch, PadEngine* const* engines, const PadSettings* const* settings,
                     float* const* lefts, float* const* rights, int padCount, int count, float* peaks)
{
    for (int first = 0; first < padCount; first += padsAtOnce)
        renderPadsAtOnce (*scratch.buffers, engines + first, settings + first, lefts + first, rights + first,
                          std::min (padsAtOnce, padCount - first), count, peaks + first);
}

void renderPad (PadScratch& scratch, PadEngine& e, const PadSettings& settings, float* left, float* right, int count,
                float& peak)
{
    PadEngine* engine = &e;
    const PadSettings* padSettings = &settings;
    renderPadGroup (scratch, &engine, &padSettings, &left, &right, 1, count, &peak);
}

} // namespace bexil
