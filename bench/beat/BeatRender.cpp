// Renders one beat through the processor as a host would and reports what processBlock cost: each block's own thread
// CPU time (time the thread spent elsewhere does not count), less what reading that clock costs. Optionally writes
// every output channel of every block, or compares them with such a file written by another build, so that a faster
// engine can be shown to sound the same. A measuring tool, run by hand (bench/engine_compare.py drives it); never part
// of the tests.
//
//   bexil_beat_render notes FILE [--mode sample|analog|layer] [options]
//       MIDI notes from FILE, the host's transport stopped. FILE holds lines "rate R", "block B", "frames N",
//       "sample NOTE PATH" (a user sample for the pad that NOTE plays) and "note FRAME NOTE VELOCITY".
//   bexil_beat_render worst [--block B] [--seconds S]
//       every pad layered, driven and crushed, a four-hit ratchet on every step, the transport playing (48 kHz).
//   bexil_beat_render factory SLOT [--block B] [--seconds S]
//       a factory beat of bank A on the first kit, the transport playing (48 kHz).
//   bexil_beat_render idle [--block B] [--seconds S]
//       the transport stopped and nothing sounding (48 kHz).
//
// Options: --write FILE (raw 32-bit floats, block after block, channel after channel), --compare FILE (largest
// difference against such a file; exit code 1 above --tolerance, 1e-6 by default), --warmup (render the same
// input once unmeasured first), --passes N (render the input N times in all, each from a fresh processor, and
// report the spread of each block's smallest time as well: thread CPU time still counts interrupts and page faults
// that land on the thread, which strike different blocks in each pass; the other figures are the first pass's),
// --times FILE (each block's microseconds, the smallest over the passes, one a line), --kit N (factory kit N first).

#include "bench/Transport.h"
#include "engine/BexilProcessor.h"
#include "engine/FactoryKits.h"
#include "engine/Parameters.h"
#include "engine/Pattern.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace bexil;

using bench::Transport;

struct Note
{
    int64_t frame;
    int note;
    int velocity;
};

struct Job
{
    std::string kind;
    int slot = 0;
    std::string mode = "sample";
    double rate = 48000.0;
    int block = 512;
    int64_t frames = 0;
    double seconds = 60.0;
    std::vector<std::pair<int, std::string>> samples; // MIDI note, file
    std::vector<Note> notes;
    std::string writePath;
    std::string comparePath;
    std::string timesPath;
    double tolerance = 1.0e-6;
    bool warmup = false;
    int passes = 1;
    int kit = -1;
    double clockSeconds = 0.0; // see clockOverhead
};

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// What the two clock readings around a block add to its figure: the time from one reading to the next with nothing
// between them, the median of many. Where the thread clock is a system call (in virtual machines, over a
// microsecond) that is several percent of a block, and it is no part of the engine's cost; taking it off each block
// measures the engine alone, as the peers' figures are.
double clockOverhead()
{
    std::vector<double> empty (2001);
    for (double& e : empty)
    {
        const double t0 = threadSeconds();
        e = threadSeconds() - t0;
    }
    std::nth_element (empty.begin(), empty.begin() + 1000, empty.end());
    return empty[1000];
}

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "bexil_beat_render: " << message << "\n";
    std::exit (2);
}

// The pad a General MIDI drum note plays, found by asking a processor: no copy of the note map to keep in step.
int padForNote (int note)
{
    BexilProcessor p (HostKind::plugin);
    p.setRateAndBufferSizeDetails (48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    std::vector<int> counts ((size_t) numPads);
    for (int pad = 0; pad < numPads; ++pad)
        counts[(size_t) pad] = p.padEngines[(size_t) pad].triggerCount.load();
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 100), 0);
    p.processBlock (buffer, midi);
    for (int pad = 0; pad < numPads; ++pad)
        if (p.padEngines[(size_t) pad].triggerCount.load() != counts[(size_t) pad])
            return pad;
    return -1;
}

void readNotesFile (Job& job, const std::string& path)
{
    std::ifstream in (path);
    if (!in)
        fail ("can't read " + path);
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream words (line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        if (key == "rate")
            words >> job.rate;
        else if (key == "block")
            words >> job.block;
        else if (key == "frames")
            words >> job.frames;
        else if (key == "sample")
        {
            int note = 0;
            std::string file;
            words >> note >> std::ws;
            std::getline (words, file);
            job.samples.emplace_back (note, file);
        }
        else if (key == "note")
        {
            Note n{};
            words >> n.frame >> n.note >> n.velocity;
            job.notes.push_back (n);
        }
        else
            fail ("unknown line in " + path + ": " + line);
    }
    std::stable_sort (job.notes.begin(), job.notes.end(),
                      [] (const Note& a, const Note& b) { return a.frame < b.frame; });
}

