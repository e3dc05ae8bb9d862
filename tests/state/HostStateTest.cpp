/*
 * Checks the processor's whole saved state. A blob is a magic word, a length and XML text with a
 * closing zero byte; getStateInformation writes it, setStateInformation and restoreState read it,
 * and the helpers here convert between blobs and XmlElement trees so that a saved tree can be
 * edited and loaded again. The fixture reads parameters, the kit name and the undo stack, the last
 * two under sharedStateLock, and makeBusy fills the processor with values no loaded state carries,
 * so each test can tell what a load replaced, kept or refused. A second part builds the fuzzer's
 * seed states and checks that they save back unchanged.
 */
#include "state/HostState.h"

#include "engine/BexilProcessor.h"
#include "engine/PatternText.h"
#include "engine/UserSamples.h"
#include "state/SampleText.h"
#include "state/StateEnvelope.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/StateThroughJuce.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace bexil
{
namespace
{

juce::MemoryBlock saveState (BexilProcessor& p)
{
    // Each save starts from an empty block that getStateInformation fills with the whole state.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (BexilProcessor& p, const juce::MemoryBlock& block)
{
    // setStateInformation returns nothing, so tests that must know whether a blob was accepted
    // call restoreState instead.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    // Frames an edited tree the way the processor frames its own state, so a test can load it as a
    // host loads a saved project.
    writeStateXml (xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    // Null when the blob holds no readable state; tests assert against that before using the tree.
    return readStateXml (block.getData(), (int) block.getSize());
}

SampleRef makeSample (int length, double rate, const juce::String& name, const juce::String& path, int seed = 1)
{
    auto data = std::make_shared<SampleData>();
    // A seeded juce::Random gives values in [-1, 1) that differ between seeds and repeat between
    // runs.
    juce::Random random (seed);
    for (int i = 0; i < length; ++i)
        data->samples.push_back (random.nextFloat() * 2.0f - 1.0f);
    if (length > 2)
    {
        // Past two values the first two are set to full scale, so both ends of the 16-bit range
        // are in the stored audio.
        data->samples[0] = 1.0f;
        data->samples[1] = -1.0f;
    }
    data->sampleRate = rate;
    data->name = name;
    data->path = path;
    return data;
}

juce::XmlElement* paramNode (juce::XmlElement& root, const juce::String& id)
{
    // Finds the first PARAM under PARAMS whose id matches exactly; null when PARAMS or the entry
    // is missing.
    if (auto* params = root.getChildByName ("PARAMS"))
        for (auto* p : params->getChildIterator())
            if (p->getStringAttribute ("id") == id)
                return p;
    return nullptr;
}

void setParamXml (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    if (auto* node = paramNode (root, id))
        node->setAttribute ("value", value);
    else
        ADD_FAILURE() << "no PARAM " << id;
}

class HostStateTest : public test::ProcessorFixture
{
protected:
    // Raw values are in each parameter's own range, such as -40 for the lowest p0_level, not the 0
    // to 1 form the host sees.
    float param (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }
    void setParam (const juce::String& id, float value) { setParameterValue (processor->parameters, id, value); }

    float defaultOf (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        // getDefaultValue is normalised, so it is turned back into the range param() reports in.
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    juce::String kitName() const
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->kitName;
    }

    void setKitName (const juce::String& name)
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        processor->kitName = name;
    }

    size_t undoDepth() const
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->undoStack.size();
    }

    void loadXml (const juce::XmlElement& xml) { loadState (*processor, blobOf (xml)); }

    // A new processor with nothing loaded, used as the source of a saved tree that a case then
    // edits.
    static std::unique_ptr<BexilProcessor> fresh() { return std::make_unique<BexilProcessor> (HostKind::plugin); }

    /** Puts the processor into a state unlike anything the tests load. */
    void makeBusy()
    {
        setParam ("p0_tune", 7.0f);
        setParam ("comp", 0.9f);
        Pattern busy;
        busy.name = "Busy";
        busy.length = 7;
        busy.steps[3][5].velocity = 99;
        // Every slot is named "Busy", so a slot that a load leaves alone still reads "Busy"
        // afterwards.
        for (int slot = 0; slot < numPatterns; ++slot)
            processor->writeLivePattern (slot, busy);
        processor->setChain ({ { 9, 3, true }, { 8, 2, false } });
        installUserSample (*processor, 7, makeSample (100, 48000.0, "busy", "/busy.wav"));
        // A current index of 12 and a queued index of 4 come from no loaded state: a refused blob
        // must leave the queued 4, and a load resets it to -1.
        processor->currentPatternIndex.exchange (12);
        processor->queuedPatternIndex.exchange (4);
        setKitName ("Busy Kit");
        const juce::ScopedLock lock (processor->sharedStateLock);
        // Two undo entries: a refused blob leaves the depth at 2, and a successful load empties
        // the stack.
        processor->undoStack.push_back ({ 2, busy });
        processor->undoStack.push_back ({ 3, busy });
    }
};

void expectSamePatterns (BexilProcessor& a, BexilProcessor& b)
{
    for (int slot = 0; slot < numPatterns; ++slot)
    {
        // Compares every stored field of all slots between two processors, so a slot that reads
        // back differently from any of them shows.
        const auto pa = a.readLivePattern (slot);
        const auto pb = b.readLivePattern (slot);
        EXPECT_EQ (pa.steps, pb.steps) << slot;
        EXPECT_EQ (pa.length, pb.length) << slot;
        EXPECT_EQ (pa.stepSize, pb.stepSize) << slot;
        EXPECT_EQ (pa.swing, pb.swing) << slot;
        EXPECT_EQ (pa.name, pb.name) << slot;
    }
}

TEST_F (HostStateTest, EverythingComesBackAndSavesToTheSameBytes)
{
    // Fractional values and choices across several pads must come back as the identical float, not
    // merely a near one.
    const std::pair<const char*, float> params[] = {
        { "p0_tune", 3.37f },    { "p3_level", -12.5f },   { "p0_src", 2.0f },     { "p5_smp", 17.0f },
        { "p0_pan", 0.123456f }, { "comp", 0.777777f },    { "tempo", 133.3f },    { "chain", 1.0f },
        { "p2_rev", 1.0f },      { "p11_model", 3.0f },    { "p7_out", 8.0f },     { "human", 0.3333333f },
        { "p9_smp", 55.0f },     { "p6_sweep", 0.01f },    { "vol", -23.99f },
    };
    for (auto [id, value] : params)
        setParam (id, value);

    Pattern a;
    // Markup characters, both quote kinds and a tab must survive being written as an XML
    // attribute.
    a.name = "Kick & <Snare> \"quoted\" 'apos' \t tab";
    a.length = 16;
    a.steps[0][0] = { 100, 0, 100, 0, 0, 0 };
    a.steps[0][40] = { 127, 2, 50, 1, -12, -50 }; // beyond the length
    a.steps[11][63] = { 0, 4, 0, 2, 12, 50 };     // differs from a cleared step without a hit
    Pattern b;
    // A name given as UTF-8 bytes, including a four-byte sequence, so characters outside ASCII and
    // outside the basic plane are checked.
    b.name = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xf0\x9f\xa5\x81");
    b.length = 64;
    b.stepSize = 3;
    b.swing = 63;
    b.steps[5][1] = { 64, 1, 99, 0, -3, 7 };
    Pattern c;
    c.steps[2][2].velocity = 1;
    processor->writeLivePattern (0, a);
    processor->writeLivePattern (5, b);
    processor->writeLivePattern (31, c);

    // The chain repeats slot 0, reaches slot 31 and a repeat count of 32, and uses both flag
    // values.
    const std::vector<ChainSlot> chain = { { 0, 2, false }, { 5, 1, true }, { 31, 32, true }, { 0, 1, false } };
    processor->setChain (chain);

    // Different lengths and seeds, a fractional rate, markup and backslashes in a name and path,
    // and an entry whose name and path are empty.
    const std::array<std::pair<int, SampleRef>, 3> samples = { {
        { 0, makeSample (1000, 44100.0, "Kick one", "/home/u/Samples/kick one.wav", 1) },
        { 4, makeSample (3001, 96000.0, juce::String::fromUTF8 ("H\xc3\xa4t <&> \"x\""), "C:\\S\\h\"a\".aif", 2) },
        { 11, makeSample (8, 22050.5, "", "", 3) },
    } };
    for (const auto& [pad, sample] : samples)
        installUserSample (*processor, pad, sample);

    processor->currentPatternIndex.exchange (5);
    setKitName (juce::String::fromUTF8 ("My Kit <1> & \xc3\xa9"));

    const auto first = saveState (*processor);

    // A processor never touched before, so everything it holds afterwards came from the blob.
    auto fresh = std::make_unique<BexilProcessor> (HostKind::plugin);
    loadState (*fresh, first);

    for (auto* p : processor->getParameters())
    {
        // Every parameter the processor has is compared, not only the ones set above.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        EXPECT_EQ (fresh->parameters.getRawParameterValue (id)->load(), param (id)) << id;
    }
    expectSamePatterns (*processor, *fresh);
    EXPECT_EQ (fresh->getChain(), chain);
    EXPECT_EQ (fresh->currentPatternIndex.load(), 5);
    EXPECT_EQ (fresh->kitName, kitName());

    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto original = processor->getUserSample (pad);
        const auto restored = fresh->getUserSample (pad);
        ASSERT_EQ (original == nullptr, restored == nullptr) << pad;
        if (original == nullptr)
            continue;
        EXPECT_EQ (restored->name, original->name);
        EXPECT_EQ (restored->path, original->path);
        EXPECT_EQ (restored->sampleRate, original->sampleRate);
        ASSERT_EQ (restored->samples.size(), original->samples.size());
        for (size_t i = 0; i < original->samples.size(); ++i)
        {
            // The audio is kept as 16-bit values, so each value may move by at most half a step of
            // 1/32767, with a little slack for float rounding.
            ASSERT_NEAR (restored->samples[i], original->samples[i], 0.5 / 32767.0 + 1.0e-7) << pad << " " << i;
            // The exact result is the value rounded to the grid: 0.5 times 32767 is 16383.5,
            // lround gives 16384, and 16384 / 32767 is about 0.500015.
            ASSERT_EQ (restored->samples[i], (float) std::lround (original->samples[i] * 32767.0) / 32767.0f);
        }
    }

    const auto second = saveState (*fresh);
    // Saving again gives the same bytes: a value already on the 16-bit grid rounds to itself, so
    // nothing drifts on a second save.
    EXPECT_EQ (second, first);

    // The rates are written in JUCE's double form.
    auto xml = xmlOf (first);
    ASSERT_NE (xml, nullptr);
    auto* stored = xml->getChildByName ("USERSAMPLES");
    ASSERT_NE (stored, nullptr);
    ASSERT_EQ (stored->getNumChildElements(), 3);
    // JUCE writes a whole double with ".0", so 44100 is stored as "44100.0", and 22050.5 keeps its
    // fraction.
    EXPECT_EQ (stored->getChildElement (0)->getStringAttribute ("sr"), "44100.0");
    EXPECT_EQ (stored->getChildElement (1)->getStringAttribute ("sr"), "96000.0");
    EXPECT_EQ (stored->getChildElement (2)->getStringAttribute ("sr"), "22050.5");
}

TEST_F (HostStateTest, WritesTheDocumentedTree)
{
    processor->setChain ({ { 3, 4, true } });
    installUserSample (*processor, 2, makeSample (8, 48000.0, "n", "p"));
    auto xml = xmlOf (saveState (*processor));
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "BEXIL");
    // The attributes come in a fixed order, version then pattern then kit, and a new processor's
    // kit is "Bexil Classic".
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "2");
    EXPECT_EQ (xml->getAttributeName (1), "pattern");
    EXPECT_EQ (xml->getAttributeName (2), "kit");
    EXPECT_EQ (xml->getAttributeValue (2), "Bexil Classic");

    const char* order[] = { "PARAMS", "PATTERNS", "CHAIN", "USERSAMPLES" };
    // Exactly four sections, in the order the array gives.
    ASSERT_EQ (xml->getNumChildElements(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), order[i]);

    auto* params = xml->getChildByName ("PARAMS");
    // PARAMS holds one child per parameter the processor reports.
    EXPECT_EQ (params->getNumChildElements(), (int) processor->getParameters().size());
    EXPECT_NE (paramNode (*xml, "p0_src"), nullptr);

    auto* patterns = xml->getChildByName ("PATTERNS");
    ASSERT_EQ (patterns->getNumChildElements(), numPatterns);
    for (int slot = 0; slot < numPatterns; ++slot)
    {
        auto* p = patterns->getChildElement (slot);
        EXPECT_EQ (p->getTagName(), "P");
        // Each P lists i, name and data in that order, and data matches patternToText for that
        // slot.
        EXPECT_EQ (p->getAttributeName (0), "i");
        EXPECT_EQ (p->getAttributeValue (0), juce::String (slot));
        EXPECT_EQ (p->getAttributeName (1), "name");
        EXPECT_EQ (p->getAttributeName (2), "data");
        EXPECT_EQ (p->getAttributeValue (2), patternToText (processor->readLivePattern (slot)));
    }

    auto* s = xml->getChildByName ("CHAIN")->getChildElement (0);
    EXPECT_EQ (s->getStringAttribute ("p"), "3");
    EXPECT_EQ (s->getStringAttribute ("r"), "4");
    // The flag is written as "1" for true.
    EXPECT_EQ (s->getStringAttribute ("f"), "1");

    auto* u = xml->getChildByName ("USERSAMPLES")->getChildElement (0);
    const char* attributes[] = { "pad", "name", "path", "sr", "pcm" };
    // A user sample entry has exactly these five attributes, in this order.
    ASSERT_EQ (u->getNumAttributes(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (u->getAttributeName (i), attributes[i]);
    EXPECT_EQ (u->getStringAttribute ("pad"), "2");
    EXPECT_EQ (u->getStringAttribute ("pcm"), samplesToPcmText (processor->getUserSample (2)->samples));

    // An empty chain and no user samples still write their elements.
    processor->setChain ({});
    // A processor with no chain and no user samples still writes the CHAIN and USERSAMPLES
    // elements, empty.
    auto bare = xmlOf (saveState (*fresh()));
    ASSERT_NE (bare, nullptr);
    EXPECT_NE (bare->getChildByName ("CHAIN"), nullptr);
    EXPECT_NE (bare->getChildByName ("USERSAMPLES"), nullptr);
}

// Hosts keep the saved bytes and compare them to tell whether a project changed: the text is written without an
// element tree, and must come out exactly as JUCE writes the tree it stands for, whatever the state holds.
TEST_F (HostStateTest, SavesTheBytesJuceWritesForTheSameTree)
{
    const auto expectJuceBytes = [this] (const char* what)
    {
        // A megabyte of zeros, longer than any state written here: a save must replace the block's
        // contents, not append to them or leave bytes behind.
        juce::MemoryBlock saved (1 << 20, true); // longer than any state here: all of it is replaced
        processor->getStateInformation (saved);
        // stateThroughJuce gives the bytes JUCE writes for the same tree, which a save must match
        // byte for byte.
        EXPECT_EQ (saved, test::stateThroughJuce (*processor)) << what;
    };
    expectJuceBytes ("fresh");
    makeBusy();
    expectJuceBytes ("busy");

    // Names, samples and patterns of every kind, changed one at a time between saves, so that text kept from an
    // earlier save shows if it outlives what it was made from.
    juce::Random random (3);
    const auto randomText = [&random]
    {
        juce::String text;
        // Up to eleven characters, since nextInt(12) runs from 0 to 11.
        for (int n = random.nextInt (12); --n >= 0;)
        {
            static const char markup[] = "&<>\"'\n\r\t";
            // The three ranges, upper ends excluded, give ASCII without zero, the basic plane
            // below the surrogates, and the planes above it; kind 3 takes one of the eight markup
            // and whitespace characters.
            const juce::Range<int> ranges[] = { { 1, 128 }, { 0x80, 0xd800 }, { 0x10000, 0x110000 } };
            const int kind = random.nextInt (4);
            text += juce::String::charToString (kind < 3 ? (juce::juce_wchar) random.nextInt (ranges[kind])
                                                         : (juce::juce_wchar) markup[random.nextInt (8)]);
        }
        return text;
    };
    // Six kinds of change, each taken ten times, with a comparison after every single change.
    for (int round = 0; round < 60; ++round)
    {
        const int slot = random.nextInt (numPatterns);
        switch (round % 6)
        {
            case 0:
            {
                auto pattern = processor->readLivePattern (slot);
                pattern.name = randomText();
                pattern.length = random.nextInt ({ 1, maxSteps + 1 });
                pattern.stepSize = random.nextInt (maxStepSize + 1);
                pattern.swing = random.nextInt ({ minSwing, maxSwing + 1 });
                for (int n = random.nextInt (40); --n >= 0;)
                    pattern.steps[(size_t) random.nextInt (patternRows)][(size_t) random.nextInt (maxSteps)] = {
                        (uint8_t) random.nextInt (128), (uint8_t) random.nextInt (5),  (uint8_t) random.nextInt (101),
                        (uint8_t) random.nextInt (3),   (int8_t) random.nextInt ({ -12, 13 }),
                        (int8_t) random.nextInt ({ -50, 51 }) };
                processor->writeLivePattern (slot, pattern);
                break;
            }
            case 1:
                // These edits go straight to a slot's pattern object rather than through
                // writeLivePattern, and the saved text must follow them too.
                processor->patterns[(size_t) slot].setStep (random.nextInt (patternRows), random.nextInt (maxSteps),
                                                           { 0, 0, (uint8_t) random.nextInt (100), 0, 0, -1 });
                break;
            case 2:
                processor->patterns[(size_t) slot].writeRecordedHit (random.nextInt (patternRows),
                                                                    random.nextInt (maxSteps), 127);
                processor->patterns[(size_t) slot].exchangeVelocity (0, 0, (uint8_t) random.nextInt (128));
                break;
            case 3:
                setKitName (randomText());
                processor->setChain ({ { slot, random.nextInt ({ 1, 33 }), random.nextBool() } });
                break;
            case 4:
                installUserSample (*processor, random.nextInt (numPads),
                                   makeSample (random.nextInt ({ 8, 300 }), 1000.0 + random.nextInt (767000) / 3.0,
                                               randomText(), randomText(), round));
                break;
            default:
                setParam ("p" + juce::String (random.nextInt (numPads)) + "_tune", random.nextFloat() * 48.0f - 24.0f);
                // Changes the current pattern index alone, which is saved as the root's pattern
                // attribute.
                processor->currentPatternIndex.exchange (slot);
                break;
        }
        expectJuceBytes ("random round");
    }

    // A restored parameter tree keeps what it brought beyond the parameters (its values as text until they change),
    // and a property JUCE writes as base-64 is left to JUCE.
    auto xml = xmlOf (saveState (*processor));
    auto* params = xml->getChildByName ("PARAMS");
    // An extra attribute and an unknown child with its own child, which the restored parameter
    // tree has to keep.
    params->setAttribute ("extra", "x & y");
    auto* other = params->createNewChildElement ("OTHER");
    other->setAttribute ("note", "\xe2\x82\xac \"quoted\"");
    other->createNewChildElement ("INNER");
    // "0.25000" is text JUCE would not write for 0.25; the loaded tree keeps it as it came.
    setParamXml (*xml, "comp", "0.25000");
    loadXml (*xml);
    expectJuceBytes ("restored tree");
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    // Gives the comp PARAM two value attributes, 0.5 first; the check below expects the first to
    // be the one read.
    text = text.replace ("<PARAM id=\"comp\" value=", "<PARAM id=\"comp\" value=\"0.5\" value=");
    juce::MemoryOutputStream twice;
    // The same framing the processor writes: magic word, length of the UTF-8 text, the text and a
    // closing zero byte.
    twice.writeInt ((int) stateMagic);
    twice.writeInt ((int) text.getNumBytesAsUTF8());
    twice << text;
    twice.writeByte (0);
    loadState (*processor, twice.getMemoryBlock());
    EXPECT_EQ (param ("comp"), 0.5f);
    expectJuceBytes ("an attribute twice");
    // A binary property, which JUCE writes as base-64, placed on the unknown child the parameter
    // tree kept.
    processor->parameters.state.getChildWithName ("OTHER").setProperty ("blob", juce::MemoryBlock ("ab", 2), nullptr);
    expectJuceBytes ("binary property");
}

TEST_F (HostStateTest, BlobsThatAreNotAStateChangeNothing)
{
    makeBusy();
    const auto before = saveState (*processor);
    const auto good = before;

    auto withLength = [&] (juce::uint32 length)
    {
        auto b = good;
        // The length is the second 32-bit word of the header, stored little-endian, so
        // swapIfBigEndian keeps the test right on either byte order.
        static_cast<juce::uint32*> (b.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return b;
    };
    auto withMagic = [&] (juce::uint32 magic)
    {
        auto b = good;
        // The magic is the first 32-bit word of the header.
        static_cast<juce::uint32*> (b.getData())[0] = juce::ByteOrder::swapIfBigEndian (magic);
        return b;
    };
    auto textBlob = [] (const char* text)
    {
        // Frames arbitrary text the way a saved state is framed, so the XML reader itself meets
        // the text.
        juce::MemoryOutputStream out;
        out.writeInt ((int) stateMagic);
        out.writeInt ((int) std::strlen (text));
        out.write (text, std::strlen (text));
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    // One hundred thousand nested elements, far deeper than any real state.
    std::string deep = "<BEXIL>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // A tree with PARAMS at its root, written with the right framing, so only the root tag is
    // wrong.
    juce::XmlElement paramsOnly ("PARAMS"); // what a bare parameter state looks like
    paramsOnly.createNewChildElement ("PARAM")->setAttribute ("id", "p0_tune");

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        int size = -1;
    };
    // Each blob is refused for a different reason: only the header, no bytes at all, another
    // magic, a zero or negative length, unclosed XML, another root, extreme nesting, and an entity
    // that refers to itself.
    const Case cases[] = {
        { "8 bytes", good, 8 },
        { "empty", good, 0 },
        { "wrong magic", withMagic (0x21324357) },
        { "zero length", withLength (0) },
        { "length with its top bit set", withLength (0x80000000u) },
        { "bad XML", textBlob ("<BEXIL version=\"2\"><PARAMS>") },
        { "another root", blobOf (paramsOnly) },
        { "nesting deeper than any state", textBlob (deep.c_str()) },
        { "a document type with entities", textBlob ("<!DOCTYPE BEXIL [<!ENTITY e \"&e;\">]><BEXIL kit=\"&e;\"/>") },
    };
    for (const auto& c : cases)
    {
        // What the host calls; its outcome tells callers (the fuzzing harness) that nothing changed.
        EXPECT_FALSE (processor->restoreState (c.blob.getData(), c.size < 0 ? (int) c.blob.getSize() : c.size))
            << c.what;
        // A refused blob changes neither the saved state nor the queued pattern nor the undo
        // stack.
        EXPECT_EQ (saveState (*processor), before) << c.what;
        EXPECT_EQ (processor->queuedPatternIndex.load(), 4) << c.what;
        EXPECT_EQ (undoDepth(), 2u) << c.what;
    }

    // A length larger than the data reads what is there.
    auto fresh = std::make_unique<BexilProcessor> (HostKind::plugin);
    // A length far beyond the data is read as everything that follows the header, and the loaded
    // state saves to the same bytes as the original.
    const auto tooLong = withLength (0x7fffffffu);
    EXPECT_TRUE (fresh->restoreState (tooLong.getData(), (int) tooLong.getSize()));
    EXPECT_EQ (saveState (*fresh), before);
}

TEST_F (HostStateTest, Version1ParametersAreConverted)
{
    struct Case
    {
        const char* what;
        const char* version; // null: no attribute
        const char* smp;
        const char* src;
        const char* tune;
        const char* stune; // null: no PARAM for it
        float expectedSmp;
        float expectedStune;
    };
    // Conversion applies only without a version or with one that reads as 1 or 0: Sample 52 to 54
    // become 55, and a pad with Sample source 2 gets Sample Tune minus Tune, such as 3 - 5 = -2 or
    // -0.5 - 1.25 = -1.75.
    const Case cases[] = {
        { "Sample 52 is the user sample", nullptr, "52", "0", "5", "3", 55.0f, 3.0f },
        { "Sample 54 too", nullptr, "54", "0", "5", "3", 55.0f, 3.0f },
        { "Sample 51 stays", nullptr, "51", "0", "5", "3", 51.0f, 3.0f },
        { "Layer measures Sample Tune from Tune", nullptr, "10", "2", "5", "3", 10.0f, -2.0f },
        { "fractions subtract as doubles", nullptr, "10", "2", "1.25", "-0.5", 10.0f, -1.75f },
        { "Sample source is not converted", nullptr, "10", "1", "5", "3", 10.0f, 3.0f },
        { "without Sample Tune nothing converts", nullptr, "10", "2", "5", nullptr, 10.0f, 0.0f },
        { "version 1 said outright", "1", "53", "2", "5", "3", 55.0f, -2.0f },
        { "a version that reads as 0", "abc", "53", "2", "5", "3", 55.0f, -2.0f },
        { "version 2 is never converted", "2", "52", "2", "5", "3", 52.0f, 3.0f },
        { "nor a later one", "3", "52", "2", "5", "3", 52.0f, 3.0f },
    };
    for (const auto& c : cases)
    {
        auto xml = xmlOf (saveState (*fresh()));
        ASSERT_NE (xml, nullptr);
        if (c.version == nullptr)
            xml->removeAttribute ("version");
        else
            xml->setAttribute ("version", c.version);
        // Two pads get the same values, so conversion is checked for each pad and not only the
        // first.
        for (int pad : { 0, 3 })
        {
            setParamXml (*xml, padParamId (pad, "smp"), c.smp);
            setParamXml (*xml, padParamId (pad, "src"), c.src);
            setParamXml (*xml, padParamId (pad, "tune"), c.tune);
            if (c.stune != nullptr)
                setParamXml (*xml, padParamId (pad, "stune"), c.stune);
            else
                xml->getChildByName ("PARAMS")->removeChildElement (paramNode (*xml, padParamId (pad, "stune")), true);
        }

        // p0_stune is left at 9 before the load, so a missing PARAM can pass only by being reset,
        // not by keeping what was there.
        setParam ("p0_stune", 9.0f);
        loadXml (*xml);
        for (int pad : { 0, 3 })
        {
            EXPECT_EQ (param (padParamId (pad, "smp")), c.expectedSmp) << c.what;
            EXPECT_NEAR (param (padParamId (pad, "stune")), c.expectedStune, 1.0e-5) << c.what;
            // Tune itself is never changed by the conversion.
            EXPECT_NEAR (param (padParamId (pad, "tune")), std::atof (c.tune), 1.0e-5) << c.what;
        }
    }
}

TEST_F (HostStateTest, FindParamNodeTakesTheFirstExactMatch)
{
    juce::ValueTree tree ("PARAMS");
    auto add = [&] (const char* type, const juce::var& id, int value)
    {
        juce::ValueTree child (type);
        if (! id.isVoid())
            child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    };
    add ("PARAM", "P0_TUNE", 1);
    add ("PARAM", {}, 2);
    add ("OTHER", "p0_tune", 3);
    add ("PARAM", "p0_tune", 4);
    add ("PARAM", 12, 5);

    // The first child with an exactly matching id wins whatever its type: the OTHER child gives 3
    // before the PARAM that gives 4.
    EXPECT_EQ ((int) findParamNode (tree, "p0_tune")["value"], 3);
    // Ids compare case-sensitively, and a numeric id is matched through its text, so 12 matches
    // "12".
    EXPECT_EQ ((int) findParamNode (tree, "P0_TUNE")["value"], 1);
    EXPECT_EQ ((int) findParamNode (tree, "12")["value"], 5);
    EXPECT_FALSE (findParamNode (tree, "p0_tun").isValid());
    EXPECT_FALSE (findParamNode (tree, "").isValid());
    // A prefix of an id, an empty id and an invalid tree all find nothing.
    EXPECT_FALSE (findParamNode (juce::ValueTree(), "p0_tune").isValid());
}

TEST_F (HostStateTest, EveryParameterEndsFiniteAndAtItsStoredValueOrItsDefault)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        const char* id;
        float expected; // NAN: the parameter's default
    };
    const auto byDefault = std::numeric_limits<float>::quiet_NaN();
    auto setValue = [] (const char* id, const char* v)
    { return [=] (juce::XmlElement& x) { setParamXml (x, id, v); }; };
    auto removeParam = [] (const char* id)
    {
        return [=] (juce::XmlElement& x)
        { x.getChildByName ("PARAMS")->removeChildElement (paramNode (x, id), true); };
    };
    // Values that are not finite or do not fit a float give the default, e.g. 1e300 for tempo,
    // while 1e30 fits and clamps to 200; a vanishing value gives 0; duplicates keep the first;
    // broken base-64 attributes and stray text are ignored.
    const Case cases[] = {
        { "not a number", setValue ("p0_tune", "nan"), "p0_tune", byDefault },
        { "infinite", setValue ("p0_decay", "inf"), "p0_decay", byDefault },
        { "minus infinite", setValue ("vol", "-inf"), "vol", byDefault },
        { "beyond float range", setValue ("tempo", "1e300"), "tempo", byDefault },
        { "an exponent of many digits", setValue ("p0_tune", "1e3000000110"), "p0_tune", byDefault },
        { "a vanishing exponent of many digits", setValue ("human", "5e-3000000110"), "human", 0.0f },
        { "large but a float clamps", setValue ("tempo", "1e30"), "tempo", 200.0f },
        { "below the range clamps", setValue ("p0_level", "-1000"), "p0_level", -40.0f },
        { "a choice beyond its list clamps", setValue ("p1_smp", "4000"), "p1_smp", 55.0f },
        { "no PARAM at all", removeParam ("p0_tune"), "p0_tune", byDefault },
        { "a PARAM without a value", [] (juce::XmlElement& x) { paramNode (x, "comp")->removeAttribute ("value"); },
          "comp", byDefault },
        { "the first of two PARAMs wins",
          [] (juce::XmlElement& x)
          {
              setParamXml (x, "p0_tune", "-3");
              auto* dup = x.getChildByName ("PARAMS")->createNewChildElement ("PARAM");
              dup->setAttribute ("id", "p0_tune");
              dup->setAttribute ("value", "11");
          },
          "p0_tune", -3.0f },
        { "a binary attribute with a count of -1 is dropped, not decoded",
          [] (juce::XmlElement& x)
          {
              paramNode (x, "p0_tune")->setAttribute ("base64:value", "-1.");
              x.getChildByName ("PARAMS")->setAttribute ("base64:junk", "2000000000.");
              setParamXml (x, "p0_tune", "4");
          },
          "p0_tune", 4.0f },
        { "text inside the parameters is ignored",
          [] (juce::XmlElement& x)
          {
              x.getChildByName ("PARAMS")->addTextElement ("hello");
              setParamXml (x, "p0_tune", "2");
          },
          "p0_tune", 2.0f },
    };
    for (const auto& c : cases)
    {
        auto xml = xmlOf (saveState (*fresh()));
        ASSERT_NE (xml, nullptr);
        c.edit (*xml);

        // Setting every parameter to 0.37 first means a case cannot pass by keeping a value from
        // an earlier one.
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (0.37f); // every parameter away from what it is to become
        loadXml (*xml);

        // A NaN expected value stands for the parameter's default.
        const float expected = std::isnan (c.expected) ? defaultOf (c.id) : c.expected;
        EXPECT_NEAR (param (c.id), expected, 1.0e-4) << c.what;
        // Every parameter, not only the edited one, ends with a finite value.
        for (auto* p : processor->getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue())) << c.what << " " << p->getName (100);

        // The restored tree holds one child per parameter with a usable value.
        auto saved = xmlOf (saveState (*processor));
        int count = 0;
        for (auto* node : saved->getChildByName ("PARAMS")->getChildIterator())
            count += node->getStringAttribute ("id") == c.id ? 1 : 0;
        // Exactly one PARAM for the id after the restore, even in the duplicate case, and it holds
        // the value in use.
        EXPECT_EQ (count, 1) << c.what;
        EXPECT_NEAR (paramNode (*saved, c.id)->getDoubleAttribute ("value"), expected, 1.0e-4) << c.what;
    }
}

