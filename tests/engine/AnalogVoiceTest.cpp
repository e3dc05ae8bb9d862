#include "engine/AnalogVoice.h"
#include "engine/Floats4.h"
#include "tests/support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <vector>

namespace bexil
{
namespace
{

struct Variant
{
    const char* name;
    int type;
    int model;
};

// Every voice type, the kick and percussion once per model.
const Variant allVariants[] = {
    {"Boom", 0, 0},     {"Punch", 0, 1},       {"Sub", 0, 2},      {"Snare", 1, 0},  {"RimShot", 2, 0},
    {"HandClap", 3, 0}, {"ClosedHat", 4, 0},   {"OpenHat", 5, 0},  {"LowTom", 6, 0}, {"MidTom", 7, 0},
    {"HighTom", 8, 0},  {"Cymbal", 9, 0},      {"Cowbell", 10, 0}, {"Clave", 11, 0}, {"Conga", 11, 1},
    {"Shaker", 11, 2},  {"Tambourine", 11, 3},
};

VoiceParams paramsFor (const Variant& v, float decay = 0.5f, float tone = 0.5f, float snap = 0.5f, float sweep = 0.5f,
                       float tune = 0.0f, float accent = 0.0f)
{
    VoiceParams p;
    p.tune = tune;
    p.decay = decay;
    p.tone = tone;
    p.snap = snap;
    p.model = v.model;
    p.sweep = sweep;
    p.accent = accent;
    return p;
}

struct Hit
{
    std::vector<float> samples;
    bool ended = false; // the voice switched itself off within the sample limit
};

Hit renderHit (AnalogVoice& voice, int type, const VoiceParams& p, float fs, uint32_t seed, size_t maxSamples)
{
    Hit hit;
    startAnalogVoice (voice, type, p, 1.0f, fs, seed);
    while (hit.samples.size() < maxSamples)
    {
        hit.samples.push_back (tickAnalogVoice (voice));
        if (!voice.active)
        {
            hit.ended = true;
            break;
        }
    }
    return hit;
}

Hit renderHit (int type, const VoiceParams& p, float fs, uint32_t seed, size_t maxSamples)
{
    AnalogVoice voice;
    return renderHit (voice, type, p, fs, seed, maxSamples);
}

// Samples until an envelope of the given time, starting at level, falls below the end level; the per-sample
// factor is taken in single precision as the voices use it (for long envelopes its rounding moves the end by
// a few tenths of a percent).
double samplesToEnd (double timeSeconds, double fs, double level = 1.0)
{
    const double coef = static_cast<double> (static_cast<float> (std::exp (-6.9078 / (timeSeconds * fs))));
    return std::ceil (std::log (0.0001 / level) / std::log (coef));
}

//==============================================================================
TEST (AnalogVoice, SameSeedAndInputsGiveIdenticalOutputAndSeedZeroActsAsOne)
{
    for (const auto& v : allVariants)
    {
        SCOPED_TRACE (v.name);
        const auto p = paramsFor (v);
        const auto a = renderHit (v.type, p, 48000.0f, 12345u, 200000);
        const auto b = renderHit (v.type, p, 48000.0f, 12345u, 200000);
        EXPECT_EQ (a.samples, b.samples);

        EXPECT_EQ (renderHit (v.type, p, 48000.0f, 0u, 200000).samples,
                   renderHit (v.type, p, 48000.0f, 1u, 200000).samples);

        // Every voice draws noise, so a different seed must change the hit.
        EXPECT_NE (a.samples, renderHit (v.type, p, 48000.0f, 54321u, 200000).samples);
    }
}

TEST (AnalogVoice, SamplesMarkedUnheardLeaveTheHeardOnesAndTheVoiceAsTheyWere)
{
    // A crusher takes one sample in a few; the voice may leave the others out, but nothing it keeps may change.
    std::mt19937 rng (7);
    for (const auto& v : allVariants)
    {
        SCOPED_TRACE (v.name);
        const auto p = paramsFor (v, 1.0f, 0.5f, 0.8f, 0.8f);
        AnalogVoice plain, masked;
        startAnalogVoice (plain, v.type, p, 1.0f, 48000.0f, 99u);
        startAnalogVoice (masked, v.type, p, 1.0f, 48000.0f, 99u);

        for (int stretch = 0; stretch < 400 && plain.active; ++stretch)
        {
            const int count = 1 + (int) (rng() % 64);
            bool needed[64];
            for (int k = 0; k < count; ++k)
                needed[k] = rng() % 5 == 0;
            float a[64], b[64];
            const int n = renderAnalogVoice (plain, a, count);
            ASSERT_EQ (renderAnalogVoice (masked, b, count, needed), n);
            for (int k = 0; k < n; ++k)
            {
                if (needed[k])
                {
                    ASSERT_EQ (a[k], b[k]) << "stretch " << stretch << ", sample " << k;
                }
            }
            ASSERT_EQ (masked.active, plain.active);
            ASSERT_TRUE (masked.wanted);
        }

        // The masked voice carries on exactly like the plain one.
        for (int k = 0; k < 4000 && plain.active; ++k)
            ASSERT_EQ (tickAnalogVoice (masked), tickAnalogVoice (plain)) << "sample " << k;
    }
}

TEST (AnalogVoice, RenderingInStretchesGivesTheSamplesOfTickingOneAtATime)
{
    // Stretches of any length, also past the end of the hit and longer than the voices' own working stretch; the
    // one-sample path and the stretch path may use different instructions but must give the same samples.
    std::mt19937 rng (3);
    for (const auto& v : allVariants)
    {
        SCOPED_TRACE (v.name);
        const auto p = paramsFor (v, 0.4f, 0.8f, 0.9f, 0.7f, -5.0f, 0.5f);
        const auto ticked = renderHit (v.type, p, 44100.0f, 4321u, 400000);
        ASSERT_TRUE (ticked.ended);

        AnalogVoice voice;
        startAnalogVoice (voice, v.type, p, 1.0f, 44100.0f, 4321u);
        std::vector<float> rendered;
        std::vector<float> stretch (300);
        while (voice.active)
        {
            const int count = 1 + (int) (rng() % 300);
            const int n = renderAnalogVoice (voice, stretch.data(), count);
            ASSERT_TRUE (n == count || (!voice.active && n > 0 && n < count));
            rendered.insert (rendered.end(), stretch.begin(), stretch.begin() + n);
        }
        EXPECT_EQ (rendered, ticked.samples);
    }
}

TEST (AnalogVoice, TicksAndStretchesInTurnGiveTheSamplesOfTickingAtExtremeTunings)
{
    // The stretch path works the metallic squares out a stretch at a time and the one-sample path one call at a time,
    // each keeping state for itself; taking turns must hand the voice over intact. The tunings and rates reach
    // square increments from a few millionths of a cycle to more than a whole one.
    struct Setting
    {
        float tune, sampleRate;
    };
    const Setting settings[] = {{-24.0f, 192000.0f}, {0.0f, 96000.0f}, {12.0f, 22050.0f}, {24.0f, 8000.0f}};
    std::mt19937 rng (11);
    for (const auto& v : allVariants)
    {
        for (const auto& setting : settings)
        {
            SCOPED_TRACE (std::string (v.name) + " at tune " + std::to_string (setting.tune) + ", " +
                          std::to_string (setting.sampleRate) + " Hz");
            const auto p = paramsFor (v, 0.1f, 0.6f, 0.7f, 0.6f, setting.tune, 0.3f);
            const auto ticked = renderHit (v.type, p, setting.sampleRate, 2468u, 400000);
            ASSERT_TRUE (ticked.ended);

            AnalogVoice voice;
            startAnalogVoice (voice, v.type, p, 1.0f, setting.sampleRate, 2468u);
            std::vector<float> mixed;
            float stretch[100];
            while (voice.active)
            {
                if (rng() % 3 == 0)
                {
                    mixed.push_back (tickAnalogVoice (voice));
                    continue;
                }
                const int n = renderAnalogVoice (voice, stretch, 1 + (int) (rng() % 100));
                mixed.insert (mixed.end(), stretch, stretch + n);
            }
            EXPECT_EQ (mixed, ticked.samples);
        }
    }
}

TEST (AnalogVoice, AHatACowbellAndACymbalRenderedTogetherGiveTheSamplesOfEachAlone)
{
    // Rendered together the voices share a loop while they sound at full level and each renders alone elsewhere: at
    // a hat's onset, when a hit ends within a stretch, in short calls. Restarts at random land in every one of those,
    // and calls of any length cut the shared stretches anywhere. Past the end of a hit the output is to be left as
    // it was, as by renderAnalogVoice.
    struct Case
    {
        const char* name;
        int hatType;
        bool cymbal;
        float hatDecay, bellDecay, cymbalDecay, tune, sampleRate;
    };
    const Case cases[] = {
        {"closed hat and cowbell", 4, false, 0.3f, 0.5f, 0.0f, 0.0f, 44100.0f},
        {"closed hat, cowbell and cymbal", 4, true, 0.3f, 0.5f, 0.4f, 0.0f, 44100.0f},
        {"open hat, long cowbell, short cymbal", 5, true, 0.8f, 1.0f, 0.0f, 5.0f, 48000.0f},
        {"short hat at a low rate", 4, true, 0.0f, 0.2f, 1.0f, -12.0f, 22050.0f},
        {"high tunings at a high rate", 5, true, 0.5f, 0.5f, 0.5f, 24.0f, 96000.0f},
    };
    constexpr float sentinel = 7.0f;
    struct Part
    {
        int type;
        VoiceParams params;
        float gain;
        int restartOneIn;
        AnalogVoice together{}, alone{};
        std::vector<float> out = std::vector<float> (300), outAlone = std::vector<float> (300);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 rng (17);
        Part parts[3] = {
            {c.hatType, paramsFor ({"hat", c.hatType, 0}, c.hatDecay, 0.6f, 0.5f, 0.5f, c.tune, 0.2f), 0.9f, 40},
            {10, paramsFor ({"cowbell", 10, 0}, c.bellDecay, 0.4f, 0.5f, 0.5f, c.tune, 0.7f), 0.6f, 60},
            {9, paramsFor ({"cymbal", 9, 0}, c.cymbalDecay, 0.7f, 0.5f, 0.5f, c.tune, 0.4f), 0.8f, 90},
        };
        const int numParts = c.cymbal ? 3 : 2;
        uint32_t seed = 1;
        bool joined = false;
        for (int call = 0; call < 3000; ++call)
        {
            for (int i = 0; i < numParts; ++i)
            {
                auto& p = parts[i];
                if ((i == 0 && !p.together.active) || rng() % (uint32_t) p.restartOneIn == 0)
                {
                    startAnalogVoice (p.together, p.type, p.params, p.gain, c.sampleRate, ++seed);
                    startAnalogVoice (p.alone, p.type, p.params, p.gain, c.sampleRate, seed);
                }
            }
            joined = joined || (metalPartner (parts[0].together) == MetalPartner::hat &&
                                metalPartner (parts[1].together) == MetalPartner::cowbell &&
                                (!c.cymbal || metalPartner (parts[2].together) == MetalPartner::cymbal));
            const int count = 1 + (int) (rng() % 300);
            for (auto& p : parts)
            {
                std::fill (p.out.begin(), p.out.end(), sentinel);
                std::fill (p.outAlone.begin(), p.outAlone.end(), sentinel);
            }
            renderMetalTogether (parts[0].together, parts[0].out.data(), parts[1].together, parts[1].out.data(),
                                 c.cymbal ? &parts[2].together : nullptr, parts[2].out.data(), count);
            for (int i = 0; i < numParts; ++i)
            {
                auto& p = parts[i];
                renderAnalogVoice (p.alone, p.outAlone.data(), count);
                ASSERT_EQ (p.out, p.outAlone) << "voice " << i << ", call " << call;
                ASSERT_EQ (p.together.active, p.alone.active) << "voice " << i << ", call " << call;
            }
        }
#if defined(__x86_64__)
        if (wideVectors)
        {
            EXPECT_TRUE (joined) << "the voices never rendered together";
        }
#endif
    }
}

TEST (AnalogVoice, RestartedVoiceCarriesNothingOverFromThePreviousHit)
{
    for (const auto& v : allVariants)
    {
        SCOPED_TRACE (v.name);
        const auto p = paramsFor (v, 0.3f, 0.7f, 0.2f, 0.8f, 3.0f);
        const auto fresh = renderHit (v.type, p, 44100.0f, 777u, 200000);

        // Leave the voice mid-hit of every other variant (dirty filters, phases, bursts), then restart it.
        for (const auto& other : allVariants)
        {
            AnalogVoice voice;
            startAnalogVoice (voice, other.type, paramsFor (other, 1.0f, 1.0f, 1.0f, 1.0f, -7.0f, 1.0f), 0.9f, 96000.0f,
                              99u);
            for (int i = 0; i < 300; ++i)
                tickAnalogVoice (voice);
            EXPECT_EQ (renderHit (voice, v.type, p, 44100.0f, 777u, 200000).samples, fresh.samples) << other.name;
        }
    }
}

TEST (AnalogVoice, InactiveVoiceOutputsSilenceAndStaysUnchanged)
{
    AnalogVoice voice;
    EXPECT_EQ (tickAnalogVoice (voice), 0.0f);
    EXPECT_EQ (voice.elapsed, 0.0f);

    const auto hit = renderHit (voice, 6, paramsFor ({"LowTom", 6, 0}, 0.0f), 48000.0f, 5u, 1000000);
    ASSERT_TRUE (hit.ended);
    const float elapsed = voice.elapsed;
    EXPECT_EQ (tickAnalogVoice (voice), 0.0f);
    EXPECT_EQ (voice.elapsed, elapsed);
}

//==============================================================================
// The most samples a hit may last: a hold (attack, bursts) followed by the envelope that ends it.
struct Lifetime
{
    double holdSeconds;
    double envelopeSeconds;
    double startLevel = 1.0;