Job parse (int argc, char** argv)
{
    if (argc < 2)
        fail ("usage: bexil_beat_render notes FILE | worst | factory SLOT | idle [options]");
    Job job;
    job.kind = argv[1];
    int i = 2;
    if (job.kind == "notes" || job.kind == "factory")
    {
        if (argc < 3)
            fail (job.kind + " needs an argument");
        if (job.kind == "notes")
            readNotesFile (job, argv[2]);
        else
            job.slot = std::atoi (argv[2]);
        i = 3;
    }
    else if (job.kind != "worst" && job.kind != "idle")
        fail ("unknown kind " + job.kind);

    for (; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&]
        {
            if (i + 1 >= argc)
                fail (a + " needs a value");
            return std::string (argv[++i]);
        };
        if (a == "--mode")
            job.mode = value();
        else if (a == "--block")
            job.block = std::atoi (value().c_str());
        else if (a == "--seconds")
            job.seconds = std::atof (value().c_str());
        else if (a == "--write")
            job.writePath = value();
        else if (a == "--compare")
            job.comparePath = value();
        else if (a == "--tolerance")
            job.tolerance = std::atof (value().c_str());
        else if (a == "--times")
            job.timesPath = value();
        else if (a == "--kit")
            job.kit = std::atoi (value().c_str());
        else if (a == "--passes")
            job.passes = std::max (1, std::atoi (value().c_str()));
        else if (a == "--warmup")
            job.warmup = true;
        else
            fail ("unknown option " + a);
    }
    if (job.block < 1 || job.block > 1 << 16)
        fail ("block size out of range");
    if (job.kind != "notes")
        job.frames = (int64_t) std::llround (job.seconds * job.rate);
    return job;
}

struct Result
{
    std::vector<double> blockSeconds;
    double maxDifference = 0.0;
    int64_t comparedValues = 0;
    bool compareShort = false;
};

class Renderer
{
public:
    explicit Renderer (const Job& j) : job (j)
    {
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
        processor->setPlayHead (&transport);
        processor->setRateAndBufferSizeDetails (job.rate, job.block);
        processor->prepareToPlay (job.rate, job.block);
        buffer.setSize (processor->getTotalNumOutputChannels(), job.block);
        if (job.kit >= 0)
        {
            const auto& kits = factoryKits();
            if (job.kit >= (int) kits.size())
                fail ("no factory kit " + std::to_string (job.kit));
            applyKit (*processor, kits[(size_t) job.kit]);
        }

        if (job.kind == "notes")
            setUpNotes();
        else if (job.kind == "worst")
            setUpWorstCase();
        else if (job.kind == "factory")
            processor->currentPatternIndex = job.slot;
        transport.playing = job.kind == "worst" || job.kind == "factory";
    }

    Result run (std::ofstream* write, std::ifstream* compare)
    {
        Result result;
        const int64_t blocks = (job.frames + job.block - 1) / job.block;
        result.blockSeconds.reserve ((size_t) blocks);
        std::vector<float> reference ((size_t) job.block);
        size_t next = 0;
        for (int64_t b = 0; b < blocks; ++b)
        {
            const int64_t start = b * job.block;
            midi.clear();
            for (; next < job.notes.size() && job.notes[next].frame < start + job.block; ++next)
            {
                const auto& n = job.notes[next];
                midi.addEvent (juce::MidiMessage::noteOn (10, n.note, (juce::uint8) n.velocity),
                               (int) std::max<int64_t> (n.frame - start, 0));
            }

            const double t0 = threadSeconds();
            processor->processBlock (buffer, midi);
            result.blockSeconds.push_back (std::max (threadSeconds() - t0 - job.clockSeconds, 0.0));
            if (transport.playing)
                transport.ppq += job.block * 120.0 / 60.0 / job.rate;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float* data = buffer.getReadPointer (ch);
                if (write != nullptr)
                    write->write (reinterpret_cast<const char*> (data),
                                  (std::streamsize) (sizeof (float) * (size_t) job.block));
                if (compare != nullptr && !result.compareShort)
                {
                    if (!compare->read (reinterpret_cast<char*> (reference.data()),
                                        (std::streamsize) (sizeof (float) * (size_t) job.block)))
                    {
                        result.compareShort = true;
                        continue;
                    }
                    for (int k = 0; k < job.block; ++k)
                    {
                        const double d = std::abs ((double) data[k] - (double) reference[(size_t) k]);
                        // A NaN on either side counts as the largest difference there is.
                        result.maxDifference = d == d ? std::max (result.maxDifference, d) : INFINITY;
                    }
                    result.comparedValues += job.block;
                }
            }
        }
        return result;
    }

