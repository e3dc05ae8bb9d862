// Saves and restores the plug-in's state through the VST3 interface, as a host does with a project.

#include "tests/host/HostSupport.h"
#include "tests/support/AudioChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

namespace
{

using bexil::hosttest::bexilBlob;
using bexil::test::allFinite;
using bexil::hosttest::bexilXml;
using bexil::hosttest::componentStream;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> loadBexil() { return bexil::hosttest::loadBexil (rate, blockSize); }

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

/** The host state with the component's whole stream replaced. */
juce::MemoryBlock withComponentStream (const juce::MemoryBlock& hostState, const juce::MemoryBlock& stream)
{
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = wrapper->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*wrapper, result);
    return result;
}

/** The host state with the plug-in's blob replaced and everything the wrapper added kept. */
juce::MemoryBlock withBexilBlob (const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    const auto stream = componentStream (hostState);
    const auto oldSize = bexilBlob (hostState).getSize();

    juce::MemoryBlock newStream (blob);
    newStream.append (static_cast<const char*> (stream.getData()) + oldSize, stream.getSize() - oldSize);
    return withComponentStream (hostState, newStream);
}

juce::MemoryBlock withBexilXml (const juce::MemoryBlock& hostState, const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return withBexilBlob (hostState, blob);
}

void setParam (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    for (auto* p : root.getChildByName ("PARAMS")->getChildIterator())
        if (p->getStringAttribute ("id") == id)
            p->setAttribute ("value", value);
}

/** 16-bit little-endian PCM of a decaying sine, in JUCE's base-64 text. */
juce::String sinePcm (int length)
{
    juce::MemoryBlock pcm;
    for (int i = 0; i < length; ++i)
    {
        const auto v = std::sin (i * 0.05) * std::exp (-i / 2000.0);
        const auto s = (juce::uint16) (juce::int16) std::lround (v * 32767.0);
        const char bytes[2] = { (char) (s & 0xff), (char) (s >> 8) };
        pcm.append (bytes, 2);
    }
    return pcm.toBase64Encoding();
}

/** Plays the host transport from the start for the given number of blocks, with a kick note in the first block;
    returns every output channel, blocks joined. */
juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, int blocks)
{
    bexil::hosttest::HostTransport transport;
    transport.playing = true;
    instance.setPlayHead (&transport);
    instance.setRateAndBufferSizeDetails (rate, blockSize);
    instance.prepareToPlay (rate, blockSize);

    const int channels = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> out (channels, blocks * blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 110), 17);
        block.clear();
        instance.processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        transport.advance (blockSize, rate);
    }
    instance.releaseResources();
    instance.setPlayHead (nullptr);
    return out;
}