    double samples (double fs) const { return holdSeconds * fs + samplesToEnd (envelopeSeconds, fs, startLevel); }
};

double lifetimeSamples (const Variant& v, double d, double s, double fs)
{
    auto single = [fs] (Lifetime life) { return life.samples (fs); };
    switch (v.type)
    {
        case 0:
            if (v.model == 0)
                return single ({0.0, 5.0 * std::pow (d, 8.0) + 2.6 * d * d + 0.12});
            if (v.model == 1)
                return single ({0.0, 1.2 * d * d + 0.08});
            return single ({0.4 * d + 0.05, 5.0 * d * d + 0.3});
        case 1: // ends with the later of body and noise
            return std::max (single ({0.0, 0.3 * d + 0.08}), single ({0.0, 0.45 * d + 0.1, 1.1 * s + 0.15}));
        case 2:
            return single ({0.0, 0.1 * d + 0.02});
        case 3:
            return single ({0.0, 0.5 * d + 0.08});
        case 4:
            return single ({0.0, 0.22 * std::pow (d, 1.2) + 0.02});
        case 5:
            return single ({0.0, 1.3 * d + 0.12});
        case 6:
        case 7:
        case 8:
            return single ({0.0, 1.1 * d + 0.12});
        case 9:
            return single ({0.0, 3.0 * d + 0.6});
        case 10:
            return single ({0.0, 0.7 * d + 0.08});
        default:
            break;
    }
    switch (v.model)
    {
        case 0:
            return single ({0.0, 0.08 * d + 0.02});
        case 1:
            return single ({0.0, 0.45 * d + 0.08});
        case 2:
            return single ({(1.0 - s) * 0.015 + 0.002, 0.25 * d + 0.03});
        default:
            return single ({2.0 * (0.008 * s + 0.006), 0.5 * d + 0.08});
    }
}

// Every rate and corner of decay, tone, snap and sweep for one variant at one tune; returns the faults found.
std::vector<std::string> sweepVariant (const Variant& v, float tune)
{
    std::vector<std::string> faults;
    for (float fs : {44100.0f, 48000.0f, 96000.0f})
        for (int corner = 0; corner < 16; ++corner)
        {
            const float d = (corner & 1) ? 1.0f : 0.0f;
            const float t = (corner & 2) ? 1.0f : 0.0f;
            const float s = (corner & 4) ? 1.0f : 0.0f;
            const float w = (corner & 8) ? 1.0f : 0.0f;
            const auto limit = static_cast<size_t> (std::ceil (lifetimeSamples (v, d, s, fs) * 1.0001) + 2.0);
            AnalogVoice voice;
            const auto hit = renderHit (voice, v.type, paramsFor (v, d, t, s, w, tune), fs, 4242u, limit + 1);

            float worst = 0.0f;
            bool finite = true;
            for (float y : hit.samples)
            {
                finite = finite && std::isfinite (y);
                worst = std::max (worst, std::abs (y));
            }

            const std::string where = std::string (v.name) + " tune " + std::to_string (tune) + " fs " +
                                      std::to_string (fs) + " corner " + std::to_string (corner) + ": ";
            if (!hit.ended)
                faults.push_back (where + "still sounding after " + std::to_string (limit) + " samples");
            if (!finite)
                faults.push_back (where + "non-finite output");
            else if (!(worst < 4.0f) || worst == 0.0f)
                faults.push_back (where + "peak " + std::to_string (worst));

            // Partials far above the sample rate must still wrap, or the oscillators lose all precision.
            bool wrapped = voice.phase1 >= 0.0 && voice.phase1 < 1.0 && voice.phase2 >= 0.0 && voice.phase2 < 1.0;
            for (const auto& sq : voice.squares)
                wrapped = wrapped && sq.phase >= 0.0 && sq.phase < 1.0;
            if (!wrapped)
                faults.push_back (where + "oscillator phase outside [0, 1)");
        }
    return faults;
}

TEST (AnalogVoice, EveryVoiceStaysFiniteBoundedAndEndsAtExtremeSettings)
{
    // The variants run side by side: long kicks and cymbals at 96 kHz make this the slowest test.
    std::vector<std::future<std::vector<std::string>>> runs;
    for (const auto& v : allVariants)
        for (float tune : {-36.0f, 0.0f, 36.0f})
            runs.push_back (std::async (std::launch::async, [&v, tune] { return sweepVariant (v, tune); }));

    for (auto& run : runs)
        for (const auto& fault : run.get())
            ADD_FAILURE() << fault;
}

TEST (AnalogVoice, HitsEndWhenTheirGoverningEnvelopeFallsBelowTheEndLevel)
{
    struct Case
    {
        const char* name;
        Variant variant;
        float decay;
        float fs;
        double holdSamples;
        double envelopeSeconds;
        double startLevel = 1.0;
    };
    const Case cases[] = {
        {"rim shot", {"RimShot", 2, 0}, 0.5f, 48000.0f, 0.0, 0.07},
        {"clave at decay 0", {"Clave", 11, 0}, 0.0f, 44100.0f, 0.0, 0.02},
        {"closed hat", {"ClosedHat", 4, 0}, 0.5f, 96000.0f, 0.0, 0.22 * std::pow (0.5, 1.2) + 0.02},
        {"open hat", {"OpenHat", 5, 0}, 0.2f, 48000.0f, 0.0, 1.3 * 0.2 + 0.12},
        {"low tom", {"LowTom", 6, 0}, 0.0f, 48000.0f, 0.0, 0.12},
        {"conga", {"Conga", 11, 1}, 1.0f, 44100.0f, 0.0, 0.53},
        // The snare's noise outlasts its body; the cowbell ends with its second envelope.
        {"snare", {"Snare", 1, 0}, 0.5f, 48000.0f, 0.0, 0.45 * 0.5 + 0.1, 1.25},
        {"cowbell", {"Cowbell", 10, 0}, 0.3f, 48000.0f, 0.0, 0.7 * 0.3 + 0.08, 0.35},
        {"punch kick", {"Punch", 0, 1}, 0.5f, 48000.0f, 0.0, 1.2 * 0.25 + 0.08},
        {"boom kick", {"Boom", 0, 0}, 0.5f, 44100.0f, 0.0, 5.0 * std::pow (0.5, 8.0) + 2.6 * 0.25 + 0.12},
        {"sub kick at decay 0", {"Sub", 0, 2}, 0.0f, 48000.0f, 2400.0, 0.3},
        {"sub kick at decay 0, 44.1 kHz", {"Sub", 0, 2}, 0.0f, 44100.0f, 2205.0, 0.3},
        {"shaker after its 2 ms attack", {"Shaker", 11, 2}, 0.4f, 48000.0f, 96.0, 0.25 * 0.4 + 0.03},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto hit = renderHit (c.variant.type, paramsFor (c.variant, c.decay, 0.5f, 1.0f), c.fs, 31u, 2000000);
        ASSERT_TRUE (hit.ended);
        const double expected = c.holdSamples + samplesToEnd (c.envelopeSeconds, c.fs, c.startLevel);
        EXPECT_NEAR (static_cast<double> (hit.samples.size()), expected, 1.0);
    }
}

//==============================================================================
TEST (AnalogVoice, PitchedBodiesSitAtTheirBaseFrequenciesAndFollowTune)
{
    struct Case
    {
        Variant variant;
        double baseHz;
        double settleSeconds; // after the pitch envelope has died away
    };
    const Case cases[] = {
        {{"Boom", 0, 0}, 50.0, 0.25},    {{"Punch", 0, 1}, 50.0, 0.25},   {{"Sub", 0, 2}, 50.0, 0.4},
        {{"Snare", 1, 0}, 180.0, 0.1},   {{"LowTom", 6, 0}, 82.0, 0.3},   {{"MidTom", 7, 0}, 122.0, 0.3},
        {{"HighTom", 8, 0}, 170.0, 0.3}, {{"Conga", 11, 1}, 280.0, 0.15},
    };
    const double fs = 48000.0;

    for (const auto& c : cases)
        for (float tune : {0.0f, 12.0f, -12.0f})
        {
            SCOPED_TRACE (std::string (c.variant.name) + " tune " + std::to_string (tune));
            const auto p = paramsFor (c.variant, 1.0f, 0.0f, 0.0f, 0.0f, tune);
            const auto hit = renderHit (c.variant.type, p, static_cast<float> (fs), 8u, 48000);
            const double expected = c.baseHz * std::pow (2.0, tune / 12.0);

            // A window of at least twelve periods, inside the rendered hit.
            const auto from = static_cast<size_t> (c.settleSeconds * fs);
            const auto to =
                std::min (hit.samples.size(), from + static_cast<size_t> (std::max (0.15, 12.0 / expected) * fs));
            ASSERT_GT (to, from + 1000);

            const double measured = test::peakFrequency (hit.samples, fs, 0.7 * expected, 1.3 * expected, from, to);
            EXPECT_NEAR (measured, expected, expected * 0.005);
        }
}

TEST (AnalogVoice, KickTunedDownRaisesDriveAndCompensatesGainUpToTheLimit)
{
    struct Case
    {
        float tune;
        float c; // 50 Hz over the tuned base frequency, limited to 1..4
    };
    const Case cases[] = {{0.0f, 1.0f}, {12.0f, 1.0f}, {-12.0f, 2.0f}, {-24.0f, 4.0f}, {-36.0f, 4.0f}};

    for (int model = 0; model < 3; ++model)
    {
        const Variant kick{"Kick", 0, model};
        AnalogVoice reference;
        startAnalogVoice (reference, 0, paramsFor (kick, 0.5f, 0.7f), 1.0f, 48000.0f, 1u);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("model " + std::to_string (model) + " tune " + std::to_string (c.tune));
            AnalogVoice voice;
            startAnalogVoice (voice, 0, paramsFor (kick, 0.5f, 0.7f, 0.5f, 0.5f, c.tune), 1.0f, 48000.0f, 1u);
            EXPECT_NEAR (voice.drive, reference.drive * std::sqrt (c.c), 1e-5f * voice.drive);
            EXPECT_NEAR (voice.gainComp, std::min (std::pow (c.c, 0.35f), 1.6f), 1e-6f);
        }
    }

