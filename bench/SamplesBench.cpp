#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"
#include "engine/UserSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace
{

using bexil::BexilProcessor;
using bexil::HostKind;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// What a host pays for every instance it creates. The factory set is decoded once per process before timing.
void processorConstruction (benchmark::State& state)
{
    bexil::sharedFactorySamples();
    for (auto _ : state)
    {
        BexilProcessor processor (HostKind::plugin);
        benchmark::DoNotOptimize (processor.factorySampleData.data());
    }
    state.SetLabel ("target under 50 ms");
}
BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);

// Heap a second instance adds while a first one lives, and what of it is factory sample data: the decoded set is
// shared, so each instance only holds 55 references to it.
void secondInstanceMemory (benchmark::State& state)
{
    auto first = std::make_unique<BexilProcessor> (HostKind::plugin);
    size_t added = 0, sampleBytes = 0;
    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto second = std::make_unique<BexilProcessor> (HostKind::plugin);
        added = heapInUse() - before;
        sampleBytes = second->factorySampleData.capacity() * sizeof (bexil::SampleRef);
        for (size_t i = 0; i < second->factorySampleData.size(); ++i)
            if (second->factorySampleData[i] != first->factorySampleData[i])
                sampleBytes += second->factorySampleData[i]->samples.size() * sizeof (float);
    }
    size_t shared = 0;
    for (const auto& s : bexil::sharedFactorySamples())
        shared += s->samples.size() * sizeof (float);
    state.counters["second_instance_kB"] = (double) added / 1024.0;
    state.counters["second_instance_sample_kB"] = (double) sampleBytes / 1024.0;
    state.counters["shared_factory_set_kB"] = (double) shared / 1024.0;
}
BENCHMARK (secondInstanceMemory)->Unit (benchmark::kMillisecond)->Iterations (5);

// Decoding all 55 embedded files: paid once per process, by the first instance.
void decodeFactorySet (benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < bexil::numFactorySamples; ++i)
            benchmark::DoNotOptimize (bexil::decodeFactorySample (i));
}
BENCHMARK (decodeFactorySet)->Unit (benchmark::kMillisecond);

// The longest user sample: a 10-second stereo 16-bit WAV, read and mixed to mono.
void loadTenSecondFile (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bexil-bench-10s.wav");
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        stream.release();
        juce::AudioBuffer<float> buffer (2, 441000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
            buffer.setSample (1, i, 0.5f * std::cos ((float) i * 0.03f));
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (bexil::readUserSampleFile (file));
    file.deleteFile();
}
BENCHMARK (loadTenSecondFile)->Unit (benchmark::kMillisecond);

} // namespace
