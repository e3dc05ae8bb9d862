#pragma once

#include "engine/BexilProcessor.h"
#include "tests/support/AudioChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace bexil::test
{

/** A host transport under the test's control. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    bool isPlaying = false;
    bool hasPosition = true;
    bool hasPpq = true;
    bool hasTempo = true;
    bool hasTimeSig = true;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (hasTempo)
            info.setBpm (tempo);
        if (hasTimeSig)
            info.setTimeSignature (TimeSignature { numerator, denominator });
        return info;
    }

    /** Moves the position on by a block of the given length, as a host does between blocks. */
    void advance (int numSamples, double sampleRate) { ppq += numSamples * tempo / 60.0 / sampleRate; }
};

/** A processor prepared at 48 kHz with a fake play head, and helpers to render blocks. */
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override { makeProcessor (HostKind::plugin); }

    void makeProcessor (HostKind kind, double rate = 48000.0, int blockSize = 512)
    {
        processor = std::make_unique<BexilProcessor> (kind);
        processor->setPlayHead (&playHead);
        sampleRate = rate;
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    /** Renders one block into a buffer with every output channel of the processor. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        processor->processBlock (buffer, midi);
        if (playHead.isPlaying)
            playHead.advance (buffer.getNumSamples(), sampleRate);
    }

    /** Renders n blocks of the given size; returns the main pair of every block joined. */
    juce::AudioBuffer<float> renderBlocks (int n, int blockSize)
    {
        const int channels = processor->getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (2, n * blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);
        for (int i = 0; i < n; ++i)
        {
            juce::MidiBuffer midi;
            renderBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, i * blockSize, block, ch, 0, blockSize);
        }
        return out;
    }

    static bool allFinite (const juce::AudioBuffer<float>& buffer) { return test::allFinite (buffer); }

    FakePlayHead playHead;
    double sampleRate = 48000.0;
    std::unique_ptr<BexilProcessor> processor;
};

} // namespace bexil::test