    // The compensation limit is the one that binds at c = 4 (4^0.35 is about 1.62).
    AnalogVoice deep;
    startAnalogVoice (deep, 0, paramsFor ({"Boom", 0, 0}, 0.5f, 0.5f, 0.5f, 0.5f, -24.0f), 1.0f, 48000.0f, 1u);
    EXPECT_EQ (deep.gainComp, 1.6f);
}

TEST (AnalogVoice, SubKickHoldsFullAmplitudeBeforeItDecays)
{
    struct Case
    {
        float decay;
        float fs;
        int holdSamples;
    };
    const Case cases[] = {
        {0.0f, 44100.0f, 2205}, {0.0f, 48000.0f, 2400}, {0.0f, 96000.0f, 4800}, {0.5f, 48000.0f, 12000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("decay " + std::to_string (c.decay) + " fs " + std::to_string (c.fs));
        AnalogVoice voice;
        startAnalogVoice (voice, 0, paramsFor ({"Sub", 0, 2}, c.decay), 1.0f, c.fs, 3u);
        int heldTicks = 0;
        while (voice.active && voice.amp.level == 1.0f && heldTicks < 1000000)
        {
            tickAnalogVoice (voice);
            ++heldTicks;
        }
        // The hold's own samples, then one more in which the full level is read before its first decay step.
        EXPECT_EQ (heldTicks, c.holdSamples + 1);
    }
}

//==============================================================================
struct BurstStart
{
    size_t sample;
    float level;
};

// Where the hand clap's bursts or the tambourine's jingles start, from the voice's own burst state.
std::vector<BurstStart> burstStarts (AnalogVoice& voice, bool jingles)
{
    std::vector<BurstStart> starts;
    if (!jingles)
        starts.push_back ({0, voice.burstLevel});
    for (size_t n = 0; voice.active && n < 200000; ++n)
    {
        const int before = voice.burstIndex;
        tickAnalogVoice (voice);
        if (voice.burstIndex == before)
            continue;
        if (jingles)
            starts.push_back ({n, voice.burstLevel / voice.burstCoef}); // the level read in that sample
        else if (voice.burstIndex < voice.burstCount)
            starts.push_back ({n + 1, voice.burstLevel}); // the new burst sounds from the next sample on
    }
    return starts;
}

TEST (AnalogVoice, HandClapBurstCountAndSpacingFollowSnapAndAccent)
{
    struct Case
    {
        float snap;
        float accent;
        int bursts;
        double spacingMs;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 3, 8.0},   {1.0f, 0.0f, 5, 13.0},
        {0.0f, 1.0f, 3, 8.75},  {0.25f, 0.0f, 4, 9.25}, // 2 s = 0.5 rounds away from zero
        {0.5f, 1.0f, 4, 11.25}, {0.85f, 1.0f, 5, 13.0},
    };
    const float fs = 48000.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("snap " + std::to_string (c.snap) + " accent " + std::to_string (c.accent));
        AnalogVoice voice;
        startAnalogVoice (voice, 3, paramsFor ({"HandClap", 3, 0}, 0.5f, 0.5f, c.snap, 0.5f, 0.0f, c.accent), 1.0f, fs,
                          11u);
        const auto starts = burstStarts (voice, false);
        ASSERT_EQ (static_cast<int> (starts.size()), c.bursts);
        for (size_t k = 0; k < starts.size(); ++k)
        {
            EXPECT_NEAR (static_cast<double> (starts[k].sample),
                         std::ceil (static_cast<double> (k) * c.spacingMs * 0.001 * fs) + (k ? 1 : 0), 1.0)
                << "burst " << k;
            EXPECT_EQ (starts[k].level, 1.0f);
        }
    }
}

