/*
 * Tests for the pad engine's playback, tone, drive, grit, pan, gating, voice handling and meter
 * ring. Each test follows the same order: `makeEngine` prepares a `PadEngine` at 48 kHz for a pad
 * index, `triggerPad` starts a hit from a `PadSettings`, and the `render` helper drives
 * `renderPad` block by block into zeroed stereo buffers. The tests then check the output against
 * values worked out from the settings, most of them sample for sample and many with exact
 * equality. They also check voice state (`playing`, `analog.active`, `sample`, `releaseRate`) and
 * the atomics the editor polls. The last test reads those atomics from a second thread while the
 * main thread renders.
 */
#include "engine/PadEngine.h"
#include "engine/Parameters.h"
#include "tests/support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bexil
{
namespace
{

// Host rate for every engine and, by default, every sample; times such as the 4 ms fade (192
// samples) are worked out from it.
constexpr float fs = 48000.0f;

// Wraps frames in a shared `SampleData`; with the default rate the sample plays one frame per
// output sample.
SampleRef makeSample (std::vector<float> frames, double rate = fs)
{
    auto s = std::make_shared<SampleData>();
    s->samples = std::move (frames);
    s->sampleRate = rate;
    return s;
}

// Seeded `mt19937`, so the same seed always gives the same frames in [-1, 1) and two engines can
// be fed identical input.
std::vector<float> randomFrames (size_t n, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// One sine at `hz` sampled at `rate`, starting at phase 0.
std::vector<float> sineFrames (double hz, size_t n, double rate = fs)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * hz * static_cast<double> (i) / rate));
    return v;
}

std::unique_ptr<PadEngine> makeEngine (int pad = 1)
{
    auto e = std::make_unique<PadEngine>();
    prepareEngine (*e, fs, pad);
    return e;
}

// Default settings apart from a sample source, so the tests isolate the sample path.
PadSettings sampleSettings (SampleRef sample)
{
    PadSettings s;
    s.source = sourceSample;
    s.sample = std::move (sample);
    return s;
}

// Both channels of a render, plus the largest peak `renderPad` reported over all its blocks.
struct Output
{
    std::vector<float> left;
    std::vector<float> right;
    float peak = 0.0f;
};

// Renders count samples in blocks of the given size (the whole count when 0).
Output render (PadEngine& e, const PadSettings& s, int count, int block = 0)
{
    // One scratch serves every block of this call; each call to `render` starts with a new one.
    PadScratch scratch;
    Output out;
    // The buffers start at zero, so anything the engine leaves untouched reads as silence for
    // `soundingLength`.
    out.left.assign (static_cast<size_t> (count), 0.0f);
    out.right.assign (static_cast<size_t> (count), 0.0f);
    if (block <= 0)
        block = std::max (count, 1);
    for (int start = 0; start < count; start += block)
    {
        // The last block may be shorter: 1500 samples in blocks of 333 gives four blocks of 333
        // and one of 168.
        const int n = std::min (block, count - start);
        // Peak is reported per call; `out.peak` keeps the maximum over the blocks.
        float peak = 0.0f;
        renderPad (scratch, e, s, out.left.data() + start, out.right.data() + start, n, peak);
        out.peak = std::max (out.peak, peak);
    }
    return out;
}

// Samples after the last non-zero one.
size_t soundingLength (const std::vector<float>& v)
{
    // Returns the index one past the last non-zero value, or 0 for an empty or all-zero buffer;
    // {0, 1, 0} gives 2.
    for (size_t i = v.size(); i > 0; --i)
        if (v[i - 1] != 0.0f)
            return i;
    return 0;
}

bool isSounding (const PadVoice& v)
{
    // A voice counts as sounding while either its analog part or its sample part is running.
    return v.analog.active || v.playing;
}

//==============================================================================
TEST (PadEngine, SamplePlaybackReadsFramesAtTheTunedRate)
{
    struct Case
    {
        const char* name;
        int pad;
        double sampleRate;
        float tune;
        float sampleTune;
        float tuneOffset;
        size_t stride; // frames advanced per output sample
        float padGain; // extra gain of the pad's engine
    };
    // Total transposition is tune + sampleTune + tuneOffset semitones; 12 doubles the stride and
    // 24 quadruples it. A sample at 96 kHz also doubles it, so every case lands on whole frames.
    const Case cases[] = {
        {"unity", 1, fs, 0.0f, 0.0f, 0.0f, 1, 1.0f},
        {"sample tune +12", 1, fs, 0.0f, 12.0f, 0.0f, 2, 1.0f},
        {"pad tune +12 moves samples too", 1, fs, 12.0f, 0.0f, 0.0f, 2, 1.0f},
        {"step offset and sample tune add up", 1, fs, 5.0f, 5.0f, 2.0f, 2, 1.0f},
        {"sample at twice the host rate", 1, 96000.0, 0.0f, 0.0f, 0.0f, 2, 1.0f},
        {"sample tune +24", 3, fs, 0.0f, 24.0f, 0.0f, 4, 1.0f},
        {"kick hits are lifted", 0, fs, 0.0f, 0.0f, 0.0f, 1, 1.78f},
    };

    // 1001 frames, so a stride-1 hit ends inside the 1200 rendered samples.
    const auto frames = randomFrames (1001);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = makeEngine (c.pad);
        auto s = sampleSettings (makeSample (frames, c.sampleRate));
        s.tune = c.tune;
        s.sampleTune = c.sampleTune;
        const float gain = 0.8f;
        // The arguments after the settings are hit gain, tune offset, decay offset and accent; the
        // same order is used in every test.
        triggerPad (*e, s, gain, c.tuneOffset, 0.0f, 0.0f);
        const auto out = render (*e, s, 1200);

        // Forward play stops once the position reaches the last frame.
        const size_t played = (frames.size() - 2) / c.stride + 1;
        ASSERT_EQ (soundingLength (out.left), played);
        for (size_t j = 0; j < played; ++j)
        {
            // Engine gains divide out pan and level; `padGain` carries the pad-0 lift.
            const float expected = frames[j * c.stride] * (gain * c.padGain) * e->gainL;
            ASSERT_EQ (out.left[j], expected) << "sample " << j;
            ASSERT_EQ (out.right[j], frames[j * c.stride] * (gain * c.padGain) * e->gainR) << "sample " << j;
        }
        // Once the read position reaches the last frame, the sample part of the current voice has
        // stopped.
        EXPECT_FALSE (e->voices[e->currentVoice].playing);
    }
}

