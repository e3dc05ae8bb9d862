// Cost per output sample of the drum voices and the pad engine: every voice type alone, one pad in each source
// mode with drive and grit on, and all twelve pads at their worst (layered, both voices sounding).

#include "engine/AnalogVoice.h"
#include "engine/PadEngine.h"
#include "engine/Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace bexil
{
namespace
{

constexpr float benchRate = 48000.0f;
constexpr int blockSize = 128;

void countSamples (benchmark::State& state, int64_t samplesPerIteration)
{
    state.counters["per_sample"] =
        benchmark::Counter (static_cast<double> (samplesPerIteration),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One voice type (and model), restarted whenever it ends, with long settings so restarts are rare.
void analogVoice (benchmark::State& state, int type, int model)
{
    juce::ScopedNoDenormals noDenormals;
    VoiceParams params;
    params.decay = 1.0f;
    params.model = model;
    AnalogVoice voice;
    uint32_t seed = 1;
    startAnalogVoice (voice, type, params, 1.0f, benchRate, seed);

    // In stretches of 512, as the pad engine renders them: some voices work a stretch at a time.
    float out[512];
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < 1024;)
        {
            if (!voice.active)
                startAnalogVoice (voice, type, params, 1.0f, benchRate, ++seed);
            const int rendered = renderAnalogVoice (voice, out, std::min (512, 1024 - n));
            sum += out[0];
            n += rendered;
        }
        benchmark::DoNotOptimize (sum);
    }
    countSamples (state, 1024);
}

// A hat, a cowbell and, with cymbal, a cymbal, as pads' lone hits: one after the other or with renderMetalTogether.
void metalVoices (benchmark::State& state, bool cymbal, bool together)
{
    juce::ScopedNoDenormals noDenormals;
    VoiceParams params;
    params.decay = 1.0f;
    const int types[3] = {4, 10, 9};
    AnalogVoice voices[3];
    const int numVoices = cymbal ? 3 : 2;
    uint32_t seed = 1;
    float out[3][512];
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < 1024; n += 256)
        {
            for (int v = 0; v < numVoices; ++v)
                if (!voices[v].active)
                    startAnalogVoice (voices[v], types[v], params, 1.0f, benchRate, ++seed);
            if (together)
                renderMetalTogether (voices[0], out[0], voices[1], out[1], cymbal ? &voices[2] : nullptr, out[2], 256);
            else
                for (int v = 0; v < numVoices; ++v)
                    renderAnalogVoice (voices[v], out[v], 256);
            sum += out[0][0] + out[1][0];
        }
        benchmark::DoNotOptimize (sum);
    }
    countSamples (state, 1024);
}

SampleRef benchSample()
{
    static const SampleRef sample = []
    {
        auto s = std::make_shared<SampleData>();
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        s->samples.resize (88200);
        for (auto& x : s->samples)
            x = dist (rng);
        s->sampleRate = 44100.0; // not the host rate, so every read interpolates
        return SampleRef (s);
    }();
    return sample;
}

PadSettings heavySettings (int source)
{
    PadSettings s;
    s.source = source;
    s.decay = 1.0f;
    s.tone = 0.0f; // both tone filters
    s.sample = benchSample();
    s.sampleDecay = 0.9f;
    s.blend = 0.5f;
    s.drive = 0.6f;
    s.grit = 0.5f;
    s.pan = 0.3f;
    return s;
}

// One pad (the snare) hit every quarter second, so hits overlap in the release.
void padSourceMode (benchmark::State& state, int source)
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = std::make_unique<PadEngine>();
    prepareEngine (*engine, benchRate, 1);
    const auto settings = heavySettings (source);
    std::array<float, blockSize> left{}, right{};
    PadScratch scratch;
    int untilHit = 0;

    for (auto _ : state)
    {
        if (untilHit <= 0)
        {
            triggerPad (*engine, settings, 0.8f, 0.0f, 0.0f, 0.0f);
            untilHit = 12000;
        }
        float peak = 0.0f;
        renderPad (scratch, *engine, settings, left.data(), right.data(), blockSize, peak);
        untilHit -= blockSize;
        benchmark::DoNotOptimize (left.data());
    }
    countSamples (state, blockSize);
}

// All twelve pads layered, every pad hit in every block, so the voice left behind is always still fading.
void allPadsWorstCase (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    std::vector<std::unique_ptr<PadEngine>> engines;
    for (int pad = 0; pad < numPads; ++pad)
    {
        engines.push_back (std::make_unique<PadEngine>());
        prepareEngine (*engines.back(), benchRate, pad);
    }
    const auto settings = heavySettings (sourceLayer);
    std::array<float, blockSize> left{}, right{};
    PadScratch scratch;

    for (auto _ : state)
    {
        for (auto& e : engines)
        {
            triggerPad (*e, settings, 0.8f, 0.0f, 0.0f, 0.0f);
            float peak = 0.0f;
            renderPad (scratch, *e, settings, left.data(), right.data(), blockSize, peak);
        }
        benchmark::DoNotOptimize (left.data());
    }
    countSamples (state, blockSize);
}

const struct
{
    const char* name;
    int type;
    int model;
} benchVariants[] = {
    {"Kick/Boom", 0, 0},
    {"Kick/Punch", 0, 1},
    {"Kick/Sub", 0, 2},
    {"Snare", 1, 0},
    {"RimShot", 2, 0},
    {"HandClap", 3, 0},
    {"ClosedHat", 4, 0},
    {"OpenHat", 5, 0},
    {"LowTom", 6, 0},
    {"MidTom", 7, 0},
    {"HighTom", 8, 0},
    {"Cymbal", 9, 0},
    {"Cowbell", 10, 0},
    {"Percussion/Clave", 11, 0},
    {"Percussion/Conga", 11, 1},
    {"Percussion/Shaker", 11, 2},
    {"Percussion/Tambourine", 11, 3},
};

const bool registered = []
{
    for (const auto& v : benchVariants)
        benchmark::RegisterBenchmark ((std::string ("AnalogVoice/") + v.name).c_str(), analogVoice, v.type, v.model);
    for (bool cymbal : {false, true})
        for (bool together : {false, true})
            benchmark::RegisterBenchmark ((std::string ("MetalVoices/") +
                                           (cymbal ? "HatCowbellCymbal/" : "HatCowbell/") +
                                           (together ? "together" : "apart"))
                                              .c_str(),
                                          metalVoices, cymbal, together);
    benchmark::RegisterBenchmark ("PadEngine/Analog", padSourceMode, static_cast<int> (sourceAnalog));
    benchmark::RegisterBenchmark ("PadEngine/Sample", padSourceMode, static_cast<int> (sourceSample));
    benchmark::RegisterBenchmark ("PadEngine/Layer", padSourceMode, static_cast<int> (sourceLayer));
    benchmark::RegisterBenchmark ("PadEngine/AllPadsLayeredBothVoices", allPadsWorstCase);
    return true;
}();

} // namespace
} // namespace bexil
