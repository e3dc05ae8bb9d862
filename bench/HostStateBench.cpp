// What saving and restoring the host state costs, with and without full-length user samples on every pad.

#include "engine/BexilProcessor.h"
#include "engine/UserSamples.h"

#include <benchmark/benchmark.h>

namespace
{

std::unique_ptr<bexil::BexilProcessor> makeProcessor (bool withSamples)
{
    auto p = std::make_unique<bexil::BexilProcessor> (bexil::HostKind::plugin);
    if (withSamples)
    {
        for (int pad = 0; pad < bexil::numPads; ++pad)
        {
            // Ten seconds at 48 kHz: the longest sample a file gives at that rate.
            auto data = std::make_shared<bexil::SampleData>();
            juce::Random random (pad + 1);
            data->samples.resize (480000);
            for (auto& s : data->samples)
                s = random.nextFloat() * 2.0f - 1.0f;
            data->sampleRate = 48000.0;
            data->name = "Sample " + juce::String (pad);
            data->path = "/samples/" + data->name + ".wav";
            bexil::installUserSample (*p, pad, data);
        }
    }
    return p;
}

void saveState (benchmark::State& state)
{
    auto p = makeProcessor (state.range (0) != 0);
    juce::MemoryBlock block;
    p->getStateInformation (block); // the first save encodes the samples; later ones reuse the text
    for (auto _ : state)
    {
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}

void saveStateFirstTime (benchmark::State& state)
{
    auto p = makeProcessor (true);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        for (auto& cached : p->storedSampleText)
            cached = {};
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

void restoreState (benchmark::State& state)
{
    auto source = makeProcessor (state.range (0) != 0);
    juce::MemoryBlock block;
    source->getStateInformation (block);
    auto p = makeProcessor (false);
    for (auto _ : state)
        p->setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}

} // namespace

BENCHMARK (saveState)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (saveStateFirstTime)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreState)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