TEST (PadEngine, SamplesKnownToBeFiniteSoundTheSameAsAnyOther)
{
    // Frames of a sample known to be finite are read directly when the sample plays at its own rate; the result
    // must be the interpolation's, sample for sample, through every stage a voice passes.
    struct Case
    {
        const char* name;
        int source;
        float sampleDecay;
        float tone;
        float drive;
        float grit;
        double sampleRate;
    };
    const Case cases[] = {
        {"plain", sourceSample, 1.0f, 0.5f, 0.0f, 0.0f, fs},
        {"sample decay", sourceSample, 0.3f, 0.5f, 0.0f, 0.0f, fs},
        {"darkened", sourceSample, 1.0f, 0.2f, 0.0f, 0.0f, fs},
        {"brightened", sourceSample, 0.6f, 0.9f, 0.0f, 0.0f, fs},
        {"layered, driven and crushed", sourceLayer, 1.0f, 0.5f, 0.7f, 0.8f, fs},
        {"at another rate", sourceSample, 1.0f, 0.5f, 0.0f, 0.0f, 44100.0},
    };

    const auto frames = randomFrames (5000, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // `markFinite` scans the frames and sets `allFinite`; the broken sample below shows that
        // one infinite frame leaves it false.
        auto known = std::make_shared<SampleData>();
        known->samples = frames;
        known->sampleRate = c.sampleRate;
        known->markFinite();
        ASSERT_TRUE (known->allFinite);

        std::vector<Output> outs;
        // The same frames are played twice, once unmarked and once marked, on separate engines;
        // the two outputs must match bit for bit.
        for (const SampleRef& sample : {makeSample (frames, c.sampleRate), SampleRef (known)})
        {
            auto e = makeEngine (6);
            auto s = sampleSettings (sample);
            s.source = c.source;
            s.sampleDecay = c.sampleDecay;
            s.tone = c.tone;
            s.drive = c.drive;
            s.grit = c.grit;
            Output all;
            // A second hit mid-sample sends the first voice through its release alongside.
            for (int hit = 0; hit < 3; ++hit)
            {
                triggerPad (*e, s, 0.9f, 0.0f, 0.0f, 0.0f);
                // Lengths 1500, 3200 and 4900 in 77-sample blocks put block edges at odd places.
                // The 5000-frame sample is still sounding when the next hit comes.
                const auto out = render (*e, s, 1500 + 1700 * hit, 77);
                all.left.insert (all.left.end(), out.left.begin(), out.left.end());
                all.right.insert (all.right.end(), out.right.begin(), out.right.end());
                all.peak = std::max (all.peak, out.peak);
            }
            outs.push_back (all);
        }
        EXPECT_EQ (outs[0].left, outs[1].left);
        EXPECT_EQ (outs[0].right, outs[1].right);
        EXPECT_EQ (outs[0].peak, outs[1].peak);
        // Keeps the comparison from passing on two silent outputs.
        EXPECT_GT (outs[0].peak, 0.0f);
    }

    auto broken = std::make_shared<SampleData>();
    broken->samples = frames;
    broken->samples[2500] = std::numeric_limits<float>::infinity();
    broken->markFinite();
    EXPECT_FALSE (broken->allFinite);
}

TEST (PadEngine, SamplesNeedFourFramesToPlay)
{
    struct Case
    {
        size_t frames;
        bool reverse;
        size_t played;
    };
    // Fewer than four frames never start, in either direction. From four frames on, n frames sound
    // for n - 1 samples: 4 gives 3 and 5 gives 4, which matches the stride formula of the first
    // test.
    const Case cases[] = {{1, false, 0}, {3, false, 0}, {3, true, 0}, {4, false, 3}, {4, true, 3}, {5, false, 4}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + (c.reverse ? " frames reversed" : " frames"));
        auto e = makeEngine();
        auto s = sampleSettings (makeSample (std::vector<float> (c.frames, 0.5f)));
        s.reverse = c.reverse;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        const PadVoice& v = e->voices[e->currentVoice];
        EXPECT_EQ (v.playing, c.played > 0);
        EXPECT_EQ (v.sample, s.sample); // kept even when too short to play

        const auto out = render (*e, s, 64);
        EXPECT_EQ (soundingLength (out.left), c.played);
        // With at most four samples played, the voice has ended well inside the 64 rendered.
        EXPECT_FALSE (isSounding (v));
    }
}