TEST (AnalogVoice, TambourinePlaysThreeFallingJinglesSpacedBySnap)
{
    const float fs = 44100.0f;
    for (auto [snap, accent] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 0.0f}, std::pair{0.5f, 1.0f}})
    {
        SCOPED_TRACE ("snap " + std::to_string (snap) + " accent " + std::to_string (accent));
        const double spacing = 0.008 * std::min (snap + 0.15 * accent, 1.0) + 0.006;
        AnalogVoice voice;
        startAnalogVoice (voice, 11, paramsFor ({"Tambourine", 11, 3}, 0.5f, 0.5f, snap, 0.5f, 0.0f, accent), 1.0f, fs,
                          17u);
        const auto starts = burstStarts (voice, true);
        ASSERT_EQ (starts.size(), 3u);
        const float levels[] = {1.0f, 0.75f, 0.5f};
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR (static_cast<double> (starts[k].sample), std::ceil (static_cast<double> (k) * spacing * fs),
                         1.0)
                << "jingle " << k;
            EXPECT_NEAR (starts[k].level, levels[k], 1e-5f) << "jingle " << k;
        }
    }
}

TEST (AnalogVoice, HatsRampInOverTheirFirstEightSamples)
{
    for (int type : {4, 5})
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        const float fs = 48000.0f;
        AnalogVoice ramped;
        startAnalogVoice (ramped, type, paramsFor ({"Hat", type, 0}, 0.5f, 0.5f, 1.0f), 1.0f, fs, 23u);

        // The same hit with its clock moved past the ramp: identical apart from the onset gain.
        AnalogVoice full = ramped;
        full.elapsed = 8.0f / fs;

        EXPECT_EQ (tickAnalogVoice (ramped), 0.0f);
        tickAnalogVoice (full);
        for (int n = 1; n < 32; ++n)
        {
            const float a = tickAnalogVoice (ramped);
            const float b = tickAnalogVoice (full);
            const float gain = std::min (static_cast<float> (n) / 8.0f, 1.0f);
            EXPECT_NEAR (a, gain * b, 1e-5f * std::abs (b) + 1e-9f) << "sample " << n;
        }
    }
}

