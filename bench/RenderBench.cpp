// Cost of whole blocks through the processor, as a host runs it: the factory beats on the first kit, the same beats
// with every pad playing samples, a worst case, an idle processor, and small blocks. The "realtime" counter is seconds
// of audio rendered per second of work. blockSpread shows how far single blocks stray from the mean.

#include "bench/Transport.h"
#include "engine/BexilProcessor.h"
#include "engine/Parameters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace bexil
{
namespace
{

constexpr double benchRate = 48000.0;

using bench::Transport;

struct Rig
{
    explicit Rig (int blockSize) : buffer (0, 0)
    {
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
        processor->setPlayHead (&transport);
        processor->setRateAndBufferSizeDetails (benchRate, blockSize);
        processor->prepareToPlay (benchRate, blockSize);
        buffer.setSize (processor->getTotalNumOutputChannels(), blockSize);
    }

    void set (const juce::String& id, float value) { setParameterValue (processor->parameters, id, value); }

    void block()
    {
        processor->processBlock (buffer, midi);
        if (transport.playing)
            transport.ppq += buffer.getNumSamples() * 120.0 / 60.0 / benchRate;
    }

    Transport transport;
    std::unique_ptr<BexilProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** Renders one block per iteration. */
void run (benchmark::State& state, Rig& rig)
{
    // Let the voices and the Glue reach their usual state first.
    for (int i = 0; i < 200; ++i)
        rig.block();

    for (auto _ : state)
    {
        rig.block();
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
    }
    const int n = rig.buffer.getNumSamples();
    state.counters["realtime"] =
        benchmark::Counter ((double) n / benchRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_sample"] = benchmark::Counter (
        (double) n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** How unevenly the blocks of a beat cost: each block's own CPU time (time the thread spent elsewhere does not
    count), the slowest and the 99.9th percentile against the mean. */
void blockSpread (benchmark::State& state)
{
    Rig rig (512);
    rig.processor->currentPatternIndex = (int) state.range (0);
    for (int i = 0; i < 200; ++i)
        rig.block();

    std::vector<double> times;
    times.reserve (1 << 16);
    for (auto _ : state)
    {
        const double start = threadSeconds();
        rig.block();
        times.push_back (threadSeconds() - start);
    }
    if (times.empty())
        return;
    double total = 0.0;
    for (double t : times)
        total += t;
    const double mean = total / (double) times.size();
    std::sort (times.begin(), times.end());
    state.counters["worst_over_mean"] = times.back() / mean;
    state.counters["p999_over_mean"] = times[(size_t) ((double) (times.size() - 1) * 0.999)] / mean;
    state.SetLabel (rig.processor->readLivePattern ((int) state.range (0)).name.toStdString());
}

/** One of the eight beats in bank A on the first kit; in Sample mode every pad plays its sample instead. */
void factoryBeat (benchmark::State& state, bool samples)
{
    const int slot = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    Rig rig (blockSize);
    rig.processor->currentPatternIndex = slot;
    if (samples)
        for (int pad = 0; pad < numPads; ++pad)
            rig.set (padParamId (pad, "src"), (float) sourceSample);
    state.SetLabel (rig.processor->readLivePattern (slot).name.toStdString());
    run (state, rig);
}

void factoryBeats (benchmark::State& state) { factoryBeat (state, false); }
void factoryBeatsSampled (benchmark::State& state) { factoryBeat (state, true); }

/** Every pad layered, driven and crushed, a four-hit ratchet on every step of every row. */
void worstCase (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    Pattern p;
    for (int row = 0; row < patternRows; ++row)
        for (int col = 0; col < 16; ++col)
            p.steps[(size_t) row][(size_t) col] = Step { 100, 4, 100, 0, 0, 0 };
    rig.processor->writeLivePattern (0, p);
    rig.processor->currentPatternIndex = 0;
    for (int pad = 0; pad < numPads; ++pad)
    {
        rig.set (padParamId (pad, "src"), (float) sourceLayer);
        rig.set (padParamId (pad, "drive"), 1.0f);
        rig.set (padParamId (pad, "grit"), 1.0f);
        rig.set (padParamId (pad, "decay"), 1.0f);
    }
    rig.set ("human", 1.0f);
    run (state, rig);
}

/** The host's transport stopped and nothing sounding: what an idle instance costs. */
void stopped (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.transport.playing = false;
    run (state, rig);
}

void beatArgs (benchmark::internal::Benchmark* b)
{
    for (int blockSize : { 512, 32 })
        for (int slot = 0; slot < 8; ++slot)
            b->Args ({ slot, blockSize });
}

BENCHMARK (factoryBeats)->Apply (beatArgs)->MinTime (0.5);
BENCHMARK (factoryBeatsSampled)->Apply (beatArgs)->MinTime (0.5);
BENCHMARK (worstCase)->Arg (512)->Arg (32)->MinTime (0.5);
BENCHMARK (stopped)->Arg (512)->Arg (32)->MinTime (0.5);
BENCHMARK (blockSpread)->DenseRange (0, 7)->Iterations (20000);

} // namespace
} // namespace bexil