TEST (PadEngine, SampleWithoutAUsableRateStaysSilent)
{
    // Such a rate would freeze the read position on one frame or make it NaN.
    for (double rate : {0.0, -44100.0, std::nan (""), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        auto e = makeEngine();
        auto s = sampleSettings (makeSample (randomFrames (1000), rate));
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_FALSE (e->voices[e->currentVoice].playing);
        const auto out = render (*e, s, 256);
        EXPECT_EQ (soundingLength (out.left), 0u);
        EXPECT_EQ (soundingLength (out.right), 0u);
    }
}

TEST (PadEngine, ReversedSampleReadsBackwardsBehindAFourMillisecondFadeIn)
{
    // A straight line survives the cubic interpolation unchanged, so every output shows the read position.
    const size_t frames = 2000;
    // Values i / 2000, from 0 up to just under 1.
    std::vector<float> line (frames);
    for (size_t i = 0; i < frames; ++i)
        line[i] = static_cast<float> (i) / static_cast<float> (frames);

    auto e = makeEngine();
    auto s = sampleSettings (makeSample (line));
    s.reverse = true;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    const auto out = render (*e, s, 2100);

    // Positions frames - 1.5, frames - 2.5, ... down to 0.5.
    EXPECT_EQ (soundingLength (out.left), frames - 1);
    // 0.004 × 48000 = 192 samples of fade.
    const double fadeSamples = 0.004 * fs;
    // Only interior outputs are checked, from sample 1 to four samples before the end.
    for (size_t j = 1; j + 2 < frames - 1; ++j)
    {
        // Sample j reads at frames - 1.5 - j; for j = 1 that is 1997.5, an expected value of
        // 0.99875 before the fade.
        const double position = static_cast<double> (frames) - 1.5 - static_cast<double> (j);
        // The fade reaches (j+1)/192: 0.5 at j = 95 and 1 from j = 191 on.
        const double fade = std::min ((static_cast<double> (j) + 1.0) / fadeSamples, 1.0);
        ASSERT_NEAR (out.left[j] / e->gainL, position / frames * fade, 2e-5) << "sample " << j;
    }
}

TEST (PadEngine, SampleDecayShortensTheSampleUnlessAtFull)
{
    struct Case
    {
        const char* name;
        float sampleDecay;
        float decayOffset;
        double envelopeSeconds; // 0: plays to the end
    };
    // The cases expect 0.995 or more to count as full decay, ignoring any offset. Below that the
    // offset is added and the result is clamped to [0, 1]. Otherwise the envelope lasts 2.5·d² +
    // 0.03 s: d = 0.2 gives 0.13 s, d = 0 gives 0.03 s and d = 0.6 gives 0.93 s.
    const Case cases[] = {
        {"full decay plays to the end", 1.0f, 0.0f, 0.0},
        {"full decay ignores a negative step offset", 1.0f, -0.5f, 0.0},
        {"0.995 counts as full", 0.995f, -1.0f, 0.0},
        {"offset clamped to full", 0.9f, 0.2f, 0.0},
        {"offset added below full", 0.5f, -0.3f, 2.5 * 0.04 + 0.03},
        {"offset clamped to none", 0.5f, -0.9f, 0.03},
        {"no offset", 0.6f, 0.0f, 2.5 * 0.36 + 0.03},
    };

    // Three seconds of a constant 0.25, long enough that any envelope ends before the sample does.
    const size_t frames = 3 * static_cast<size_t> (fs);
    const auto sample = makeSample (std::vector<float> (frames, 0.25f));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = makeEngine();
        auto s = sampleSettings (sample);
        s.sampleDecay = c.sampleDecay;
        triggerPad (*e, s, 1.0f, 0.0f, c.decayOffset, 0.0f);
        const auto out = render (*e, s, static_cast<int> (frames) + 100);

        if (c.envelopeSeconds == 0.0)
        {
            // At full decay the whole sample plays, n - 1 samples by the four-frame rule.
            EXPECT_EQ (soundingLength (out.left), frames - 1);
            continue;
        }
        // exp(-6.9078/N) falls by a factor of 1000 over N samples, since ln 1000 ≈ 6.9078; the
        // value passes through float before use.
        const double coef = static_cast<float> (std::exp (-6.9078 / (c.envelopeSeconds * fs)));
        // Sound ends where the envelope drops below 1e-4. For 0.03 s (N = 1440) that is 1440 ×
        // 9.2103 / 6.9078 ≈ 1920 samples, with one sample of slack.
        EXPECT_NEAR (static_cast<double> (soundingLength (out.left)), std::ceil (std::log (0.0001) / std::log (coef)),
                     1.0);
    }
}

//==============================================================================
TEST (PadEngine, LayerBlendMixesTheTwoPartsAtEqualPower)
{
    const auto sample = makeSample (randomFrames (4000, 7));
    // Voice state is captured right after the trigger, before rendering changes it.
    auto renderSource = [&] (int source, float blend)
    {
        auto e = makeEngine (1);
        auto s = sampleSettings (sample);
        s.source = source;
        s.blend = blend;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        const PadVoice& v = e->voices[e->currentVoice];
        struct Result
        {
            Output out;
            bool analog;
            bool playing;
            bool hasSample;
            float analogMix;
            float sampleMix;
        } r{{}, v.analog.active, v.playing, v.sample != nullptr, v.analogMix, v.sampleMix};
        r.out = render (*e, s, 3000);
        return r;
    };

    // Pure sources start only their own part.
    const auto analogOnly = renderSource (sourceAnalog, 0.5f);
    const auto sampleOnly = renderSource (sourceSample, 0.5f);
    EXPECT_TRUE (analogOnly.analog && !analogOnly.playing);
    EXPECT_TRUE (!sampleOnly.analog && sampleOnly.playing);

    // Blend 0 is pure analog: the sample part is stopped and let go, not started at zero gain.
    const auto dry = renderSource (sourceLayer, 0.0f);
    EXPECT_TRUE (dry.analog);
    EXPECT_FALSE (dry.playing);
    EXPECT_FALSE (dry.hasSample);
    EXPECT_EQ (dry.out.left, analogOnly.out.left);

    // Blend 1 is pure sample (cos of a right angle is not exactly 0 in floats).
    const auto wet = renderSource (sourceLayer, 1.0f);
    EXPECT_FALSE (wet.analog);
    EXPECT_TRUE (wet.playing);

    const auto half = renderSource (sourceLayer, 0.5f);
    // Blend is an angle: analog takes its cosine and sample its sine, so at 0.5 each is cos(π/4) ≈
    // 0.7071 and their squares sum to 1.
    EXPECT_NEAR (half.analogMix, std::sqrt (0.5f), 1e-6f);
    EXPECT_NEAR (half.sampleMix, std::sqrt (0.5f), 1e-6f);
    // The half blend must equal the two solo renders summed and scaled, so mixing the parts is
    // linear.
    for (size_t j = 0; j < half.out.left.size(); ++j)
        ASSERT_NEAR (half.out.left[j], std::sqrt (0.5f) * (analogOnly.out.left[j] + sampleOnly.out.left[j]), 2e-6f)
            << "sample " << j;
}

