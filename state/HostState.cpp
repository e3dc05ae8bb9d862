#include "state/HostState.h"

#include "engine/BexilProcessor.h"
#include "engine/PatternText.h"
#include "engine/UserSamples.h"
#include "state/SampleText.h"
#include "state/StateEnvelope.h"
#include "state/XmlWriter.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace bexil
{
namespace
{

const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
constexpr const char* rootTag = "BEXIL";
constexpr const char* defaultKitName = "Bexil Classic";
constexpr double defaultStoredSampleRate = 44100.0;

int intAttribute (const juce::XmlElement& e, const char* name) { return readStateInt (e.getStringAttribute (name)); }

/** A property as a number. Text from the project is read by our own reader: JUCE's overflows a signed integer on an
    exponent of many digits. */
double numberOf (const juce::var& value) { return value.isString() ? readNumberText (value.toString()) : (double) value; }

/** A node's "value" as a number a float parameter can take, or nothing when it is missing, not finite or beyond
    float range (which JUCE's own conversion would turn into infinity). */
std::optional<double> finiteValue (const juce::ValueTree& node)
{
    if (! node.hasProperty (valueProperty))
        return std::nullopt;
    const auto v = numberOf (node.getProperty (valueProperty));
    if (! std::isfinite (v) || std::abs (v) > (double) FLT_MAX)
        return std::nullopt;
    return v;
}

/** JUCE's value trees decode any attribute named "base64:..." with a byte count they trust, and have no use for text
    elements; neither belongs in a parameter tree, so both go before the tree is built. */
void dropUnsafeXml (juce::XmlElement& e)
{
    for (int i = e.getNumAttributes(); --i >= 0;)
        if (e.getAttributeName (i).startsWith ("base64:"))
            e.removeAttribute (e.getAttributeName (i));
    e.deleteAllTextElements();
    for (auto* child : e.getChildIterator())
        dropUnsafeXml (*child);
}

/** The first child for each id, found through the id's hash in one array: a parameter tree holds a few hundred
    children, and a map would allocate a node for each. */
class FirstChildById
{
public:
    explicit FirstChildById (std::size_t numChildren)
    {
        std::size_t size = 16;
        while (size < numChildren * 2)
            size *= 2;
        entries.resize (size);
    }

    /** Keeps the child as its id's first, unless the id has one already; false then. */
    bool add (const juce::String& id, const juce::ValueTree& child)
    {
        auto& entry = entryFor (id);
        if (entry.child.isValid())
            return false;
        entry.id = id;
        entry.child = child;
        return true;
    }

    /** The id's first child, or an invalid tree. */
    juce::ValueTree find (const juce::String& id) { return entryFor (id).child; }

private:
    struct Entry
    {
        juce::String id;
        juce::ValueTree child;
    };

    // The array is at least twice as long as the children are many, so a free entry is always found.
    Entry& entryFor (const juce::String& id)
    {
        const auto mask = entries.size() - 1;
        for (auto i = (std::size_t) id.hash() & mask;; i = (i + 1) & mask)
            if (! entries[i].child.isValid() || entries[i].id == id)
                return entries[i];
    }

    std::vector<Entry> entries;
};

void writeParameters (BexilProcessor& processor, XmlWriter& xml)
{
    const auto params = processor.parameters.copyState();
    if (! params.isValid() || xml.valueTree (params))
        return;

    // A property with no text of its own: JUCE writes the tree its way.
    if (auto element = params.createXml())
    {
        juce::MemoryOutputStream text;
        element->writeTo (text, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        xml.raw ({ static_cast<const char*> (text.getData()), text.getDataSize() });
    }
}

void writePatterns (BexilProcessor& processor, XmlWriter& xml)
{
    xml.openTag ("PATTERNS");
    xml.endStartTag();
    std::string data;
    juce::String name;
    for (int slot = 0; slot < numPatterns; ++slot)
    {
        data.clear();
        processor.appendLivePatternText (slot, data, name);
        xml.openTag ("P");
        xml.attribute ("i", slot);
        xml.attribute ("name", name);
        xml.plainAttribute ("data", data);
        xml.closeEmptyTag();
    }
    xml.closeTag ("PATTERNS");
}

void writeChain (const BexilProcessor& processor, XmlWriter& xml)
{
    const auto chain = processor.getChain();
    xml.openTag ("CHAIN");
    if (chain.empty())
    {
        xml.closeEmptyTag();
        return;
    }

    xml.endStartTag();
    for (const auto& slot : chain)
    {
        xml.openTag ("S");
        xml.attribute ("p", slot.pattern);
        xml.attribute ("r", slot.repeats);
        xml.plainAttribute ("f", slot.fill ? "1" : "0");
        xml.closeEmptyTag();
    }
    xml.closeTag ("CHAIN");
}

/** The sample's stored text, encoded once per installed sample and reused on later saves. */
juce::String storedPcmText (BexilProcessor& processor, int pad, const SampleRef& sample)
{
    auto& cached = processor.storedSampleText[(size_t) pad];
    {
        const juce::ScopedLock lock (processor.sharedStateLock);
        if (cached.sample.lock() == sample)
            return cached.pcm;
    }

    auto pcm = samplesToPcmText (sample->samples);

    const juce::ScopedLock lock (processor.sharedStateLock);
    cached.sample = sample;
    cached.pcm = pcm;
    return pcm;
}

void writeUserSamples (BexilProcessor& processor, XmlWriter& xml)
{
    xml.openTag ("USERSAMPLES");
    bool anySample = false;
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto sample = processor.getUserSample (pad);
        if (sample == nullptr)
        {
            const juce::ScopedLock lock (processor.sharedStateLock);
            processor.storedSampleText[(size_t) pad] = {};
            continue;
        }

        if (! anySample)
            xml.endStartTag();
        anySample = true;
        xml.openTag ("S");
        xml.attribute ("pad", pad);
        xml.attribute ("name", sample->name);
        xml.attribute ("path", sample->path);
        xml.attribute ("sr", juce::var (sample->sampleRate).toString()); // JUCE's text for a double attribute
        xml.attribute ("pcm", storedPcmText (processor, pad, sample));
        xml.closeEmptyTag();
    }

    if (anySample)
        xml.closeTag ("USERSAMPLES");
    else
        xml.closeEmptyTag();
}

void restoreParameters (BexilProcessor& processor, juce::XmlElement& paramsXml, int version)
{
    dropUnsafeXml (paramsXml);
    auto tree = juce::ValueTree::fromXml (paramsXml);
    if (! tree.isValid())
        return;
    if (version < 2)
        convertVersion1Params (tree);
    completeParamTree (tree, processor.parameters);
    processor.parameters.replaceState (tree);
}

void restorePatterns (BexilProcessor& processor, const juce::XmlElement* patterns)
{
    if (patterns == nullptr)
        return;
    for (auto* p : patterns->getChildWithTagNameIterator ("P"))
    {
        if (! p->hasAttribute ("i"))
            continue;
        const int slot = intAttribute (*p, "i");
        if (slot < 0 || slot >= numPatterns)
            continue;

        auto pattern = patternFromText (p->getStringAttribute ("data"));
        pattern.name = p->getStringAttribute ("name");
        processor.writeLivePattern (slot, pattern);
    }
}

void restoreChain (BexilProcessor& processor, const juce::XmlElement* chainXml)
{
    std::vector<ChainSlot> chain;
    if (chainXml != nullptr)
    {
        for (auto* s : chainXml->getChildWithTagNameIterator ("S"))
        {
            if ((int) chain.size() == maxChainSlots)
                break;
            ChainSlot slot;
            slot.pattern = juce::jlimit (0, numPatterns - 1, intAttribute (*s, "p"));
            const int repeats = intAttribute (*s, "r");
            slot.repeats = repeats <= 0 ? 1 : std::min (repeats, 32);
            slot.fill = s->getBoolAttribute ("f", false);
            chain.push_back (slot);
        }
    }
    processor.setChain (chain);
}

/** The entry's sample, or nothing when it is to be skipped: no pad, audio that does not decode or is shorter than 8
    samples, or a rate the engine cannot play. */
SampleRef readStoredSample (const juce::XmlElement& s)
{
    auto samples = samplesFromPcmText (s.getStringAttribute ("pcm"));
    if (! samples.has_value() || samples->size() < (size_t) minUserSampleFrames)
        return {};

    const double rate = s.hasAttribute ("sr") ? readNumberText (s.getStringAttribute ("sr")) : defaultStoredSampleRate;
    if (! isStorableSampleRate (rate))
        return {};

    auto data = std::make_shared<SampleData>();
    data->samples = std::move (*samples);
    data->sampleRate = rate;
    data->name = s.getStringAttribute ("name");
    data->path = s.getStringAttribute ("path");
    data->markFinite();
    return data;
}

void restoreUserSamples (BexilProcessor& processor, const juce::XmlElement* samplesXml)
{
    // Decoded first, installed after: a later entry for a pad replaces an earlier one here, so only the winners are
    // ever installed (and kept alive).
    std::array<SampleRef, numPads> restored;
    if (samplesXml != nullptr)
    {
        for (auto* s : samplesXml->getChildWithTagNameIterator ("S"))
        {
            if (! s->hasAttribute ("pad"))
                continue;
            const int pad = intAttribute (*s, "pad");
            if (pad < 0 || pad >= numPads)
                continue;
            if (auto sample = readStoredSample (*s))
                restored[(size_t) pad] = std::move (sample);
        }
    }

    for (int pad = 0; pad < numPads; ++pad)
    {
        if (restored[(size_t) pad] != nullptr)
        {
            installUserSample (processor, pad, restored[(size_t) pad]);
        }
        else
        {
            SampleRef previous; // let go of outside the lock
            const UserSampleLockGuard lock (processor.userSampleLock);
            previous.swap (processor.userSamples[(size_t) pad]);
        }
    }
}

} // namespace

juce::ValueTree findParamNode (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasProperty (idProperty) && child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}

void convertVersion1Params (juce::ValueTree& params)
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        auto sample = findParamNode (params, padParamId (pad, "smp"));
        if (sample.isValid() && readStateInt (sample.getProperty (valueProperty).toString()) > 51)
            sample.setProperty (valueProperty, 55, nullptr);

        auto source = findParamNode (params, padParamId (pad, "src"));
        auto tune = findParamNode (params, padParamId (pad, "tune"));
        auto sampleTune = findParamNode (params, padParamId (pad, "stune"));
        if (source.isValid() && tune.isValid() && sampleTune.isValid()
            && readStateInt (source.getProperty (valueProperty).toString()) == sourceLayer)
        {
            const double difference = numberOf (sampleTune.getProperty (valueProperty))
                                      - numberOf (tune.getProperty (valueProperty));
            sampleTune.setProperty (valueProperty, difference, nullptr);
        }
    }
}