private:
    void set (const juce::String& id, float value) { setParameterValue (processor->parameters, id, value); }

    void setUpNotes()
    {
        const int source = job.mode == "analog" ? sourceAnalog : job.mode == "layer" ? sourceLayer : sourceSample;
        for (const auto& [note, path] : job.samples)
        {
            const int pad = padForNote (note);
            if (pad < 0)
                fail ("no pad plays note " + std::to_string (note));
            juce::String error;
            if (!processor->loadUserSampleFile (pad, juce::File (path), &error))
                fail ("can't load " + path + ": " + error.toStdString());
        }
        for (int pad = 0; pad < numPads; ++pad)
            set (padParamId (pad, "src"), (float) source);
    }

    void setUpWorstCase()
    {
        Pattern p;
        for (int row = 0; row < patternRows; ++row)
            for (int col = 0; col < 16; ++col)
                p.steps[(size_t) row][(size_t) col] = Step{100, 4, 100, 0, 0, 0};
        processor->writeLivePattern (0, p);
        processor->currentPatternIndex = 0;
        for (int pad = 0; pad < numPads; ++pad)
        {
            set (padParamId (pad, "src"), (float) sourceLayer);
            set (padParamId (pad, "drive"), 1.0f);
            set (padParamId (pad, "grit"), 1.0f);
            set (padParamId (pad, "decay"), 1.0f);
        }
        set ("human", 1.0f);
    }

    const Job& job;
    Transport transport;
    std::unique_ptr<BexilProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the message manager, which the processor's parameters expect
    Job job = parse (argc, argv);
    job.clockSeconds = clockOverhead();

    if (job.warmup)
        Renderer (job).run (nullptr, nullptr);

    std::ofstream write;
    std::ifstream compare;
    if (!job.writePath.empty())
    {
        write.open (job.writePath, std::ios::binary);
        if (!write)
            fail ("can't write " + job.writePath);
    }
    if (!job.comparePath.empty())
    {
        compare.open (job.comparePath, std::ios::binary);
        if (!compare)
            fail ("can't read " + job.comparePath);
    }

    const Result r = Renderer (job).run (write.is_open() ? &write : nullptr, compare.is_open() ? &compare : nullptr);
    auto smallest = r.blockSeconds;
    for (int pass = 1; pass < job.passes; ++pass)
    {
        const Result again = Renderer (job).run (nullptr, nullptr);
        for (size_t b = 0; b < smallest.size() && b < again.blockSeconds.size(); ++b)
            smallest[b] = std::min (smallest[b], again.blockSeconds[b]);
    }

    if (!job.timesPath.empty())
    {
        std::ofstream out (job.timesPath);
        for (double t : smallest)
            out << t * 1.0e6 << "\n";
    }

    auto times = r.blockSeconds;
    double total = 0.0;
    for (double t : times)
        total += t;
    const double mean = total / (double) std::max<size_t> (times.size(), 1);
    std::sort (times.begin(), times.end());
    const auto at = [&] (double q) { return times.empty() ? 0.0 : times[(size_t) ((double) (times.size() - 1) * q)]; };

    std::printf ("blocks=%zu block=%d rate=%g cpu_s=%.6f mean_us=%.3f median_us=%.3f p999_over_mean=%.3f "
                 "max_over_mean=%.3f realtime=%.1f clock_us=%.3f",
                 times.size(), job.block, job.rate, total, mean * 1.0e6, at (0.5) * 1.0e6, at (0.999) / mean,
                 times.empty() ? 0.0 : times.back() / mean, (double) job.frames / job.rate / total,
                 job.clockSeconds * 1.0e6);
    int status = 0;
    if (compare.is_open())
    {
        std::printf (" max_diff=%.3g compared=%lld", r.maxDifference, (long long) r.comparedValues);
        if (r.compareShort || compare.peek() != std::char_traits<char>::eof())
        {
            std::printf (" length_mismatch");
            status = 1;
        }
        if (!(r.maxDifference <= job.tolerance))
            status = 1;
    }
    if (job.passes > 1)
    {
        std::sort (smallest.begin(), smallest.end());
        double sum = 0.0;
        for (double t : smallest)
            sum += t;
        const double smallestMean = sum / (double) std::max<size_t> (smallest.size(), 1);
        std::printf (" passes=%d smallest_mean_us=%.3f smallest_p999_over_mean=%.3f", job.passes, smallestMean * 1.0e6,
                     smallest.empty() ? 0.0
                                      : smallest[(size_t) ((double) (smallest.size() - 1) * 0.999)] / smallestMean);
    }
    std::printf ("\n");
    return status;
}