TEST (PadEngine, ToneDarkensOrBrightensTheSampleOutsideItsDeadBand)
{
    struct Case
    {
        float tone;
        double hz;
        double gain;
        double tolerance;
    };
    // Tone 0.48 to 0.52 leaves a 12 kHz sine at unit gain. Tone 0 puts two low-passes at 810 Hz
    // (0.36 there, about 0 at 5 kHz). Tone 1 adds 1.8× the content above 2500 Hz, about 2.85 at 12
    // kHz; 0.75 gives about 1.92.
    const Case cases[] = {
        {0.5f, 12000.0, 1.0, 1e-6},  {0.48f, 12000.0, 1.0, 1e-6},
        {0.52f, 12000.0, 1.0, 1e-6}, {0.0f, 100.0, 1.0, 0.02}, // two low-passes at 810 Hz
        {0.0f, 810.0, 0.36, 0.01},   {0.0f, 5000.0, 0.0, 0.002},
        {0.47f, 1000.0, 1.0, 0.02},  {1.0f, 50.0, 1.0, 0.02}, // adds 1.8 times what lies above 2500 Hz
        {1.0f, 12000.0, 2.85, 0.05}, {0.75f, 12000.0, 1.92, 0.05},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("tone " + std::to_string (c.tone) + " at " + std::to_string (c.hz) + " Hz");
        auto e = makeEngine();
        // One second of sine, of which fs - 1 samples sound.
        auto s = sampleSettings (makeSample (sineFrames (c.hz, static_cast<size_t> (fs))));
        s.tone = c.tone;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        // The tone mode is fixed at trigger: below 0.48 darkens, above 0.52 brightens, otherwise
        // none.
        EXPECT_EQ (e->voices[e->currentVoice].toneMode,
                   c.tone < 0.48f ? toneDarken : (c.tone > 0.52f ? toneBrighten : toneNone));
        const auto out = render (*e, s, static_cast<int> (fs) - 1);
        // Measured over the second half only, after the filters have settled, then divided by the
        // left gain.
        const double measured =
            test::toneAmplitude (out.left, fs, c.hz, out.left.size() / 2, out.left.size()) / e->gainL;
        EXPECT_NEAR (measured, c.gain, c.tolerance);
    }
}

//==============================================================================
PadSettings layerSettings (SampleRef sample)
{
    // Layered source with a short analog decay of 0.2.
    auto s = sampleSettings (std::move (sample));
    s.source = sourceLayer;
    s.decay = 0.2f;
    return s;
}

Output renderHits (int pad, const PadSettings& s, int block = 0)
{
    // Three hits on one engine with gains 0.7, 0.8 and 0.9, tune offsets 0, 1 and 2, decay offset
    // -0.1 and an accent on the second hit only. The renders of 2000, 2700 and 3400 samples are
    // joined into 8100.
    auto e = makeEngine (pad);
    Output all;
    for (int hit = 0; hit < 3; ++hit)
    {
        triggerPad (*e, s, 0.7f + 0.1f * static_cast<float> (hit), static_cast<float> (hit), -0.1f,
                    hit == 1 ? 1.0f : 0.0f);
        const auto out = render (*e, s, 2000 + 700 * hit, block);
        all.left.insert (all.left.end(), out.left.begin(), out.left.end());
        all.right.insert (all.right.end(), out.right.begin(), out.right.end());
    }
    return all;
}