TEST_F (HostStateTest, MissingSectionsFallBackAndOutOfRangeValuesClamp)
{
    // What every case starts from: a saved state unlike the busy one.
    auto base = []
    {
        auto p = fresh();
        Pattern named;
        named.name = "Base";
        named.steps[1][1].velocity = 77;
        p->writeLivePattern (2, named);
        p->setChain ({ { 1, 2, false }, { 2, 1, true } });
        installUserSample (*p, 2, makeSample (50, 44100.0, "base", "/base.wav"));
        p->currentPatternIndex.exchange (3);
        p->kitName = "Base Kit";
        // The base is built in a separate processor, so makeBusy's values in the fixture's
        // processor differ from it everywhere.
        return xmlOf (saveState (*p));
    };

    auto addS = [] (juce::XmlElement& parent, std::initializer_list<std::pair<const char*, juce::String>> attributes)
    {
        auto* s = parent.createNewChildElement ("S");
        for (const auto& [name, value] : attributes)
            s->setAttribute (name, value);
    };
    auto pcmOf = [] (int n) { return samplesToPcmText (std::vector<float> ((size_t) n, 0.5f)); };

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        std::function<void()> check;
    };
    // Each case edits the base tree, loads it over the busy state, and then checks what came from
    // the tree and what stayed.
    const Case cases[] = {
        { "no PARAMS keeps the parameters but replaces the rest",
          [] (juce::XmlElement& x) { x.removeChildElement (x.getChildByName ("PARAMS"), true); },
          [&]
          {
              // Without PARAMS the busy parameter values stay, while the other sections still come
              // from the base, and pad 7's busy sample is gone.
              EXPECT_EQ (param ("p0_tune"), 7.0f);
              EXPECT_NEAR (param ("comp"), 0.9f, 1.0e-6);
              EXPECT_EQ (processor->readLivePattern (2).name, "Base");
              EXPECT_EQ (processor->getChain().size(), 2u);
              EXPECT_EQ (kitName(), "Base Kit");
              EXPECT_EQ (processor->currentPatternIndex.load(), 3);
              EXPECT_NE (processor->getUserSample (2), nullptr);
              EXPECT_EQ (processor->getUserSample (7), nullptr);
          } },
        { "no CHAIN empties the chain",
          [] (juce::XmlElement& x) { x.removeChildElement (x.getChildByName ("CHAIN"), true); },
          [&] { EXPECT_TRUE (processor->getChain().empty()); } },
        { "40 chain entries keep the first 32",
          [&] (juce::XmlElement& x)
          {
              auto* chain = x.getChildByName ("CHAIN");
              chain->deleteAllChildElements();
              // Forty entries whose slots wrap at 32; only the first 32 are kept, in order.
              for (int i = 0; i < 40; ++i)
                  addS (*chain, { { "p", juce::String (i % 32) },
                                  { "r", juce::String (i % 5 + 1) },
                                  { "f", i % 2 ? "1" : "0" } });
          },
          [&]
          {
              const auto chain = processor->getChain();
              ASSERT_EQ (chain.size(), 32u);
              for (int i = 0; i < 32; ++i)
                  EXPECT_EQ (chain[(size_t) i], (ChainSlot { i, i % 5 + 1, i % 2 == 1 })) << i;
          } },
        { "chain values out of range clamp",
          [&] (juce::XmlElement& x)
          {
              auto* chain = x.getChildByName ("CHAIN");
              chain->deleteAllChildElements();
              // Slots clamp to 0 to 31 and repeats to 1 to 32, with missing values taken as slot
              // 0, one repeat and no flag; "yes", " true" and "T" read as set, "no" and "0" as
              // not, and children other than S are skipped.
              addS (*chain, { { "p", "-4" }, { "r", "0" }, { "f", "yes" } });
              addS (*chain, { { "p", "40" }, { "r", "99" }, { "f", " true" } });
              addS (*chain, { { "r", "-3" }, { "f", "no" } });
              addS (*chain, { { "p", "7" } });
              addS (*chain, { { "p", "-2147483648" }, { "r", "99999999999" }, { "f", "T" } });
              addS (*chain, { { "p", "5x" }, { "r", " 3 " }, { "f", "0" } });
              chain->createNewChildElement ("X")->setAttribute ("p", "9"); // not an "S"
          },
          [&]
          {
              const std::vector<ChainSlot> expected = {
                  { 0, 1, true }, { 31, 32, true }, { 0, 1, false }, { 7, 1, false }, { 0, 32, true }, { 5, 3, false },
              };
              EXPECT_EQ (processor->getChain(), expected);
          } },
        { "P without a usable index is ignored",
          [] (juce::XmlElement& x)
          {
              auto* patterns = x.getChildByName ("PATTERNS");
              patterns->deleteAllChildElements();
              // An index past 31, below zero, too large for an int, or missing makes the P
              // ignored, so every slot keeps "Busy".
              for (const char* i : { "32", "-1", "99999999999", "-2147483648" })
              {
                  auto* p = patterns->createNewChildElement ("P");
                  p->setAttribute ("i", i);
                  p->setAttribute ("name", "Wrong");
              }
              patterns->createNewChildElement ("P")->setAttribute ("name", "No index");
          },
          [&]
          {
              for (int slot = 0; slot < numPatterns; ++slot)
                  EXPECT_EQ (processor->readLivePattern (slot).name, "Busy") << slot;
          } },
        { "P without data restores a cleared pattern with its name; a later P wins",
          [] (juce::XmlElement& x)
          {
              auto* patterns = x.getChildByName ("PATTERNS");
              patterns->deleteAllChildElements();
              auto* p = patterns->createNewChildElement ("P");
              p->setAttribute ("i", "4");
              p->setAttribute ("name", "Empty");
              auto* first = patterns->createNewChildElement ("P");
              first->setAttribute ("i", "6");
              first->setAttribute ("name", "First");
              auto* second = patterns->createNewChildElement ("P");
              // " 6" reads as slot 6; this later P replaces the whole slot, so its empty name wins
              // over "First".
              second->setAttribute ("i", " 6");
              second->setAttribute ("data", "L12 S1 W60|3:2=100,0,100,0,0,0;");
          },
          [&]
          {
              const auto empty = processor->readLivePattern (4);
              EXPECT_EQ (empty.name, "Empty");
              EXPECT_EQ (empty.steps, Pattern {}.steps);
              EXPECT_EQ (empty.length, 16);
              EXPECT_EQ (empty.stepSize, 0);
              EXPECT_EQ (empty.swing, 50);
              const auto six = processor->readLivePattern (6);
              EXPECT_EQ (six.name, "");
              EXPECT_EQ (six.length, 12);
              EXPECT_EQ (six.steps[3][2].velocity, 100);
              // Slot 5 had no P and keeps the busy pattern, so only the slots named in PATTERNS
              // are replaced.
              EXPECT_EQ (processor->readLivePattern (5).name, "Busy");
          } },
        { "no USERSAMPLES leaves no pad with a user sample",
          [] (juce::XmlElement& x) { x.removeChildElement (x.getChildByName ("USERSAMPLES"), true); },
          [&]
          {
              for (int pad = 0; pad < numPads; ++pad)
                  EXPECT_EQ (processor->getUserSample (pad), nullptr) << pad;
          } },
        { "samples that are short, undecodable, at unplayable rates or on no pad are dropped",
          [&] (juce::XmlElement& x)
          {
              auto* samples = x.getChildByName ("USERSAMPLES");
              samples->deleteAllChildElements();
              // Seven values are too short and eight, pad 1's entry, are enough; without sr the
              // rate is 44100, and without name or path both are empty.
              addS (*samples, { { "pad", "0" }, { "pcm", pcmOf (7) } });
              addS (*samples, { { "pad", "1" }, { "pcm", pcmOf (8) } }); // the shortest kept, at 44100
              // Entries whose pcm text cannot be decoded, or which have none, are dropped.
              addS (*samples, { { "pad", "2" }, { "pcm", "-1." } });
              addS (*samples, { { "pad", "3" }, { "pcm", "2000000000." } });
              addS (*samples, { { "pad", "4" }, { "pcm", "AAAAAAAAAAAAAAAAAAAAAA" } });
              addS (*samples, { { "pad", "5" }, { "pcm", "64.AAAA" } });
              addS (*samples, { { "pad", "6" } });
              // A rate of zero, not a number, 1e9, one that does not fit a double, infinite or
              // negative is dropped along with its sample.
              addS (*samples, { { "pad", "7" }, { "pcm", pcmOf (9) }, { "sr", "0" } });
              addS (*samples, { { "pad", "8" }, { "pcm", pcmOf (9) }, { "sr", "nan" } });
              addS (*samples, { { "pad", "9" }, { "pcm", pcmOf (9) }, { "sr", "1e9" } });
              addS (*samples, { { "pad", "9" }, { "pcm", pcmOf (9) }, { "sr", "1e3000000110" } });
              addS (*samples, { { "pad", "10" }, { "pcm", pcmOf (9) }, { "sr", "inf" } });
              addS (*samples, { { "pad", "11" }, { "pcm", pcmOf (9) }, { "sr", "-48000" } });
              addS (*samples, { { "pad", "12" }, { "pcm", pcmOf (9) } });
              // Pad 12 and pad -1 are outside the pads, and an entry without a pad belongs to
              // none.
              addS (*samples, { { "pad", "-1" }, { "pcm", pcmOf (9) } });
              addS (*samples, { { "pcm", pcmOf (9) } });
          },
          [&]
          {
              for (int pad = 0; pad < numPads; ++pad)
              {
                  const auto sample = processor->getUserSample (pad);
                  if (pad != 1)
                  {
                      EXPECT_EQ (sample, nullptr) << pad;
                      continue;
                  }
                  ASSERT_NE (sample, nullptr);
                  EXPECT_EQ (sample->samples.size(), 8u);
                  EXPECT_EQ (sample->sampleRate, 44100.0);
                  EXPECT_EQ (sample->name, "");
                  EXPECT_EQ (sample->path, "");
              }
          } },
        { "a later sample for a pad wins, unless it is dropped",
          [&] (juce::XmlElement& x)
          {
              auto* samples = x.getChildByName ("USERSAMPLES");
              samples->deleteAllChildElements();
              addS (*samples, { { "pad", "3" }, { "name", "first" }, { "pcm", pcmOf (10) } });
              addS (*samples, { { "pad", "3" }, { "name", "second" }, { "pcm", pcmOf (11) }, { "sr", "1000" } });
              // The third entry for pad 3 is too short and dropped, so the second, with its rate
              // of 1000, stays rather than the first.
              addS (*samples, { { "pad", "3" }, { "name", "dropped" }, { "pcm", pcmOf (3) } });
          },
          [&]
          {
              const auto sample = processor->getUserSample (3);
              ASSERT_NE (sample, nullptr);
              EXPECT_EQ (sample->name, "second");
              EXPECT_EQ (sample->samples.size(), 11u);
              EXPECT_EQ (sample->sampleRate, 1000.0);
          } },
        { "current pattern clamps, kit name falls back",
          [] (juce::XmlElement& x)
          {
              // A pattern index too large for an int clamps to the last slot, 31; a missing kit
              // gives "Bexil Classic".
              x.setAttribute ("pattern", "99999999999");
              x.removeAttribute ("kit");
          },
          [&]
          {
              EXPECT_EQ (processor->currentPatternIndex.load(), 31);
              EXPECT_EQ (kitName(), "Bexil Classic");
          } },
        { "a negative current pattern is slot A1",
          [] (juce::XmlElement& x) { x.setAttribute ("pattern", "-2147483648"); },
          [&] { EXPECT_EQ (processor->currentPatternIndex.load(), 0); } },
        { "no current pattern is slot A1", [] (juce::XmlElement& x) { x.removeAttribute ("pattern"); },
          [&] { EXPECT_EQ (processor->currentPatternIndex.load(), 0); } },
        { "a bare root still clears what the sections would have replaced",
          [] (juce::XmlElement& x) { x = juce::XmlElement ("BEXIL"); },
          [&]
          {
              // A bare root keeps parameters and untouched slots, yet empties the chain and the
              // user samples and resets the kit and current pattern.
              EXPECT_EQ (param ("p0_tune"), 7.0f);
              EXPECT_TRUE (processor->getChain().empty());
              EXPECT_EQ (processor->getUserSample (7), nullptr);
              EXPECT_EQ (processor->readLivePattern (0).name, "Busy");
              EXPECT_EQ (kitName(), "Bexil Classic");
              EXPECT_EQ (processor->currentPatternIndex.load(), 0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto xml = base();
        ASSERT_NE (xml, nullptr);
        c.edit (*xml);
        // makeBusy runs after the base tree is built and before each load, so every case starts
        // from the same busy state.
        makeBusy();
        loadXml (*xml);
        c.check();
        // Every successful load clears the queued pattern to -1 and empties the undo stack.
        EXPECT_EQ (processor->queuedPatternIndex.load(), -1);
        EXPECT_EQ (undoDepth(), 0u);
    }
}

TEST_F (HostStateTest, SavedAudioFollowsTheSampleOnThePad)
{
    const auto first = makeSample (200, 48000.0, "one", "/one.wav", 1);
    installUserSample (*processor, 5, first);
    const auto a = saveState (*processor);
    // Saving twice with nothing changed gives the same bytes.
    EXPECT_EQ (saveState (*processor), a);

    // A new sample on the pad, even one equal to the old in every field but its audio, is saved afresh.
    auto second = std::make_shared<SampleData> (*first);
    second->samples[100] = -second->samples[100];
    installUserSample (*processor, 5, second);
    auto xml = xmlOf (saveState (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("USERSAMPLES")->getChildElement (0)->getStringAttribute ("pcm"),
               samplesToPcmText (second->samples));

    // A pad that loses its sample writes no entry and keeps no text for it.
    {
        // Declared before the guard, so the sample taken from the pad is released after the guard
        // has let go of userSampleLock.
        SampleRef gone;
        const UserSampleLockGuard lock (processor->userSampleLock);
        gone.swap (processor->userSamples[5]);
    }
    xml = xmlOf (saveState (*processor));
    EXPECT_EQ (xml->getChildByName ("USERSAMPLES")->getNumChildElements(), 0);
    // The text stored for pad 5 is dropped once the pad holds no sample.
    EXPECT_TRUE (processor->storedSampleText[5].pcm.isEmpty());
}

TEST_F (HostStateTest, RestoringThenRenderingStaysFinite)
{
    auto xml = xmlOf (saveState (*processor));
    // Pad 0 plays the user sample, with a tune that is not a number and an infinite volume.
    setParamXml (*xml, "p0_src", "2");
    setParamXml (*xml, "p0_smp", "55");
    setParamXml (*xml, "p0_tune", "nan");
    setParamXml (*xml, "vol", "inf");
    auto* samples = xml->getChildByName ("USERSAMPLES");
    auto* s = samples->createNewChildElement ("S");
    s->setAttribute ("pad", 0);
    s->setAttribute ("sr", "0");
    // Full-scale audio at a rate of zero, which the restore drops, leaving pad 0 without a user
    // sample.
    s->setAttribute ("pcm", samplesToPcmText (std::vector<float> (100, 1.0f)));
    loadXml (*xml);

    juce::MidiBuffer midi;
    // A note on channel 10 triggers pad 0 in the same block, so the rendered output shows whether
    // the restored values stay finite.
    midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> block (processor->getTotalNumOutputChannels(), 512);
    processor->processBlock (block, midi);
    EXPECT_TRUE (allFinite (block));
    EXPECT_EQ (processor->getUserSample (0), nullptr);
}

// Runs under ThreadSanitizer: the host's state thread, the editor and the audio thread all at once.
TEST_F (HostStateTest, StressStateCallsBesideEditorAndAudio)
{
    installUserSample (*processor, 1, makeSample (500, 44100.0, "s", "/s.wav"));
    const auto stateA = saveState (*processor);
    processor->setChain ({ { 1, 2, true } });
    setKitName ("Other");
    // Two states that differ in the chain and kit name, so every load between them changes
    // something.
    const auto stateB = saveState (*processor);

    std::atomic<bool> done { false };
    // The audio thread renders blocks without pause until the main thread sets done.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (processor->getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        while (! done.load())
            processor->processBlock (block, midi);
    });
    std::thread editor ([&]
    {
        Pattern edited;
        while (! done.load())
        {
            // The editor thread pushes an undo entry, writes slot 3 and sets the kit name under
            // the lock, over and over, while states load.
            processor->pushPatternUndo (3);
            // The velocity is a uint8 and wraps at 256, so names keep changing for as long as the
            // loop runs.
            edited.name = "Edited " + juce::String (edited.steps[0][0].velocity++);
            processor->writeLivePattern (3, edited);
            const juce::ScopedLock lock (processor->sharedStateLock);
            processor->kitName = edited.name;
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        // Forty loads alternating between the two states, each followed by a save that must still
        // be readable.
        loadState (*processor, i % 2 == 0 ? stateA : stateB);
        const auto saved = saveState (*processor);
        ASSERT_NE (xmlOf (saved), nullptr);
    }
    // Stops both loops; joining waits for them before the processor is destroyed.
    done = true;
    audio.join();
    editor.join();
}

} // namespace
} // namespace bexil

namespace bexil
{
namespace
{

/** fuzz/corpus/state in the source tree, found from where the test binary lives. */
juce::File stateCorpusFolder()
{
    // Climbs at most six folders from the test binary's folder and stops early when a folder does
    // not exist.
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int up = 0; up < 6 && dir.exists(); ++up, dir = dir.getParentDirectory())
        if (dir.getChildFile ("fuzz").isDirectory())
            return dir.getChildFile ("fuzz/corpus/state");
    return {};
}

/** The fuzzer's seeds: real saved states, and a few that exercise the reader's fallbacks. */
std::vector<std::pair<juce::String, juce::MemoryBlock>> makeSeedStates()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds;
    auto p = std::make_unique<BexilProcessor> (HostKind::plugin);
    // A new processor's state is the first seed.
    seeds.emplace_back ("default.state", saveState (*p));

    setParameterValue (p->parameters, "p0_src", 2.0f);
    setParameterValue (p->parameters, "p0_smp", 55.0f);
    setParameterValue (p->parameters, "p4_src", 1.0f);
    setParameterValue (p->parameters, "p4_smp", 55.0f);
    setParameterValue (p->parameters, "chain", 1.0f);
    Pattern pattern;
    pattern.name = "Seed & <Beat> \xc3\xa9";
    pattern.length = 12;
    pattern.stepSize = 1;
    pattern.swing = 62;
    // Every third step from 0 to 63, on row s modulo 12: at s = 63 the velocity is 123, the pitch
    // 63 % 25 - 12 = 1 and the last value 31, all inside their ranges.
    for (int s = 0; s < 64; s += 3)
        pattern.steps[(size_t) (s % 12)][(size_t) s] = { (uint8_t) (60 + s), (uint8_t) (s % 5), 90, (uint8_t) (s % 3),
                                                          (int8_t) (s % 25 - 12), (int8_t) (s - 32) };
    p->writeLivePattern (9, pattern);
    p->setChain ({ { 9, 2, true }, { 0, 1, false }, { 31, 32, true } });
    installUserSample (*p, 0, makeSample (64, 44100.0, "kick", "/samples/kick.wav", 1));
    installUserSample (*p, 4, makeSample (40, 96000.0, "hat", "/samples/hat.wav", 2));
    p->currentPatternIndex.exchange (9);
    p->kitName = "Seed Kit";
    const auto rich = saveState (*p);
    seeds.emplace_back ("rich.state", rich);

    // With the length field at its largest, bytes the fuzzer inserts are still read rather than cut off the end.
    auto open = rich;
    // The length field at 0x7fffffff, which the reader takes as everything after the header.
    static_cast<juce::uint32*> (open.getData())[1] = juce::ByteOrder::swapIfBigEndian (0x7fffffffu);
    seeds.emplace_back ("rich-open-length.state", open);

    auto v1 = xmlOf (rich);
    // Without a version the state is read as version 1, so pad 3's Sample 53 and pad 0's tune
    // values go through the conversion.
    v1->removeAttribute ("version");
    setParamXml (*v1, "p3_smp", "53");
    setParamXml (*v1, "p0_tune", "4");
    setParamXml (*v1, "p0_stune", "1");
    seeds.emplace_back ("version1.state", blobOf (*v1));

    auto odd = xmlOf (rich);
    // No PARAMS, a negative pattern index, a chain entry out of range and a user sample at rate
    // zero, each taking one of the reader's fallbacks.
    odd->removeChildElement (odd->getChildByName ("PARAMS"), true);
    odd->setAttribute ("pattern", "-7");
    auto* s = odd->getChildByName ("CHAIN")->createNewChildElement ("S");
    s->setAttribute ("p", "40");
    s->setAttribute ("r", "0");
    auto* u = odd->getChildByName ("USERSAMPLES")->createNewChildElement ("S");
    u->setAttribute ("pad", "7");
    u->setAttribute ("sr", "0");
    u->setAttribute ("pcm", "16.AAAAAAAAAAAAAAAAAAAAAA");
    seeds.emplace_back ("fallbacks.state", blobOf (*odd));

    // A root with no attributes or sections.
    seeds.emplace_back ("bare.state", blobOf (juce::XmlElement ("BEXIL")));
    return seeds;
}

// Setting BEXIL_WRITE_STATE_CORPUS=1 (re)writes the seeds into the source tree.
TEST (HostStateCorpus, SeedStatesRestoreAndSaveAgainUnchanged)
{
    const auto folder = stateCorpusFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "source tree not found";

    // Any value of the variable writes the seeds; the folder is created when it does not exist.
    if (juce::SystemStats::getEnvironmentVariable ("BEXIL_WRITE_STATE_CORPUS", {}).isNotEmpty())
    {
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& [name, blob] : makeSeedStates())
            ASSERT_TRUE (folder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize()));
    }

    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    EXPECT_FALSE (files.isEmpty());
    for (const auto& file : files)
    {
        juce::MemoryBlock seed;
        ASSERT_TRUE (file.loadFileAsData (seed));
        // Each corpus file must hold a readable state.
        ASSERT_NE (xmlOf (seed), nullptr) << file.getFileName();

        auto first = std::make_unique<BexilProcessor> (HostKind::plugin);
        loadState (*first, seed);
        const auto saved = saveState (*first);
        auto second = std::make_unique<BexilProcessor> (HostKind::plugin);
        loadState (*second, saved);
        // The seed itself may take fallbacks, so it is the first save that must survive a second
        // load and save unchanged.
        EXPECT_EQ (saveState (*second), saved) << file.getFileName();
    }
}

} // namespace
} // namespace bexil
