// What a host hears: the first pattern in time with its transport, and MIDI drum notes on the pads' own outputs.

#include "tests/host/HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

class HostedRender : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        juce::String error;
        instance = bexil::hosttest::loadBexil (rate, blockSize, &error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setPlayHead (&transport);
        instance->setRateAndBufferSizeDetails (rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    /** The parameter with our string ID; the VST3 wrapper numbers parameters by a hash of it. */
    juce::AudioProcessorParameter* parameter (const juce::String& id) const
    {
        const auto hostId = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
        for (auto* p : instance->getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID() == hostId)
                    return p;
        return nullptr;
    }

    /** Routes a pad to its own output ("2 Kick" for the kick, and so on). */
    void routeToOwnOutput (int pad)
    {
        auto* out = parameter ("p" + juce::String (pad) + "_out");
        ASSERT_NE (out, nullptr);
        out->setValueNotifyingHost ((float) (pad + 1) / 12.0f);
    }

    /** Renders samples in blocks; MIDI events are given at samples from the start. Returns every output channel. */
    juce::AudioBuffer<float> render (int samples, const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        const int channels = instance->getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (channels, samples);
        juce::AudioBuffer<float> block (channels, blockSize);
        for (int start = 0; start < samples; start += blockSize)
        {
            juce::MidiBuffer midi;
            for (const auto& [at, message] : events)
                if (at >= start && at < start + blockSize)
                    midi.addEvent (message, at - start);
            block.clear();
            instance->processBlock (block, midi);
            const int n = std::min (blockSize, samples - start);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
            if (transport.playing)
                transport.advance (blockSize, rate);
        }
        return out;
    }

    /** Samples at which a channel pair starts to sound after at least `quiet` silent samples. */
    static std::vector<int> onsets (const juce::AudioBuffer<float>& audio, int firstChannel, int quiet = 1000)
    {
        std::vector<int> found;
        int silent = quiet;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const bool sounding =
                audio.getSample (firstChannel, i) != 0.0f || audio.getSample (firstChannel + 1, i) != 0.0f;
            if (sounding && silent >= quiet)
                found.push_back (i);
            silent = sounding ? 0 : silent + 1;
        }
        return found;
    }

    bexil::hosttest::HostTransport transport;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (HostedRender, FirstPatternPlaysInTimeWithTheHost)
{
    // The first slot holds "Rap '84": at 120 BPM and 48 kHz a 1/16 step is 6000 samples. Its closed hat plays every
    // eighth and its kick on steps 0, 6, 10 and 12 of each bar, all at velocity 100.
    std::vector<std::pair<int, juce::MidiMessage>> notes;
    for (int bar = 0; bar < 2; ++bar)
    {
        for (int step = 0; step < 16; step += 2)
            notes.push_back ({ bar * 96000 + step * 6000, juce::MidiMessage::noteOn (10, 42, (juce::uint8) 100) });
        for (int step : { 0, 6, 10, 12 })
            notes.push_back ({ bar * 96000 + step * 6000, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100) });
    }

    // The pattern, played by the host's transport ...
    routeToOwnOutput (0);
    routeToOwnOutput (4);
    transport.playing = true;
    const auto played = render (2 * 96000);

    // ... sounds on the kick's and the hat's own outputs exactly like a fresh instance playing those notes by MIDI:
    // a velocity of 100 is the same level either way.
    SetUp();
    transport.playing = false;
    routeToOwnOutput (0);
    routeToOwnOutput (4);
    const auto byNotes = render (2 * 96000, notes);

    ASSERT_GT (played.getMagnitude (2, 0, played.getNumSamples()), 0.0f);
    ASSERT_GT (played.getMagnitude (10, 0, played.getNumSamples()), 0.0f);
    for (int ch : { 2, 3, 10, 11 }) // "2 Kick" and "6 Closed Hat"
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (played.getSample (ch, i), byNotes.getSample (ch, i), 1.0e-6f) << "channel " << ch << " at " << i;
    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.0f) << "the rest plays on main";
}

TEST_F (HostedRender, HostWhosePositionOutrunsItsTempoGetsEveryHit)
{
    // A tempo ramp as some hosts report it: the ramp's start tempo in every block while the position moves on at the
    // real, faster tempo. Eight bars of the first slot ("Rap '84") on the pads' own outputs: kick, snare, closed and
    // open hat. At 130 BPM a 1/16 step is about 5540 samples, so every hit stands apart from the one before it.
    const int outputs[] = { 2, 4, 10, 12 };
    const std::size_t hitsIn8Bars[] = { 32, 16, 64, 8 };
    const int length = 708000; // the eighth bar's last hit is due at 697846, the ninth bar starts at 708924
    const auto play = [&] (double reported)
    {
        SetUp();
        for (int pad : { 0, 1, 4, 5 })
        {
            routeToOwnOutput (pad);
            for (const char* decay : { "_decay", "_sdecay" })
                if (auto* p = parameter ("p" + juce::String (pad) + decay))
                    p->setValueNotifyingHost (0.0f);
        }
        transport.playing = true;
        transport.ppq = 0.0;
        transport.tempo = reported;
        transport.movesAt = 130.0;
        return render (length);
    };
    const auto steady = play (130.0);
    const auto lagging = play (100.0);

    for (int i = 0; i < 4; ++i)
    {
        const auto due = onsets (steady, outputs[i]);
        const auto heard = onsets (lagging, outputs[i]);
        ASSERT_EQ (due.size(), hitsIn8Bars[i]) << "channel " << outputs[i];
        ASSERT_EQ (heard.size(), due.size()) << "channel " << outputs[i];
        for (std::size_t k = 0; k < due.size(); ++k)
            EXPECT_TRUE (heard[k] >= due[k] && heard[k] <= due[k] + blockSize)
                << "channel " << outputs[i] << ": due at " << due[k] << ", heard at " << heard[k];
    }
}

TEST_F (HostedRender, MidiKickSoundsOnItsOwnOutput)
{
    routeToOwnOutput (0);
    const auto audio = render (9600, { { 1000, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127) } });

    EXPECT_EQ (onsets (audio, 2), (std::vector<int> { 1000 })); // "2 Kick"
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (ch != 2 && ch != 3)
            EXPECT_EQ (audio.getMagnitude (ch, 0, audio.getNumSamples()), 0.0f) << "channel " << ch;
}

TEST_F (HostedRender, StoppedHostPlaysNoPattern)
{
    transport.playing = false;
    const auto audio = render (4 * 24000);
    EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);
}

} // namespace
