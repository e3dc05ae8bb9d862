// Loads the built VST3 bundle through JUCE's hosting code, the way a host does, and checks what a host sees.

#include "tests/host/HostSupport.h"
#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{

// Indexed by pad number, 0 to 11; each name prefixes that pad's parameter names, so pad 4's tune
// is "Closed Hat Tune".
const char* const padNames[] = { "Kick",    "Snare",   "Rim Shot", "Hand Clap", "Closed Hat", "Open Hat",
                                  "Low Tom", "Mid Tom", "High Tom", "Cymbal",    "Cowbell",    "Percussion" };

// One host-visible parameter: the string ID the plug-in declares and the display name a host
// should show for it.
struct ExpectedParam
{
    juce::String id;
    juce::String name;
};

// The host-visible parameter list, in order: twelve pad groups, then the globals.
std::vector<ExpectedParam> expectedParams()
{
    std::vector<ExpectedParam> list;
    // Every pad gets these sixteen, in this order, before any of its pad-specific parameters.
    const std::pair<const char*, const char*> common[] = {
        { "src", "Source" }, { "tune", "Tune" },   { "decay", "Decay" }, { "tone", "Tone" },
        { "snap", "Snap" },  { "smp", "Sample" },  { "stune", "Sample Tune" }, { "sdecay", "Sample Decay" },
        { "rev", "Reverse" }, { "blend", "Blend" }, { "level", "Level" }, { "pan", "Pan" },
        { "drive", "Drive" }, { "grit", "Grit" },  { "mute", "Mute" },   { "solo", "Solo" },
    };
    for (int pad = 0; pad < 12; ++pad)
    {
        // Builds both halves from the pad index, e.g. pad 3 with "tune" gives ID "p3_tune" and
        // name "Hand Clap Tune".
        auto add = [&] (const char* suffix, const char* label)
        { list.push_back ({ "p" + juce::String (pad) + "_" + suffix, juce::String (padNames[pad]) + " " + label }); };
        for (auto [suffix, label] : common)
            add (suffix, label);
        // Only the first and last pads have a model choice.
        if (pad == 0 || pad == 11)
            add ("model", "Model");
        // Sweep exists only on pads 0, 6, 7, 8 and 11.
        if (pad == 0 || pad == 6 || pad == 7 || pad == 8 || pad == 11)
            add ("sweep", "Sweep");
        // Output closes each pad's group, so it is always that pad's last entry.
        add ("out", "Output");
    }
    const std::pair<const char*, const char*> globals[] = {
        { "vol", "Volume" },  { "comp", "Glue" },          { "accent", "Accent" },     { "flam", "Flam Time" },
        { "human", "Humanize" }, { "plays", "Plays" },     { "autofill", "Auto Fill" }, { "click", "Click" },
        { "clickvol", "Click Level" }, { "tempo", "Tempo" }, { "chain", "Chain" },     { "chainloop", "Chain Loop" },
    };
    // Globals follow all twelve pad groups; their IDs have no pad prefix and no underscore.
    for (auto [id, name] : globals)
        list.push_back ({ id, name });
    return list;
}

// The VST3 wrapper derives each parameter's host ID from a hash of our string ID.
juce::String vst3ParamId (const juce::String& id)
{
    // The hash is cast to unsigned, its top bit cleared so it stays non-negative, and printed in
    // decimal, the same text the wrapper's getParameterID returns.
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

class HostedBexil : public ::testing::Test
{
protected:
    // Always 48 kHz and 512-sample blocks; prepare and render assume the same figures.
    static std::unique_ptr<juce::AudioPluginInstance> load (juce::String* error = nullptr)
    {
        return bexil::hosttest::loadBexil (48000.0, 512, error);
    }

    static juce::String bundlePath() { return bexil::hosttest::bundlePath(); }

    static void prepare (juce::AudioPluginInstance& instance)
    {
        // Stores the rate and block size on the processor before preparing it, with the figures
        // used at load.
        instance.setRateAndBufferSizeDetails (48000.0, 512);
        instance.prepareToPlay (48000.0, 512);
    }

    // Feeds firstMidi only into block 0 and plays the remaining blocks with empty MIDI. Returns
    // the largest absolute sample over every channel and block, and fails the test on any NaN or
    // infinity even when the peak is zero.
    static float render (juce::AudioPluginInstance& instance, int blocks, juce::MidiBuffer* firstMidi = nullptr)
    {
        juce::AudioBuffer<float> buffer (instance.getTotalNumOutputChannels(), 512);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0 && firstMidi != nullptr)
                midi = *firstMidi;
            // The buffer is reused, so clearing it keeps the previous block's audio out of this
            // block's peak.
            buffer.clear();
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto v = buffer.getSample (ch, i);
                    EXPECT_TRUE (std::isfinite (v));
                    peak = std::max (peak, std::abs (v));
                }
        }
        return peak;
    }

    /** Our own parameters, without those the VST3 wrapper adds (bypass, MIDI controller emulation). */
    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        for (auto* p : instance.getParameters())
            if (! p->getName (100).startsWith ("MIDI CC") && ! p->getName (100).equalsIgnoreCase ("Bypass"))
                own.add (p);
        return own;
    }
};