TEST (AnalogVoice, ShakerAttackShortensWithSnapAndAccent)
{
    struct Case
    {
        float snap;
        float accent;
        double attackSeconds;
    };
    const Case cases[] = {{1.0f, 0.0f, 0.002}, {0.0f, 0.0f, 0.017}, {0.85f, 1.0f, 0.002}, {0.5f, 0.0f, 0.0095}};
    const float fs = 48000.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("snap " + std::to_string (c.snap) + " accent " + std::to_string (c.accent));
        AnalogVoice voice;
        startAnalogVoice (voice, 11, paramsFor ({"Shaker", 11, 2}, 0.5f, 0.5f, c.snap, 0.5f, 0.0f, c.accent), 1.0f, fs,
                          29u);
        int attackTicks = 0;
        while (voice.active && voice.amp.level == 1.0f && attackTicks < 100000)
        {
            tickAnalogVoice (voice);
            ++attackTicks;
        }
        // The attack samples, then one sample that reads the full level before the decay begins.
        EXPECT_NEAR (attackTicks, std::ceil (c.attackSeconds * fs) + 1, 1.0);
    }
}

//==============================================================================
TEST (BlepSquare, StaysBoundedAndWrappedAtAnyIncrement)
{
    // Increments at and above 1 happen when a high jingle is tuned far up at a low sample rate.
    for (double increment : {0.001, 0.01, 0.3, 0.49, 0.5, 0.99, 1.0, 1.3, 1.93, 2.7, 10.0})
    {
        SCOPED_TRACE ("increment " + std::to_string (increment));
        SquareOsc osc;
        osc.increment = increment;
        osc.phase = 0.123;
        for (int n = 0; n < 20000; ++n)
        {
            const float y = blepSquare (osc);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_LE (std::abs (y), 3.0f);
            ASSERT_GE (osc.phase, 0.0);
            ASSERT_LT (osc.phase, 1.0);
        }
    }
}

TEST (BlepSquare, IsASquareWithSmoothedEdges)
{
    SquareOsc osc;
    osc.increment = 0.01; // 100 samples per period
    std::vector<float> period;
    for (int n = 0; n < 100; ++n)
        period.push_back (blepSquare (osc));

    // Plain +1 and -1 halves away from the two edges, corrections only in the sample either side of an edge.
    for (size_t n = 2; n < 49; ++n)
        EXPECT_FLOAT_EQ (period[n], 1.0f) << n;
    for (size_t n = 52; n < 99; ++n)
        EXPECT_FLOAT_EQ (period[n], -1.0f) << n;
    EXPECT_GT (period[50], -1.0f);
    EXPECT_LT (period[50], 1.0f);
    double sum = 0.0;
    for (float y : period)
        sum += y;
    EXPECT_NEAR (sum / 100.0, 0.0, 1e-6);

    EXPECT_EQ (polyBlep (0.5, 0.01), 0.0f);
    EXPECT_FLOAT_EQ (polyBlep (0.0, 0.01), -1.0f);
    EXPECT_NEAR (polyBlep (0.9999999, 0.01), 1.0f, 1e-4f);
}

} // namespace
} // namespace bexil
