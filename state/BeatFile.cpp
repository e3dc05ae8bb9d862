/*
 * Converts a pattern to and from a BEXILBEAT XML document and uses it for the processor's beat
 * saving and loading. Saving writes a slot's live pattern through saveUserDocument; loading reads
 * the file, rebuilds the pattern from its data text and writes it live after an undo step.
 */
#include "state/BeatFile.h"

#include "engine/BexilProcessor.h"
#include "engine/FactoryBeats.h"
#include "engine/PatternText.h"
#include "state/SafeXml.h"
#include "state/UserFolder.h"

namespace bexil
{

std::unique_ptr<juce::XmlElement> beatToXml (const juce::String& name, const Pattern& pattern)
{
    auto xml = std::make_unique<juce::XmlElement> ("BEXILBEAT");
    xml->setAttribute ("name", name);
    xml->setAttribute ("data", patternToText (pattern));
    return xml;
}

std::optional<Pattern> beatFromXml (const juce::XmlElement& xml, const juce::String& fileStem)
{
    // Tag names are compared exactly: JUCE's hasTagName ignores case.
    if (xml.getTagName() != "BEXILBEAT")
        return std::nullopt;

    auto pattern = patternFromText (xml.getStringAttribute ("data"));
    pattern.name = documentName (xml, fileStem);
    return pattern;
}

SaveOutcome BexilProcessor::saveBeatFile (const juce::String& name, int slot)
{
    // An out-of-range slot is clamped: with numPatterns of 8, slot 9 saves slot 7.
    slot = juce::jlimit (0, numPatterns - 1, slot);
    const auto pattern = readLivePattern (slot);

    const auto outcome = saveUserDocument (*beatToXml (name, pattern), name, "Beats", ".bexilbeat");
    // The slot takes the new name only once the file is really saved, and under the shared-state
    // lock.
    if (outcome == SaveOutcome::saved)
    {
        const juce::ScopedLock lock (sharedStateLock);
        patterns[(size_t) slot].setName (name);
    }
    return outcome;
}

bool BexilProcessor::loadBeatFile (const juce::File& file, int slot)
{
    const auto xml = readXmlFile (file);
    if (xml == nullptr)
        return false;

    const auto pattern = beatFromXml (*xml, file.getFileNameWithoutExtension());
    if (!pattern)
        return false;

    slot = juce::jlimit (0, numPatterns - 1, slot);
    // The undo step is pushed before the write, while the slot still holds its old pattern.
    pushPatternUndo (slot);
    writeLivePattern (slot, *pattern);
    return true;
}

void BexilProcessor::loadFactoryBeat (const BeatDef& beat, int slot)
{
    slot = juce::jlimit (0, numPatterns - 1, slot);
    pushPatternUndo (slot);
    writeLivePattern (slot, beatToPattern (beat));
}

} // namespace bexil