TEST (PadEngine, DriveAndGritAtOrBelowTheThresholdChangeNothing)
{
    const auto sample = makeSample (randomFrames (3000, 3));
    auto base = layerSettings (sample);
    const auto reference = renderHits (3, base);

    struct Case
    {
        float drive;
        float grit;
        bool changes;
    };
    // A drive or grit of 0.001 or less, alone or together, must leave the output bit-identical;
    // 0.0011 of either must change it.
    const Case cases[] = {{0.001f, 0.0f, false},
                          {0.0f, 0.001f, false},
                          {0.0005f, 0.001f, false},
                          {0.0011f, 0.0f, true},
                          {0.0f, 0.0011f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("drive " + std::to_string (c.drive) + " grit " + std::to_string (c.grit));
        auto s = base;
        s.drive = c.drive;
        s.grit = c.grit;
        const auto out = renderHits (3, s);
        EXPECT_EQ (out.left != reference.left, c.changes);
    }
}

TEST (PadEngine, DriveSaturatesTowardsItsNormalisedCeiling)
{
    struct Case
    {
        float drive;
        float input;
        double output;
    };
    // Full drive multiplies by 10 before the tanh and scales by 0.3 / tanh(3) after it.
    const double norm = 0.3 / std::tanh (3.0);
    // Full drive gives tanh(10x)·0.3/tanh(3). At drive 0.25 the factor is 2.125 and the ceiling
    // becomes 0.3/tanh(0.3·2.125), so an input of 0.3 always comes out as 0.3. Drive 0 passes the
    // input through.
    const Case cases[] = {{1.0f, 1.0f, std::tanh (10.0) * norm},
                          {1.0f, 0.01f, std::tanh (0.1) * norm},
                          {1.0f, -1.0f, -std::tanh (10.0) * norm},
                          {0.0f, 0.5f, 0.5},
                          {0.25f, 2.0f, std::tanh (2.0 * 2.125) * 0.3 / std::tanh (0.3 * 2.125)}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("drive " + std::to_string (c.drive) + " input " + std::to_string (c.input));
        auto e = makeEngine();
        auto s = sampleSettings (makeSample (std::vector<float> (100, c.input)));
        s.drive = c.drive;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        const auto out = render (*e, s, 50);
        // A constant input makes sample 10 show the stage's static curve once the sample has
        // started.
        EXPECT_NEAR (out.left[10] / e->gainL, c.output, 1e-5);
    }
}

TEST (PadEngine, GritHoldsMuLawLevelsAtTheCrushRate)
{
    struct Case
    {
        float grit;
        int holdSamples; // at 48 kHz
        double levels;   // steps per polarity
    };
    // Grit 1 holds at 6 kHz with 7 levels; grit 0.2 keeps 8 bits.
    const Case cases[] = {{1.0f, 8, 7.0}, {0.2f, 0, 127.0}, {0.7f, 0, std::pow (2.0, 5.0) - 1.0}};

    // A slow ramp through the whole range, so every level is visited.
    std::vector<float> ramp (24000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -1.0f + 2.0f * static_cast<float> (i) / static_cast<float> (ramp.size() - 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("grit " + std::to_string (c.grit));
        auto e = makeEngine();
        auto s = sampleSettings (makeSample (ramp));
        s.grit = c.grit;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);

        std::vector<float> held;
        std::vector<int> changes; // samples at which the held value changed
        PadScratch scratch;
        // One sample per call, so `crushHeld` can be read after every sample.
        for (int n = 0; n < 23000; ++n)
        {
            float l = 0.0f, r = 0.0f, peak = 0.0f;
            renderPad (scratch, *e, s, &l, &r, 1, peak);
            // Logs each new held value and when it appeared; the first entry is the value at
            // sample 0.
            if (held.empty() || e->crushHeld != held.back())
            {
                held.push_back (e->crushHeld);
                changes.push_back (n);
            }
        }

        // Every held value lies on the quantised mu-law curve.
        for (float h : held)
        {
            // Mu-law with μ = 255: ln(1 + 255|h|)/ln 256 × levels must be a whole number for every
            // held value.
            const double k = std::log1p (255.0 * std::abs (h)) / std::log (256.0) * c.levels;
            ASSERT_NEAR (k, std::round (k), 1e-3) << h;
        }
        if (c.levels < 10.0)
        {
            // At 7 levels the ramp visits all of them, giving 15 distinct values.
            const std::set<float> distinct (held.begin(), held.end());
            EXPECT_EQ (distinct.size(), 2 * static_cast<size_t> (c.levels) + 1); // every level of both signs, and 0
        }
        if (c.holdSamples > 0)
        {
            ASSERT_GT (changes.size(), 2u);
            // Measured from the first real change, because the hold phase at the trigger is not
            // fixed; later changes fall on multiples of the hold.
            for (size_t i = 2; i < changes.size(); ++i)
                ASSERT_EQ ((changes[i] - changes[1]) % c.holdSamples, 0);
        }
    }
}

TEST (PadEngine, GritSmoothsItsHeldStaircase)
{
    // The held values jump by up to half of full scale at 7 levels; the two low-passes after the crusher turn each
    // jump into a ramp over several samples.
    std::vector<float> ramp (24000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -1.0f + 2.0f * static_cast<float> (i) / static_cast<float> (ramp.size() - 1);

    auto e = makeEngine();
    auto s = sampleSettings (makeSample (ramp));
    s.grit = 1.0f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    const auto out = render (*e, s, 23000);

    float largestHeldStep = 0.0f, largestOutputStep = 0.0f;
    const double levels = 7.0;
    // The widest step is between levels 6 and 7, (256 − 256^(6/7))/255 ≈ 0.55.
    for (int k = 1; k <= 7; ++k)
        largestHeldStep =
            std::max (largestHeldStep,
                      static_cast<float> ((std::pow (256.0, k / levels) - std::pow (256.0, (k - 1) / levels)) / 255.0));
    for (size_t j = 1; j < out.left.size(); ++j)
        largestOutputStep = std::max (largestOutputStep, std::abs (out.left[j] - out.left[j - 1]) / e->gainL);
    EXPECT_GT (largestHeldStep, 0.4f);
    // The two low-passes must spread that jump so that no output step exceeds a third of it, about
    // 0.18.
    EXPECT_LT (largestOutputStep, largestHeldStep / 3.0f);
}

//==============================================================================
TEST (PadEngine, PanKeepsPowerAndTheMeterIgnoresIt)
{
    struct Case
    {
        float pan;
        float level;
        double left;
        double right;
    };
    const double r2 = std::sqrt (2.0);
    // Pan is an angle of (pan + 1)·π/4, with √2·cos on the left and √2·sin on the right. Centre
    // gives 1 and 1, hard left √2 and 0, and -0.5 gives √2·cos(π/8) and √2·sin(π/8). Level scales
    // both.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0, 1.0},
        {0.0f, 0.5f, 0.5, 0.5},
        {-1.0f, 1.0f, r2, 0.0},
        {1.0f, 0.5f, 0.0, 0.5 * r2},
        {-0.5f, 1.0f, r2 * std::cos (3.14159265358979 / 8), r2 * std::sin (3.14159265358979 / 8)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pan " + std::to_string (c.pan) + " level " + std::to_string (c.level));
        auto e = makeEngine();
        auto s = sampleSettings (makeSample (std::vector<float> (500, 0.5f)));
        s.pan = c.pan;
        s.levelGain = c.level;
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        const auto out = render (*e, s, 100);
        EXPECT_NEAR (out.left[50] / 0.5, c.left, 1e-6);
        EXPECT_NEAR (out.right[50] / 0.5, c.right, 1e-6);
        // The meter sees sample × level, with no pan gain, whatever the pan.
        EXPECT_NEAR (out.peak, 0.5 * c.level, 1e-6);
    }
}

TEST (PadEngine, SilentPadStillRendersItsVoicesButAddsAndMetersNothing)
{
    // Pad 6 with default settings and level 0.
    auto e = makeEngine (6);
    PadSettings s;
    s.levelGain = 0.0f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    const auto out = render (*e, s, 480);
    EXPECT_EQ (soundingLength (out.left), 0u);
    EXPECT_EQ (soundingLength (out.right), 0u);
    EXPECT_EQ (out.peak, 0.0f);
    // Elapsed time advanced, so the voice was rendered although nothing reached the outputs.
    EXPECT_GT (e->voices[e->currentVoice].analog.elapsed, 0.0f);
}

TEST (PadEngine, MutingFadesWithTheGateInsteadOfCutting)
{
    auto e = makeEngine();
    auto s = sampleSettings (makeSample (std::vector<float> (20000, 0.5f)));
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    // Lets the hit sound before muting.
    render (*e, s, 100);

    s.audible = false;
    const auto muted = render (*e, s, 4000);
    const double unmuted = 0.5 * e->gainL;
    // The gate multiplies by 0.996 per sample, so even the first muted sample is reduced; after
    // 500 samples it is 0.996^500 ≈ 0.135.
    EXPECT_NEAR (muted.left[0] / unmuted, 0.996, 1e-5);
    EXPECT_NEAR (muted.left[499] / unmuted, std::pow (0.996, 500.0), 1e-4);
    // Once within 0.0001 of closed the gate snaps shut: ln(1e-4) / ln(0.996) samples.
    EXPECT_NEAR (static_cast<double> (soundingLength (muted.left)), std::log (1e-4) / std::log (0.996), 2.0);

    // Unmuting fades back in the same way.
    s.audible = true;
    const auto back = render (*e, s, 100);
    // Opening from closed, the gate moves 0.4 % of the way to 1 on the first sample: 1 − 0.996 =
    // 0.004.
    EXPECT_NEAR (back.left[0] / unmuted, 0.004, 1e-6);
}

//==============================================================================
TEST (PadEngine, HitsAlternateVoicesAndTheLeftVoiceFadesInFourMilliseconds)
{
    auto e = makeEngine();
    const auto sample = makeSample (std::vector<float> (20000, 0.25f));
    auto s = sampleSettings (sample);

    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    // The first hit lands on voice 1, and later hits alternate.
    EXPECT_EQ (e->currentVoice, 1);
    render (*e, s, 10);
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (e->currentVoice, 0);
    // The voice being left releases over 4 ms, a rate of 1/192 per sample; the new voice starts at
    // full level without a release.
    EXPECT_FLOAT_EQ (e->voices[1].releaseRate, 1.0f / (0.004f * fs));
    EXPECT_EQ (e->voices[0].releaseRate, 0.0f);
    EXPECT_EQ (e->voices[0].releaseLevel, 1.0f);

    // Both voices sound: the old one falls linearly from 1 to 0 over 192 samples.
    const auto out = render (*e, s, 400);
    const int fade = static_cast<int> (0.004f * fs);
    // During the fade the output is the new voice plus the old one at 1 − (j+1)/192. At j = 0 that
    // is about 1.9948 × 0.25 × gainL.
    for (int j = 0; j < fade - 1; ++j)
        ASSERT_NEAR (out.left[static_cast<size_t> (j)] / (0.25 * e->gainL), 1.0 + (1.0 - (j + 1.0) / fade), 1e-4)
            << "sample " << j;
    // Samples 191 and 192, at the end of the fade, are not checked.
    for (int j = fade + 1; j < 400; ++j)
        ASSERT_NEAR (out.left[static_cast<size_t> (j)] / (0.25 * e->gainL), 1.0, 1e-6) << "sample " << j;

    // The faded voice has ended completely and let its sample go.
    EXPECT_FALSE (isSounding (e->voices[1]));
    EXPECT_EQ (e->voices[1].sample, nullptr);
    EXPECT_EQ (e->voices[1].releaseLevel, 0.0f);
    EXPECT_EQ (e->voices[1].releaseRate, 0.0f);
    // Voice 1 has dropped its reference, leaving three owners.
    EXPECT_EQ (sample.use_count(), 3); // this test, the settings and the sounding voice
}

TEST (PadEngine, AThirdHitWithinTheFadeCutsTheOldestVoice)
{
    auto e = makeEngine();
    auto s = sampleSettings (makeSample (std::vector<float> (20000, 0.25f)));
    for (int i = 0; i < 3; ++i)
    {
        triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        render (*e, s, 20);
    }
    // Voice 1 took the first and third hits: restarted at full level without a release.
    EXPECT_EQ (e->currentVoice, 1);
    EXPECT_EQ (e->voices[1].releaseRate, 0.0f);
    EXPECT_NEAR (e->voices[1].position, 20.0, 1e-9);
    EXPECT_GT (e->voices[0].releaseRate, 0.0f);
    EXPECT_EQ (e->triggerCount.load(), 3);
}

TEST (PadEngine, AReleaseSetFromOutsideEndsBothPartsOfEveryVoice)
{
    // The closed hat chokes the open hat this way: an 8 ms linear fade on each sounding voice.
    auto e = makeEngine (5);
    // Pad 5, layered, full analog decay, so both parts outlast the 1000 rendered samples unless
    // choked.
    auto s = layerSettings (makeSample (randomFrames (40000, 5)));
    s.decay = 1.0f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    render (*e, s, 50);
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    render (*e, s, 50);
    for (auto& v : e->voices)
        if (isSounding (v))
            v.releaseRate = 1.0f / (0.008f * fs);

    const auto out = render (*e, s, 1000);
    const auto choke = static_cast<size_t> (0.008f * fs);
    // Silence must fall within one sample of 384.
    EXPECT_LE (soundingLength (out.left), choke + 1);
    EXPECT_GE (soundingLength (out.left), choke - 1);
    for (const auto& v : e->voices)
    {
        EXPECT_FALSE (isSounding (v));
        EXPECT_EQ (v.sample, nullptr);
    }
}

TEST (PadEngine, EveryTriggerCountsEvenWithoutASound)
{
    auto e = makeEngine();
    PadSettings silent = sampleSettings (nullptr);
    for (int i = 1; i <= 5; ++i)
    {
        // A missing sample and zero gain still bump `triggerCount`.
        triggerPad (*e, silent, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ (e->triggerCount.load(), i);
    }
    EXPECT_FALSE (isSounding (e->voices[0]));
    EXPECT_FALSE (isSounding (e->voices[1]));
}

//==============================================================================
int ringEntriesWritten (PadEngine& e, const PadSettings& s, int block, int blocks)
{
    int written = 0;
    PadScratch scratch;
    std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
    for (int i = 0; i < blocks; ++i)
    {
        const int before = e.ringIndex.load();
        float peak = 0.0f;
        renderPad (scratch, e, s, l.data(), r.data(), block, peak);
        // The modular difference counts entries even when the index wraps past the end of the ring
        // within a block, as long as fewer than `ringSize` are written.
        written += (e.ringIndex.load() - before + PadEngine::ringSize) % PadEngine::ringSize;
    }
    return written;
}

TEST (PadEngine, IdleBlocksWriteAtMostOneRingEntry)
{
    struct Case
    {
        int block;
        int blocks;
        int entries;
    };
    // The cases expect an idle block to write one entry once 32 or more samples have gathered
    // since the last entry, with the remainder dropped. Blocks of 20 therefore write on every
    // second block (4 in 160), blocks of 10 on every fourth, and a block of 100000 writes just
    // one.
    const Case cases[] = {{1000, 3, 3}, {100000, 1, 1}, {32, 5, 5}, {10, 8, 2}, {31, 2, 1}, {1, 64, 2}, {20, 8, 4}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("blocks of " + std::to_string (c.block));
        auto e = makeEngine();
        PadSettings s;
        EXPECT_EQ (ringEntriesWritten (*e, s, c.block, c.blocks), c.entries);
    }
}

TEST (PadEngine, SoundingBlocksWriteOneRingEntryPer32Samples)
{
    auto e = makeEngine (9);
    PadSettings s;
    s.decay = 1.0f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    // While a voice sounds there is one entry per 32 samples: 320 gives 10 and 2048 gives 64.
    EXPECT_EQ (ringEntriesWritten (*e, s, 320, 1), 10);
    // Sixteen-sample blocks carry their count across blocks: 64 samples give 2.
    EXPECT_EQ (ringEntriesWritten (*e, s, 16, 4), 2);
    EXPECT_EQ (ringEntriesWritten (*e, s, 2048, 1), 64); // wraps around the ring once

    // After the hit the idle entries fall by 5 % each.
    prepareEngine (*e, fs, 9);
    const int index = e->ringIndex.load();
    const float held = e->peakHeld;
    ASSERT_GT (held, 0.0f);
    ringEntriesWritten (*e, s, 64, 2);
    // The first idle entry written holds 0.95² of the held peak.
    EXPECT_FLOAT_EQ (e->peakRing[static_cast<size_t> ((index + 1) % PadEngine::ringSize)].load(), 0.95f * 0.95f * held);
}

TEST (PadEngine, ASynthesisedHitReachesTheOutputsAsItsVoiceRendersIt)
{
    // A pad with one synthesised hit and nothing else running hands the voice's samples to the gain, pan and meter
    // stage without a mix pass in between; what comes out must still be the voice's samples at the pad's gains.
    // The layered hit's sample part ends after 300 frames; from there its analog part sounds alone, at the blend's
    // share.
    struct Case
    {
        int pad;
        float pan;
        float level;
        bool layered;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f, false}, {4, -0.4f, 0.7f, false}, {9, 0.8f, 1.0f, false}, {10, 0.0f, 0.3f, true}};
    constexpr int count = 1500;
    constexpr size_t sampleFrames = 300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pad " + std::to_string (c.pad));
        auto e = makeEngine (c.pad);
        PadSettings s;
        if (c.layered)
        {
            s = layerSettings (makeSample (randomFrames (sampleFrames, 5)));
            s.blend = 0.3f;
        }
        s.pan = c.pan;
        s.levelGain = c.level;
        triggerPad (*e, s, 0.8f, 0.0f, 0.0f, 0.0f);
        const PadVoice& v = e->voices[e->currentVoice];
        // A copy of the analog voice rendered on its own gives the reference samples; the return
        // value is how many of them sound.
        AnalogVoice alone = v.analog;
        std::vector<float> y (count, 0.0f);
        const int sounding = renderAnalogVoice (alone, y.data(), count, nullptr);
        ASSERT_GT (sounding, 0);

        // Blocks that end inside the stages' and the meters' runs.
        const auto out = render (*e, s, count, 333);
        ASSERT_FALSE (v.playing);
        if (c.layered)
        {
            ASSERT_LT (v.analogMix, 1.0f);
        }
        float peak = 0.0f;
        // For the layered hit, checking starts at frame 300, where the sample part has ended.
        for (size_t k = c.layered ? sampleFrames : 0; k < static_cast<size_t> (count); ++k)
        {
            // The reference share is the analog sample × analog mix × release level, then times
            // the engine gains.
            const float share = 0.0f + y[k] * v.analogMix * v.releaseLevel;
            ASSERT_EQ (out.left[k], share * e->gainL) << "sample " << k;
            ASSERT_EQ (out.right[k], share * e->gainR) << "sample " << k;
            // The peak takes the level into account but not the pan gains.
            peak = std::max (peak, std::abs (share * c.level));
        }
        // The layered peak may come from the first 300 samples, so it is compared only for pure
        // analog hits.
        if (!c.layered)
        {
            EXPECT_EQ (out.peak, peak);
        }
        EXPECT_GT (peak, 0.0f);
    }
}

TEST (PadEngine, OutputDoesNotDependOnTheBlockSize)
{
    const auto sample = makeSample (randomFrames (30000, 9));
    // Reverse, drive, pan and darkening tone together, with three overlapping hits.
    auto s = layerSettings (sample);
    s.drive = 0.4f;
    s.pan = 0.3f;
    s.tone = 0.2f;
    s.reverse = true;

    // With grit the crusher's hold clock only runs while the pad renders, so the hits here overlap and the pad
    // never idles between them.
    auto gritty = layerSettings (sample);
    gritty.grit = 0.8f;
    gritty.decay = 1.0f;
    gritty.sampleTune = -5.0f;

    // Every combination of pads 0, 4 and 11 with blocks of 1, 7, 64 and 500 must match a single
    // whole-length render exactly.
    for (const auto* settings : {&s, &gritty})
        for (int pad : {0, 4, 11})
        {
            const auto whole = renderHits (pad, *settings);
            for (int block : {1, 7, 64, 500})
            {
                SCOPED_TRACE ("pad " + std::to_string (pad) + " blocks of " + std::to_string (block));
                const auto split = renderHits (pad, *settings, block);
                ASSERT_EQ (split.left, whole.left);
                ASSERT_EQ (split.right, whole.right);
            }
        }
}

//==============================================================================
TEST (PadEngine, PrepareStopsVoicesAndReseedsButKeepsTheEditorsView)
{
    auto e = makeEngine (2);
    auto s = layerSettings (makeSample (randomFrames (5000, 2)));
    s.grit = 0.5f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    render (*e, s, 3000);
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    render (*e, s, 37);

    const int ring = e->ringIndex.load();
    const float crushPhase = e->crushPhase;
    prepareEngine (*e, fs, 2);
    // Prepare keeps the ring index, trigger count and crusher phase the editor relies on, but
    // stops both voices, drops their samples, zeroes the crusher filters and sets `firstBlock`.
    EXPECT_EQ (e->ringIndex.load(), ring);
    EXPECT_EQ (e->triggerCount.load(), 2);
    EXPECT_EQ (e->crushPhase, crushPhase);
    for (const auto& v : e->voices)
    {
        EXPECT_FALSE (isSounding (v));
        EXPECT_EQ (v.sample, nullptr);
        EXPECT_EQ (v.releaseLevel, 0.0f);
        EXPECT_EQ (v.releaseRate, 0.0f);
    }
    EXPECT_EQ (e->crushFilters[0].ic1, 0.0f);
    EXPECT_EQ (e->crushFilters[1].ic2, 0.0f);
    EXPECT_TRUE (e->firstBlock);

    // Reseeded: the same hit sounds the same again, apart from the crusher's phase that carried over.
    s.grit = 0.0f;
    auto fresh = makeEngine (2);
    triggerPad (*fresh, s, 1.0f, 0.0f, 0.0f, 0.0f);
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (render (*e, s, 3000).left, render (*fresh, s, 3000).left);

    // Each pad has its own noise sequence.
    auto other = makeEngine (3);
    auto again = makeEngine (2);
    PadSettings analog;
    triggerPad (*other, analog, 1.0f, 0.0f, 0.0f, 0.0f);
    triggerPad (*again, analog, 1.0f, 0.0f, 0.0f, 0.0f);
    // Same settings on pads 3 and 2 give different noise states for the first hit's voice.
    EXPECT_NE (other->voices[1].analog.noise, again->voices[1].analog.noise);
}

TEST (PadEngine, HitsFollowTheStepOffsetsAndAccent)
{
    // The decay offset lengthens the analog hit; the tune offset raises it; the accent acts through the snap.
    auto lengthOf = [] (float decayOffset)
    {
        auto e = makeEngine (6);
        PadSettings s;
        s.decay = 0.3f;
        triggerPad (*e, s, 1.0f, 0.0f, decayOffset, 0.0f);
        PadScratch scratch;
        int n = 0;
        // Counts one-sample renders until voice 1 falls silent, capped at a million.
        while (isSounding (e->voices[1]) && n < 1000000)
        {
            float l = 0.0f, r = 0.0f, peak = 0.0f;
            renderPad (scratch, *e, s, &l, &r, 1, peak);
            ++n;
        }
        return n;
    };
    // The length scales with 1.1·d + 0.12: decay 0.3 + 0.2 gives 0.67 against 0.45, a ratio of
    // about 1.489.
    EXPECT_NEAR (lengthOf (0.2f) / static_cast<double> (lengthOf (0.0f)), (1.1 * 0.5 + 0.12) / (1.1 * 0.3 + 0.12),
                 0.001);
    // 0.3 + 0.9 and 0.3 + 0.7 both clamp to 1.
    EXPECT_EQ (lengthOf (0.9f), lengthOf (0.7f)); // clamped at full decay

    auto e = makeEngine (3);
    PadSettings s;
    s.snap = 0.0f;
    triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 1.0f);
    // With snap 0, a full accent on pad 3 still gives three bursts 8.75 ms apart.
    EXPECT_EQ (e->voices[1].analog.burstCount, 3);
    EXPECT_FLOAT_EQ (e->voices[1].analog.burstSpacing, 0.00875f);
}

