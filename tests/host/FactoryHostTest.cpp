// What a host sees of the factory content in a freshly created instance: the first kit's sound in the parameters,
// and a first pattern that plays as soon as the host's transport runs.

#include "tests/host/HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <memory>

namespace
{

// Each test gets its own freshly loaded instance at 48 kHz with 512-sample blocks; if loading
// fails, the fatal assertion in SetUp stops the test body from running, so the tests below can use
// the instance without checking it again.
class HostedFactoryContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        instance = bexil::hosttest::loadBexil (48000.0, 512, &error);
        ASSERT_NE (instance, nullptr) << error;
    }

    // Matches the name as a host shows it, cut to 100 characters, and returns the first match; a
    // null result lets the caller's assertion report which name was missing.
    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    /** Loudest sample on the main pair over a number of blocks; the first block carries the given MIDI. */
    static float renderPeak (juce::AudioPluginInstance& plugin, int blocks, const juce::MidiBuffer& firstMidi,
                             bexil::hosttest::HostTransport* transport)
    {
        // The buffer has every output channel the plug-in declares, but only channels 0 and 1 are
        // measured below, so the instance must have at least two.
        juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), 512);
        float peak = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer midi;
            // Only block 0 carries the given MIDI; every later block runs with an empty buffer.
            if (block == 0)
                midi = firstMidi;
            // Cleared each time so the peak reflects only what this block rendered, not samples
            // left from the block before.
            buffer.clear();
            plugin.processBlock (buffer, midi);
            // Moving the transport on by 512 samples after each block means the next block sees
            // the play position advance as a running host would show it; a null transport leaves
            // host timing out.
            if (transport != nullptr)
                transport->advance (512, 48000.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto v = buffer.getSample (ch, i);
                    // This check is needed because std::max (peak, NaN) returns peak, so a NaN
                    // would never raise the peak and would otherwise go unnoticed.
                    EXPECT_TRUE (std::isfinite (v));
                    peak = std::max (peak, std::abs (v));
                }
        }
        return peak;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (HostedFactoryContent, FreshInstanceShowsTheClassicKit)
{
    struct Case
    {
        const char* parameter;
        const char* text;
    };
    const Case cases[] = {
        {"Kick Source", "Layer"},
        {"Kick Sample", "Crunch Kick"},
        {"Kick Decay", "60"},
        {"Kick Tone", "30"},
        {"Kick Snap", "35"},
        {"Kick Blend", "35"},
        {"Kick Level", "-1.5 dB"},
        {"Kick Sample Tune", "0.0 st"},
        {"Kick Model", "Boom"},
        {"Kick Sweep", "50"},
        {"Snare Source", "Layer"},
        {"Snare Sample", "Crunch Snare"},
        {"Snare Snap", "55"},
        {"Snare Blend", "60"},
        {"Snare Level", "-2.0 dB"},
        {"Rim Shot Source", "Sample"},
        {"Rim Shot Sample", "Crunch Rim"},
        {"Hand Clap Source", "Analog"},
        {"Hand Clap Decay", "45"},
        {"Hand Clap Sample", "Studio Clap"},
        {"Closed Hat Source", "Sample"},
        {"Closed Hat Sample", "Crunch Hat"},
        {"Closed Hat Level", "-3.0 dB"},
        {"Closed Hat Pan", "R15"},
        {"Open Hat Sample", "Crunch Open"},
        {"Open Hat Level", "-4.0 dB"},
        {"Open Hat Pan", "R15"},
        {"Low Tom Pan", "L25"},
        {"Mid Tom Pan", "C"},
        {"High Tom Pan", "R25"},
        {"Low Tom Source", "Analog"},
        {"Cymbal Sample", "Crunch Crash"},
        {"Cymbal Level", "-6.0 dB"},
        {"Cowbell Source", "Analog"},
        {"Cowbell Level", "-6.0 dB"},
        {"Percussion Source", "Sample"},
        {"Percussion Sample", "Crunch Tamb"},
        {"Percussion Level", "-4.0 dB"},
        {"Percussion Pan", "L20"},
        {"Glue", "20"},
        {"Volume", "0.0 dB"},
        {"Kick Output", "Main"},
        {"Kick Mute", "Off"},
    };
    for (const auto& c : cases)
    {
        auto* p = parameterNamed (c.parameter);
        ASSERT_NE (p, nullptr) << c.parameter;
        // Comparing the text of the current normalised value checks the stored value and its
        // display format together, for example -1.5 dB or R15.
        EXPECT_EQ (p->getText (p->getValue(), 100), c.text) << c.parameter;
    }
}

TEST_F (HostedFactoryContent, FirstPatternSoundsWhileTheHostPlays)
{
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    // Half a second at 120 BPM covers the first beat of A1, which opens with a kick.
    bexil::hosttest::HostTransport transport;
    transport.playing = true;
    instance->setPlayHead (&transport);
    // 47 blocks of 512 samples are 24064 samples, about 0.501 s at 48 kHz, which is the half
    // second the comment above asks for.
    EXPECT_GT (renderPeak (*instance, 47, {}, &transport), 0.01f);
    // The transport is a local, so the play head is detached before it goes out of scope.
    instance->setPlayHead (nullptr);
    instance->releaseResources();
}

TEST_F (HostedFactoryContent, StateCarriesTheFirstKitAndTheEightStartingBeats)
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    const auto xml = bexil::hosttest::bexilXml (hostState);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("kit"), "Bexil Classic");

    const juce::StringArray expectedNames { "Rap '84", "Electro Funk", "New Wave", "Post-Punk",
                                            "Darkwave", "Synthpop Drive", "House", "Lofi Head-Nod" };

    auto* patterns = xml->getChildByName ("PATTERNS");
    ASSERT_NE (patterns, nullptr);
    std::map<int, const juce::XmlElement*> bySlot;
    // A P element without an "i" attribute lands in slot -1, which the check below never reads; if
    // two elements share a slot, the later one replaces the earlier.
    for (auto* p : patterns->getChildWithTagNameIterator ("P"))
        bySlot[p->getIntAttribute ("i", -1)] = p;

    // Every one of the 32 slots must exist: the first eight hold the named factory beats, and the
    // rest are empty with the default data string.
    for (int slot = 0; slot < 32; ++slot)
    {
        ASSERT_TRUE (bySlot.count (slot)) << slot;
        const auto& p = *bySlot[slot];
        if (slot < 8)
        {
            EXPECT_EQ (p.getStringAttribute ("name"), expectedNames[slot]) << slot;
            EXPECT_TRUE (p.getStringAttribute ("data").contains ("|")) << slot; // it has hits
        }
        else
        {
            EXPECT_EQ (p.getStringAttribute ("name"), "") << slot;
            EXPECT_EQ (p.getStringAttribute ("data"), "L16 S0 W50") << slot;
        }
    }
}

} // namespace