TEST (HostedBexilState, AProjectSavedFromOneInstancePlaysTheSameInAFreshOne)
{
    auto first = loadBexil();
    ASSERT_NE (first, nullptr);

    // What a user would have made: a loaded sample on the kick, an edited beat and a chain that plays it.
    auto xml = bexilXml (hostStateOf (*first));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getTagName(), "BEXIL");
    setParam (*xml, "p0_src", "1");
    setParam (*xml, "p0_smp", "55");
    setParam (*xml, "p1_tune", "3.5");
    setParam (*xml, "chain", "1");

    auto* patterns = xml->getChildByName ("PATTERNS");
    ASSERT_NE (patterns, nullptr);
    auto* a1 = patterns->getChildElement (0);
    a1->setAttribute ("name", "Hosted & <beat>");
    a1->setAttribute ("data",
                      "L16 S0 W58|0:0=127,0,100,0,0,0;8=100,0,100,0,0,0;|1:4=110,0,100,0,0,0;12=90,2,100,0,0,0;");
    patterns->getChildElement (1)->setAttribute ("data", "L8 S2 W50|4:0=100,0,100,0,0,0;2=100,0,100,0,0,0;");

    auto* chain = xml->getChildByName ("CHAIN");
    ASSERT_NE (chain, nullptr);
    chain->deleteAllChildElements();
    for (auto [p, r, f] : { std::tuple { "0", "2", "1" }, std::tuple { "1", "1", "0" } })
    {
        auto* s = chain->createNewChildElement ("S");
        s->setAttribute ("p", p);
        s->setAttribute ("r", r);
        s->setAttribute ("f", f);
    }

    const auto pcm = sinePcm (4800);
    auto* samples = xml->getChildByName ("USERSAMPLES");
    ASSERT_NE (samples, nullptr);
    auto* sample = samples->createNewChildElement ("S");
    sample->setAttribute ("pad", "0");
    sample->setAttribute ("name", "Host Sine");
    sample->setAttribute ("path", "/nowhere/host sine.wav");
    sample->setAttribute ("sr", "48000.0");
    sample->setAttribute ("pcm", pcm);

    restore (*first, withBexilXml (hostStateOf (*first), *xml));

    // The instance saves what it was given.
    const auto saved = hostStateOf (*first);
    auto savedXml = bexilXml (saved);
    ASSERT_NE (savedXml, nullptr);
    auto* savedSample = savedXml->getChildByName ("USERSAMPLES")->getChildElement (0);
    ASSERT_NE (savedSample, nullptr);
    EXPECT_EQ (savedSample->getStringAttribute ("pad"), "0");
    EXPECT_EQ (savedSample->getStringAttribute ("name"), "Host Sine");
    EXPECT_EQ (savedSample->getStringAttribute ("path"), "/nowhere/host sine.wav");
    EXPECT_EQ (savedSample->getStringAttribute ("sr"), "48000.0");
    EXPECT_EQ (savedSample->getStringAttribute ("pcm"), pcm);
    auto* savedA1 = savedXml->getChildByName ("PATTERNS")->getChildElement (0);
    EXPECT_EQ (savedA1->getStringAttribute ("name"), "Hosted & <beat>");
    EXPECT_EQ (savedA1->getStringAttribute ("data"), a1->getStringAttribute ("data"));
    EXPECT_EQ (savedXml->getChildByName ("CHAIN")->getNumChildElements(), 2);

    // A fresh instance restores it to the same bytes ...
    auto second = loadBexil();
    ASSERT_NE (second, nullptr);
    restore (*second, saved);
    EXPECT_EQ (bexilBlob (hostStateOf (*second)), bexilBlob (saved));

    // ... and plays the same audio.
    const int blocks = 200; // a little over two seconds: both chain slots
    const auto fromFirst = play (*first, blocks);
    const auto fromSecond = play (*second, blocks);
    ASSERT_EQ (fromFirst.getNumChannels(), fromSecond.getNumChannels());
    for (int ch = 0; ch < fromFirst.getNumChannels(); ++ch)
        for (int i = 0; i < fromFirst.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (fromFirst.getSample (ch, i)));
            ASSERT_EQ (fromFirst.getSample (ch, i), fromSecond.getSample (ch, i))
                << "channel " << ch << " sample " << i;
        }

    // What they play is the restored project, user sample included: not a fresh instance's default beat, and not
    // the same project with the kick's sample missing.
    EXPECT_GT (fromFirst.getMagnitude (0, 0, fromFirst.getNumSamples()), 0.01f);
    auto differsFromFirst = [&] (const juce::AudioBuffer<float>& other)
    {
        for (int i = 0; i < other.getNumSamples(); ++i)
            if (other.getSample (0, i) != fromFirst.getSample (0, i))
                return true;
        return false;
    };
    auto untouched = loadBexil();
    ASSERT_NE (untouched, nullptr);
    EXPECT_TRUE (differsFromFirst (play (*untouched, blocks)));

    auto withoutSample = loadBexil();
    ASSERT_NE (withoutSample, nullptr);
    xml->getChildByName ("USERSAMPLES")->deleteAllChildElements();
    restore (*withoutSample, withBexilXml (hostStateOf (*withoutSample), *xml));
    EXPECT_TRUE (differsFromFirst (play (*withoutSample, blocks)));
}

/** A fresh instance whose state names the given kit, so that a refused restore shows as that name staying. */
std::unique_ptr<juce::AudioPluginInstance> loadWithKit (const juce::String& kit)
{
    auto instance = loadBexil();
    if (instance == nullptr)
        return {};
    auto xml = bexilXml (hostStateOf (*instance));
    if (xml == nullptr)
        return {};
    xml->setAttribute ("kit", kit);
    restore (*instance, withBexilXml (hostStateOf (*instance), *xml));
    return instance;
}