//==============================================================================
TEST (PadEngineStress, EditorReadsTheMetersWhileTheAudioThreadRenders)
{
    auto e = makeEngine (9);
    PadSettings s;
    s.decay = 0.1f;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};

    // The editor's side: polls counter, ring index and ring entries without any lock, as its timer does.
    std::thread editor (
        [&]
        {
            int lastCount = 0;
            while (!done.load())
            {
                const int count = e->triggerCount.load (std::memory_order_relaxed);
                const int index = e->ringIndex.load (std::memory_order_relaxed);
                // The trigger count must never fall and the index must stay within the ring.
                if (count < lastCount || index < 0 || index >= PadEngine::ringSize)
                    ++badReads;
                lastCount = count;
                for (const auto& entry : e->peakRing)
                {
                    const float v = entry.load (std::memory_order_relaxed);
                    // The negated test also catches NaN.
                    if (!(v >= 0.0f && v < 100.0f))
                        ++badReads;
                }
            }
        });

    PadScratch scratch;
    std::vector<float> l (64), r (64);
    // 3000 blocks of 64 with a hit every 20 blocks gives 150 triggers.
    for (int block = 0; block < 3000; ++block)
    {
        if (block % 20 == 0)
            triggerPad (*e, s, 1.0f, 0.0f, 0.0f, 0.0f);
        float peak = 0.0f;
        renderPad (scratch, *e, s, l.data(), r.data(), 64, peak);
    }
    // The editor thread is stopped and joined before `badReads` is read.
    done = true;
    editor.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (e->triggerCount.load(), 150);
}

} // namespace
} // namespace bexil
