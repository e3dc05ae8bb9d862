#pragma once

#include "engine/BexilProcessor.h"
#include "engine/PatternText.h"
#include "state/HostState.h"
#include "state/SampleText.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace bexil::test
{

/** The processor's host state as JUCE writes it from an element tree: the tree getStateInformation stands for,
    built from the processor's public readers and written by juce::AudioProcessor::copyXmlToBinary. Saves must
    match it byte for byte, since hosts keep and compare what was saved. */
inline juce::MemoryBlock stateThroughJuce (BexilProcessor& p)
{
    juce::XmlElement root ("BEXIL");
    root.setAttribute ("version", hostStateVersion);
    root.setAttribute ("pattern", (int) p.currentPatternIndex.load());
    {
        const juce::ScopedLock lock (p.sharedStateLock);
        root.setAttribute ("kit", p.kitName);
    }

    if (auto params = p.parameters.copyState().createXml())
        root.addChildElement (params.release());

    auto* patterns = root.createNewChildElement ("PATTERNS");
    for (int slot = 0; slot < numPatterns; ++slot)
    {
        const auto pattern = p.readLivePattern (slot);
        auto* e = patterns->createNewChildElement ("P");
        e->setAttribute ("i", slot);
        e->setAttribute ("name", pattern.name);
        e->setAttribute ("data", patternToText (pattern));
    }

    auto* chain = root.createNewChildElement ("CHAIN");
    for (const auto& slot : p.getChain())
    {
        auto* s = chain->createNewChildElement ("S");
        s->setAttribute ("p", slot.pattern);
        s->setAttribute ("r", slot.repeats);
        s->setAttribute ("f", slot.fill ? "1" : "0");
    }

    auto* samples = root.createNewChildElement ("USERSAMPLES");
    for (int pad = 0; pad < numPads; ++pad)
    {
        if (const auto sample = p.getUserSample (pad))
        {
            auto* s = samples->createNewChildElement ("S");
            s->setAttribute ("pad", pad);
            s->setAttribute ("name", sample->name);
            s->setAttribute ("path", sample->path);
            s->setAttribute ("sr", sample->sampleRate);
            s->setAttribute ("pcm", samplesToPcmText (sample->samples));
        }
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

} // namespace bexil::test
