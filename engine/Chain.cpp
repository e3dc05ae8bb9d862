#include "engine/BexilProcessor.h"

#include <algorithm>
#include <cmath>

namespace bexil
{

namespace
{

constexpr double epsilon = 1.0e-9;

bool paramOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load() > 0.5f;
}

} // namespace

int32_t encodeChainWord (const ChainSlot& slot) noexcept
{
    const auto pattern = std::clamp (slot.pattern, 0, numPatterns - 1);
    const auto repeats = std::clamp (slot.repeats, 1, 32);
    return pattern | (repeats << 8) | (slot.fill ? 1 << 16 : 0);
}

ChainSlot decodeChainWord (int32_t word) noexcept
{
    const auto bits = (uint32_t) word;
    ChainSlot slot;
    slot.pattern = std::min ((int32_t) (bits & 0xffu), numPatterns - 1);
    slot.repeats = std::clamp ((int32_t) ((bits >> 8) & 0xffu), 1, 32);
    slot.fill = (bits & (1u << 16)) != 0;
    return slot;
}

void BexilProcessor::setChain (const std::vector<ChainSlot>& chain)
{
    // Two writers interleaving their steps could leave a count that belongs to neither chain, so writers go one at a
    // time. The audio thread takes no lock: the order of the stores below is what keeps it safe.
    const juce::ScopedLock lock (sharedStateLock);

    const auto n = (int32_t) std::min (chain.size(), (size_t) maxChainSlots);
    bool changed = n != chainCount.load();

    // Lower the count before rewriting words, so a reader never counts a slot whose word belongs to a longer chain;
    // raise it only after the new words are in place.
    if (n < chainCount.load())
        chainCount.exchange (n);
    for (int32_t i = 0; i < n; ++i)
    {
        const auto word = encodeChainWord (chain[(size_t) i]);
        changed = chainWords[(size_t) i].exchange (word) != word || changed;
    }
    chainCount.exchange (n);

    if (changed)
        unsavedChanges.mark();
}

std::vector<ChainSlot> BexilProcessor::getChain() const
{
    // Holding the writers' lock gives one whole chain rather than a mix of two.
    const juce::ScopedLock lock (sharedStateLock);

    const auto count = std::clamp (chainCount.load(), 0, maxChainSlots);
    std::vector<ChainSlot> chain;
    chain.reserve ((size_t) count);
    for (int32_t i = 0; i < count; ++i)
        chain.push_back (decodeChainWord (chainWords[(size_t) i].load()));
    return chain;
}

ChainPosition BexilProcessor::chainSlotAt (double beat) const
{
    // Runs on the audio thread: everything lives on the stack.
    const auto count = std::min (chainCount.load(), (int32_t) maxChainSlots);
    if (count <= 0)
        return {};

    std::array<ChainSlot, maxChainSlots> slots;
    std::array<double, maxChainSlots> lengths;
    double total = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        slots[(size_t) i] = decodeChainWord (chainWords[(size_t) i].load());
        lengths[(size_t) i] = patternBeats (slots[(size_t) i].pattern) * slots[(size_t) i].repeats;
        total += lengths[(size_t) i];
    }
    if (total <= 0.0)
        return {};

    ChainPosition pos;
    pos.valid = true;

    // A position the host cannot express as a number counts as the chain's start.
    double rel = std::isfinite (beat) ? std::max (beat, 0.0) : 0.0;
    double origin = 0.0;
    double loops = 0.0;

    if (paramOn (globalParams[gpChainLoop]))
    {
        loops = std::floor (rel / total + epsilon);
        rel = std::max (rel - loops * total, 0.0);
        origin = loops * total;
    }
    else if (rel >= total - epsilon)
    {
        const auto last = count - 1;
        const auto& slot = slots[(size_t) last];
        pos.finished = true;
        pos.slot = last;
        pos.pattern = slot.pattern;
        pos.repeats = slot.repeats;
        pos.end = total;
        pos.start = total - lengths[(size_t) last];
        pos.repeat = slot.repeats - 1;
        pos.patternBeats = patternBeats (slot.pattern);
        return pos;
    }

    int32_t j = 0;
    double d = 0.0;
    for (; j < count - 1; ++j)
    {
        if (rel < d + lengths[(size_t) j] - epsilon)
            break;
        d += lengths[(size_t) j];
    }

    const auto& slot = slots[(size_t) j];
    pos.slot = j;
    pos.pattern = slot.pattern;
    pos.repeats = slot.repeats;
    pos.fill = slot.fill;
    pos.start = origin + d;
    pos.end = pos.start + lengths[(size_t) j];
    pos.patternBeats = patternBeats (slot.pattern);

    const auto pass = std::floor ((rel - d) / pos.patternBeats + epsilon);
    pos.repeat = pass < 0.0 ? 0 : (int32_t) std::min (pass, (double) (slot.repeats - 1));

    if (j >= 1)
    {
        pos.previousFill = slots[(size_t) j - 1].fill;
        pos.previousPattern = slots[(size_t) j - 1].pattern;
    }
    else
    {
        pos.previousPattern = slots[(size_t) count - 1].pattern;
        pos.previousFill = loops > 0.0 && slots[(size_t) count - 1].fill;
    }
    return pos;
}

bool BexilProcessor::chainActive() const
{
    // Audio thread only: "host plays" is the render loop's own view of the transport.
    const auto* plays = globalParams[gpPlays];
    const bool fromClips = plays != nullptr && juce::roundToInt (plays->load()) == 1;
    return paramOn (globalParams[gpChain]) && chainCount.load() >= 1 && heldPatternNotes.load() == 0 &&
           !(fromClips && hostPlaying);
}

} // namespace bexil