TEST_F (HostedBexil, LoadsWithItsNameBusesAndMidiInput)
{
    juce::String error;
    auto instance = load (&error);
    ASSERT_NE (instance, nullptr) << error << " (" << bundlePath() << ")";

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name, "Bexil");
    EXPECT_EQ (description.manufacturerName, "Kestrow Audio");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Drum")) << description.category;
    EXPECT_TRUE (instance->acceptsMidi());

    EXPECT_EQ (instance->getBusCount (true), 0);
    // One main bus plus one bus per pad, each stereo, gives 26 output channels.
    ASSERT_EQ (instance->getBusCount (false), 13);
    const char* busNames[] = { "Main",      "2 Kick",    "3 Snare",     "4 Rim",     "5 Clap",
                               "6 Closed Hat", "7 Open Hat", "8 Low Tom", "9 Mid Tom", "10 High Tom",
                               "11 Cymbal", "12 Cowbell", "13 Perc" };
    for (int bus = 0; bus < 13; ++bus)
    {
        auto* b = instance->getBus (false, bus);
        EXPECT_EQ (b->getName(), busNames[bus]);
        EXPECT_TRUE (b->isEnabled()) << bus;
        EXPECT_EQ (b->getNumberOfChannels(), 2) << bus;
    }
}

TEST_F (HostedBexil, ShowsItsParametersInOrder)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto own = ownParameters (*instance);
    const auto expected = expectedParams();
    ASSERT_EQ (own.size(), (int) expected.size());
    // 12 pads × 16 common, plus 2 models, 5 sweeps and 12 outputs, plus 12 globals: 192 + 19 + 12
    // = 223.
    ASSERT_EQ (expected.size(), 223u);

    for (int i = 0; i < own.size(); ++i)
    {
        auto* p = own[i];
        EXPECT_EQ (p->getName (100), expected[(size_t) i].name) << i;
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), vst3ParamId (expected[(size_t) i].id)) << expected[(size_t) i].id;
        const bool isOutput = expected[(size_t) i].id.endsWith ("_out");
        // Output routing is the only kind of parameter the host must not automate.
        EXPECT_EQ (p->isAutomatable(), ! isOutput) << expected[(size_t) i].id;
    }
}

