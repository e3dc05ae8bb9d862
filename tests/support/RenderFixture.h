#pragma once

#include "tests/support/ProcessorFixture.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace bexil::test
{

/** One hit as the render loop played it, at its sample counted from the start of the run. */
struct LoggedHit
{
    int64_t sample = 0;
    int pad = 0;
    float gain = 0.0f;
    float tune = 0.0f;
    float decay = 0.0f;
    float accent = 0.0f;

    bool operator== (const LoggedHit&) const = default;
};

inline std::ostream& operator<< (std::ostream& os, const LoggedHit& h)
{
    return os << "{sample " << h.sample << ", pad " << h.pad << ", gain " << h.gain << ", tune " << h.tune
              << ", decay " << h.decay << ", accent " << h.accent << "}";
}

class EventLog : public EventObserver
{
public:
    void eventTriggered (const TriggerEvent& e) override
    {
        hits.push_back ({ blockStart + e.sample, e.pad, e.gain, e.tuneOffset, e.decayOffset, e.accent });
    }

    std::vector<LoggedHit> onPad (int pad) const
    {
        std::vector<LoggedHit> out;
        for (const auto& h : hits)
            if (h.pad == pad)
                out.push_back (h);
        return out;
    }

    std::vector<int64_t> samplesOf (int pad) const
    {
        std::vector<int64_t> out;
        for (const auto& h : hits)
            if (h.pad == pad)
                out.push_back (h.sample);
        return out;
    }

    int64_t blockStart = 0;
    std::vector<LoggedHit> hits;
};

/** A MIDI message at a sample counted from the start of the run. */
struct TimedMidi
{
    int64_t sample = 0;
    juce::MidiMessage message;
};

inline TimedMidi noteOn (int64_t sample, int note, int velocity, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
}

inline TimedMidi noteOff (int64_t sample, int note, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff (channel, note) };
}

/** A processor with an event log, rendered for a number of samples in blocks of any size. The host's position for
    every block is computed from the run's sample count (optionally rounded as some hosts do), so the test decides
    exactly what the host reports. */
class RenderFixture : public ProcessorFixture
{
protected:
    static constexpr double samplesPerBeat = 24000.0; // 120 BPM at 48 kHz

    /** Also starts a test case over: a fresh processor, an empty log and a host at beat 0. */
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        log.hits.clear();
        log.blockStart = 0;
        position = 0;
        positionOffset = 0.0;
        roundTo = 0.0;
        positionTempo = 0.0;
        positionAt = {};
        attach();
        // The tests write the patterns they play; start from empty slots whatever the factory content is.
        for (int slot = 0; slot < numPatterns; ++slot)
            processor->writeLivePattern (slot, Pattern {});
    }

    void attach() { processor->eventObserver = &log; }

    static int64_t beatSample (double beat) { return (int64_t) std::ceil (beat * samplesPerBeat - 1.0e-6); }

    /** Renders total samples from the current run position. beforeBlock sees each block's first sample. */
    juce::AudioBuffer<float> run (int64_t total, int blockSize, const std::vector<TimedMidi>& midi = {},
                                  const std::function<void (int64_t)>& beforeBlock = {})
    {
        const int channels = processor->getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (2, (int) total);
        juce::AudioBuffer<float> block (channels, blockSize);
        const int64_t end = position + total;
        size_t nextMidi = 0;
        while (nextMidi < midi.size() && midi[nextMidi].sample < position)
            ++nextMidi;
        for (int64_t start = position; start < end; start += blockSize)
        {
            const int n = (int) std::min<int64_t> (blockSize, end - start);
            if (beforeBlock)
                beforeBlock (start);
            juce::MidiBuffer buffer;
            for (; nextMidi < midi.size() && midi[nextMidi].sample < start + n; ++nextMidi)
                buffer.addEvent (midi[nextMidi].message, (int) (midi[nextMidi].sample - start));
            if (block.getNumSamples() != n)
                block.setSize (channels, n, false, false, true);
            playHead.ppq = hostPosition (start);
            log.blockStart = start;
            processor->processBlock (block, buffer);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, (int) (start - position), block, ch, 0, n);
            lastBlock.makeCopyOf (block);
        }
        position = end;
        return out;
    }

    double hostPosition (int64_t sample) const
    {
        // A host that reports no usable tempo still moves on at some tempo of its own.
        const bool tempoUsable = playHead.hasTempo && std::isfinite (playHead.tempo) && playHead.tempo > 0.0;
        const double moving = positionTempo > 0.0 ? positionTempo : (tempoUsable ? playHead.tempo : 120.0);
        double ppq = positionOffset + (positionAt ? positionAt (sample) : (double) sample * moving / 60.0 / sampleRate);
        if (roundTo > 0.0)
            ppq = std::round (ppq / roundTo) * roundTo;
        return ppq;
    }

    void setStep (int slot, int row, int col, Step step)
    {
        auto p = processor->readLivePattern (slot);
        p.steps[(size_t) row][(size_t) col] = step;
        processor->writeLivePattern (slot, p);
    }

    void setParam (const juce::String& id, float plain) { setParameterValue (processor->parameters, id, plain); }

    EventLog log;
    int64_t position = 0;       // run sample of the next block
    double positionOffset = 0.0; // added to the host position
    double roundTo = 0.0;        // the host rounds its position to a multiple of this many beats
    double positionTempo = 0.0;  // when above 0, the host's position moves at this tempo whatever tempo it reports
    std::function<double (int64_t)> positionAt; // when set, the host's position at a run sample, before the offset
    juce::AudioBuffer<float> lastBlock;
};

inline Step hit (int velocity, int repeat = 0, int probability = 100, int condition = 0, int tune = 0, int decay = 0)
{
    return Step { (uint8_t) velocity, (uint8_t) repeat, (uint8_t) probability, (uint8_t) condition, (int8_t) tune,
                  (int8_t) decay };
}

} // namespace bexil::test