void completeParamTree (juce::ValueTree& params, const juce::AudioProcessorValueTreeState& state)
{
    // One pass finds each id's first child; the tree is rebuilt only when there are duplicates to drop, since
    // removing children one by one costs a pass over the rest each time.
    FirstChildById firstById ((size_t) params.getNumChildren());
    bool anyDuplicate = false;
    for (const auto& child : params)
        if (child.hasProperty (idProperty) && ! firstById.add (child.getProperty (idProperty).toString(), child))
            anyDuplicate = true;
    if (anyDuplicate)
    {
        std::vector<juce::ValueTree> kept;
        for (const auto& child : params)
            if (! child.hasProperty (idProperty) || firstById.find (child.getProperty (idProperty).toString()) == child)
                kept.push_back (child);
        params.removeAllChildren (nullptr);
        for (auto& child : kept)
            params.appendChild (child, nullptr);
    }

    for (auto* p : state.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;

        const auto& id = param->getParameterID();
        auto node = firstById.find (id);
        if (node.isValid())
            if (const auto value = finiteValue (node))
            {
                // Kept as the number read here: JUCE's value tree state would otherwise read the text itself, with
                // its overflow on a long exponent.
                node.setProperty (valueProperty, *value, nullptr);
                continue;
            }

        if (! node.isValid())
        {
            node = juce::ValueTree ("PARAM");
            node.setProperty (idProperty, id, nullptr);
            params.appendChild (node, nullptr);
        }
        node.setProperty (valueProperty, (double) param->convertFrom0to1 (param->getDefaultValue()), nullptr);
    }
}

int readStateInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (*p == ' ' || (*p >= 9 && *p <= 13))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10 + (*p - '0'), limit);

    if (negative)
        return (int) -value;
    return (int) std::min (value, (juce::int64) std::numeric_limits<int>::max());
}

//==============================================================================
void BexilProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // Written as text straight away, byte for byte what JUCE writes for the element tree this stands for: root
    // BEXIL (version, pattern, kit) holding PARAMS, PATTERNS, CHAIN and USERSAMPLES.
    XmlWriter xml;
    xml.declaration();
    xml.openTag (rootTag);
    xml.attribute ("version", hostStateVersion);
    xml.attribute ("pattern", (int) currentPatternIndex.load());
    {
        const juce::ScopedLock lock (sharedStateLock);
        xml.attribute ("kit", kitName);
    }
    xml.endStartTag();

    writeParameters (*this, xml);
    writePatterns (*this, xml);
    writeChain (*this, xml);
    writeUserSamples (*this, xml);

    xml.closeTag (rootTag);
    wrapStateText (xml.text(), destination);
}

void BexilProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool BexilProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    return xml != nullptr && restoreState (*xml);
}

bool BexilProcessor::restoreState (juce::XmlElement& xml)
{
    if (! xml.hasTagName (rootTag))
        return false;

    // The host hands us its own copy of the project: nothing of it is a change the host has yet to learn of.
    const UnsavedChanges::Restoring restoring (unsavedChanges);

    const int version = xml.hasAttribute ("version") ? intAttribute (xml, "version") : 1;

    if (auto* params = xml.getChildByName (parameters.state.getType()))
        restoreParameters (*this, *params, version);

    restorePatterns (*this, xml.getChildByName ("PATTERNS"));
    restoreChain (*this, xml.getChildByName ("CHAIN"));
    restoreUserSamples (*this, xml.getChildByName ("USERSAMPLES"));

    currentPatternIndex.exchange (juce::jlimit (0, numPatterns - 1, intAttribute (xml, "pattern")));
    queuedPatternIndex.exchange (-1);

    const juce::ScopedLock lock (sharedStateLock);
    kitName = xml.getStringAttribute ("kit", defaultKitName);
    undoStack.clear();
    return true;
}

} // namespace bexil