TEST_F (HostedBexil, DefaultsAndValueTextsReachTheHost)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto own = ownParameters (*instance);
    const auto expected = expectedParams();
    ASSERT_EQ (own.size(), (int) expected.size());

    // Maps an ID to a parameter by its position in the expected list. This relies on the host
    // order matching that list, which ShowsItsParametersInOrder checks.
    auto find = [&] (const juce::String& id) -> juce::AudioProcessorParameter*
    {
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i].id == id)
                return own[(int) i];
        return nullptr;
    };

    struct Case
    {
        const char* id;
        const char* defaultText;
    };
    const Case cases[] = {
        { "p0_src", "Analog" },  { "p0_tune", "0.0 st" },    { "p0_decay", "50" },        { "p0_level", "0.0 dB" },
        { "p0_pan", "C" },       { "p0_sdecay", "100" },     { "p0_model", "Boom" },      { "p11_model", "Clave" },
        { "p0_smp", "Studio Kick" }, { "p1_smp", "Studio Snare" }, { "p11_smp", "Tambourine" }, { "p0_out", "Main" },
        { "vol", "0.0 dB" },     { "comp", "20" },           { "accent", "+5.0 dB" },     { "flam", "22 ms" },
        { "plays", "Always" },   { "autofill", "Off" },      { "clickvol", "-8.0 dB" },   { "tempo", "120.0 BPM" },
    };
    for (const auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // The text is taken from the parameter's own default value, so this holds even when the
        // current value differs.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), c.defaultText) << c.id;
        // A fresh instance carries the first factory kit; what a kit leaves alone still sits at its default.
        const juce::String id (c.id);
        // Per-pad values other than output may have been set by the factory kit, so only globals
        // and output routings are compared with their defaults.
        if (! id.containsChar ('_') || id.endsWith ("_out"))
        {
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6) << c.id;
        }
    }

    auto* level = find ("p0_level");
    // The ends of the range: level at 0 shows "-inf", and pan shows L100 at 0 and R100 at 1.
    EXPECT_EQ (level->getText (0.0f, 100), "-inf");
    auto* pan = find ("p0_pan");
    EXPECT_EQ (pan->getText (0.0f, 100), "L100");
    EXPECT_EQ (pan->getText (1.0f, 100), "R100");
}

TEST_F (HostedBexil, RendersSilenceWhenNothingPlays)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    // 20 blocks of 512 is 10240 samples with no MIDI and no playhead, and every one of them must
    // be exactly zero.
    EXPECT_EQ (render (*instance, 20), 0.0f);
    instance->releaseResources();
}

TEST_F (HostedBexil, StateFromOneInstanceRestoresInAnother)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto own = ownParameters (*first);
    ASSERT_FALSE (own.isEmpty());
    // Index 1 is p0_tune because the list opens with p0_src, p0_tune. The second-to-last entry is
    // "chain", since the globals end with chain, chainloop.
    own[1]->setValueNotifyingHost (0.75f); // Kick Tune
    own[own.size() - 2]->setValueNotifyingHost (1.0f); // Chain

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    // The blob travels whole through the host's get/set calls, wrapper data included, as a saved
    // project would.
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto restored = ownParameters (*second);
    ASSERT_EQ (restored.size(), own.size());
    // Normalised values are compared one by one, so any parameter that fails to restore is
    // reported by name.
    for (int i = 0; i < own.size(); ++i)
        EXPECT_NEAR (restored[i]->getValue(), own[i]->getValue(), 1.0e-6) << own[i]->getName (100);
}

TEST_F (HostedBexil, TwoInstancesRenderSideBySide)
{
    // The host calls the two in turn, block by block, as it would for two tracks: any state the instances shared
    // (voices, samples, the clock) would make the second one's blocks differ from the first one's.
    auto a = load();
    auto b = load();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    prepare (*a);
    prepare (*b);
    juce::AudioBuffer<float> bufferA (a->getTotalNumOutputChannels(), 512);
    juce::AudioBuffer<float> bufferB (b->getTotalNumOutputChannels(), 512);
    float peak = 0.0f;
    for (int block = 0; block < 10; ++block)
    {
        juce::MidiBuffer midiA, midiB;
        // The same kick note (channel 10, note 36, offset 100) goes into blocks 0 and 6 for both
        // instances.
        if (block == 0 || block == 6)
        {
            midiA.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 100);
            midiB = midiA;
        }
        bufferA.clear();
        bufferB.clear();
        a->processBlock (bufferA, midiA);
        b->processBlock (bufferB, midiB);
        // Only the main stereo pair is compared.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                // Exact float equality; ASSERT stops at the first differing sample rather than
                // flooding the log.
                ASSERT_EQ (bufferA.getSample (ch, i), bufferB.getSample (ch, i))
                    << "block " << block << " sample " << i;
                peak = std::max (peak, std::abs (bufferA.getSample (ch, i)));
            }
    }
    // Without this check, two silent instances would pass the comparison trivially.
    EXPECT_GT (peak, 0.01f) << "both instances stayed silent";
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    bexil::test::useTestDisplay(); // the loaded plug-in opens its own X connection too
    // Lives until RUN_ALL_TESTS returns, so every test loads and runs its instances with JUCE's
    // GUI and message system initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