TEST (HostedBexilState, AProjectThatIsNotAStateLeavesTheInstanceAsItWas)
{
    auto instance = loadWithKit ("Before");
    ASSERT_NE (instance, nullptr);
    const auto before = bexilBlob (hostStateOf (*instance));

    juce::Random random (7);
    juce::MemoryBlock noise (5000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    juce::XmlElement otherRoot ("PARAMS");
    juce::MemoryBlock otherRootBlob;
    juce::AudioProcessor::copyXmlToBinary (otherRoot, otherRootBlob);

    for (const auto* blob : { &noise, &truncated, &otherRootBlob })
    {
        restore (*instance, withBexilBlob (hostStateOf (*instance), *blob));
        EXPECT_EQ (bexilBlob (hostStateOf (*instance)), before);
    }
}

// JUCE's wrapper ends the component's stream with its own trailer: a zero word, its private data (the bypass state),
// the private data's size as a little-endian 64-bit word, then "JUCEPrivateData". The plug-in is built from a copy of
// the wrapper that refuses a size that does not fit, so a damaged project cannot make it read outside the stream.
constexpr size_t trailerIdSize = 15;
constexpr size_t trailerWordSize = 8;

juce::uint64 trailerSize (const juce::MemoryBlock& stream)
{
    return (juce::uint64) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (stream.getData())
                                                             + stream.getSize() - trailerIdSize - trailerWordSize);
}

juce::MemoryBlock withTrailerSize (juce::MemoryBlock stream, juce::uint64 size)
{
    const auto word = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (static_cast<char*> (stream.getData()) + stream.getSize() - trailerIdSize - trailerWordSize, &word,
                 sizeof (word));
    return stream;
}

TEST (HostedBexilState, ADamagedTrailerSizeNeitherCrashesNorLosesTheProject)
{
    auto instance = loadWithKit ("Before");
    ASSERT_NE (instance, nullptr);
    const auto before = bexilBlob (hostStateOf (*instance));

    auto xml = bexilXml (hostStateOf (*instance));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("kit", "After");
    const auto project = withBexilXml (hostStateOf (*instance), *xml);
    const auto after = bexilBlob (project);
    const auto stream = componentStream (project);
    const auto written = trailerSize (stream);
    ASSERT_GT (written, 0u);
    ASSERT_EQ (stream.getSize(), after.getSize() + written + trailerIdSize + 2 * trailerWordSize);
    const auto largestThatFits = (juce::uint64) (stream.getSize() - trailerIdSize - 2 * trailerWordSize);

    struct Case
    {
        const char* what;
        juce::uint64 size;
        const juce::MemoryBlock& expected;
    };
    const Case cases[] = {
        // Fits: our reader is handed the private data after its blob, and reads only its own length.
        { "zero", 0, after },
        // Fits: our reader loses its closing zero byte and still has the whole text.
        { "one byte more than written", written + 1, after },
        // Fits, cutting into our text: our reader refuses the rest and keeps what the instance had.
        { "half our blob more than written", written + after.getSize() / 2, before },
        // Does not fit: read as no trailer, the whole stream goes to our reader. (The unpatched wrapper handed our
        // reader a negative size here, and the project was lost.)
        { "one byte more than the stream holds", largestThatFits + 1, after },
        // The size with its top bit flipped, negative when read as signed: the unpatched wrapper reads at an address
        // 2^63 bytes away.
        { "negative when read as signed", written | ((juce::uint64) 1 << 63), after },
        { "2^63", (juce::uint64) 1 << 63, after },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (*instance, withBexilBlob (hostStateOf (*instance), before));
        restore (*instance, withComponentStream (project, withTrailerSize (stream, c.size)));
        EXPECT_EQ (bexilBlob (hostStateOf (*instance)), c.expected);
        EXPECT_TRUE (allFinite (play (*instance, 4)));
    }
}

TEST (HostedBexilState, TheWrappersOwnStateRestoresWithTheProject)
{
    // Bypass is the one thing JUCE keeps in its trailer: a fresh instance only ends up bypassed if the trailer is read.
    auto first = loadBexil();
    ASSERT_NE (first, nullptr);
    auto* bypass = first->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    play (*first, 1); // the component takes parameter changes with the audio
    const auto saved = hostStateOf (*first);

    auto second = loadBexil();
    ASSERT_NE (second, nullptr);
    restore (*second, saved);
    EXPECT_EQ (second->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (componentStream (hostStateOf (*second)), componentStream (saved));
}

} // namespace
