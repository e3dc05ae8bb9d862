/*
 * Tests the pattern chain. It covers packing a slot's pattern, repeats and fill flag into one
 * 32-bit word, publishing a chain with setChain and reading it back through getChain and
 * chainCount, and chainSlotAt, which maps a beat to a slot, a repeat and that slot's beat range.
 * It also covers the conditions under which chainActive is true. A final stress test republishes
 * chains on one thread while a second reads whole chains and the test thread reads single words
 * and positions as the audio thread does, counting every value that belongs to no published chain.
 */
#include "tests/support/ProcessorFixture.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace bexil::test
{
namespace
{

TEST (ChainWords, DecodeClampsEveryField)
{
    struct Case
    {
        int32_t word;
        ChainSlot want;
    };
    // The cases show the layout: pattern in the low byte, repeats in bits 8 to 15, fill at bit 16.
    // Pattern clamps to 31, repeats to 1..32, and higher bits are ignored, so -1 decodes as { 31,
    // 32, true }.
    const Case cases[] = {
        { 0, { 0, 1, false } }, // repeats 0 reads as 1
        { 5 | 3 << 8 | 1 << 16, { 5, 3, true } },
        { 40 | 2 << 8, { 31, 2, false } }, // pattern above 31
        { 255 | 255 << 8, { 31, 32, false } },
        { 31 | 33 << 8, { 31, 32, false } },                        // repeats above 32
        { (int32_t) (7u | 4u << 8 | 0xfffe0000u), { 7, 4, false } }, // bits above the fill flag mean nothing
        { -1, { 31, 32, true } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeChainWord (c.word), c.want) << std::hex << c.word;
}

TEST (ChainWords, EncodeClampsSoNoFieldSpillsIntoTheNext)
{
    struct Case
    {
        ChainSlot slot;
        ChainSlot want;
    };
    constexpr auto big = std::numeric_limits<int32_t>::max();
    constexpr auto small = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        { { 31, 32, true }, { 31, 32, true } },
        { { -1, 0, false }, { 0, 1, false } },
        { { 300, 5, false }, { 31, 5, false } }, // would otherwise change repeats
        { { 3, 256, false }, { 3, 32, false } }, // would otherwise set the fill flag
        { { 3, -2, true }, { 3, 1, true } },
        { { big, small, false }, { 31, 1, false } },
        { { small, big, false }, { 0, 32, false } },
    };
    for (const auto& c : cases)
    {
        const auto word = encodeChainWord (c.slot);
        // The word may use only bits 0 to 16. Each field is clamped before shifting: unclamped,
        // repeats of 256 shifted by 8 would land on the fill bit.
        EXPECT_EQ (word & ~0x1ffff, 0) << c.slot.pattern << " x " << c.slot.repeats;
        EXPECT_EQ (decodeChainWord (word), c.want) << c.slot.pattern << " x " << c.slot.repeats;
    }

    // Exhaustive round trip over all 32 × 32 × 2 = 2048 valid slots.
    for (int pattern = 0; pattern < 32; ++pattern)
        for (int repeats = 1; repeats <= 32; ++repeats)
            for (bool fill : { false, true })
                ASSERT_EQ (decodeChainWord (encodeChainWord ({ pattern, repeats, fill })),
                           (ChainSlot { pattern, repeats, fill }));
}

class Chain : public ProcessorFixture
{
protected:
    void setParam (const char* id, float value) { setParameterValue (processor->parameters, id, value); }

    // Reads the live pattern and changes only its length and step size, so its steps survive the
    // write-back.
    void setPatternLength (int slot, int length, int stepSize)
    {
        auto p = processor->readLivePattern (slot);
        p.length = length;
        p.stepSize = stepSize;
        processor->writeLivePattern (slot, p);
    }
};

TEST_F (Chain, PublishedChainReadsBackClampedAndCut)
{
    std::vector<ChainSlot> chain;
    // Forty slots, eight beyond the 32-slot limit; slot 1 is then given an out-of-range pattern
    // and zero repeats.
    for (int i = 0; i < 40; ++i)
        chain.push_back ({ i, 1 + i % 32, i % 3 == 0 });
    chain[1] = { 99, 0, false };

    processor->setChain (chain);
    const auto got = processor->getChain();
    // The chain is cut to its first 32 slots, and slot 1 comes back clamped. The others are
    // unchanged because their patterns stay below 32 and 1 + i % 32 stays within 1..32.
    ASSERT_EQ (got.size(), 32u);
    EXPECT_EQ (processor->chainCount.load(), 32);
    EXPECT_EQ (got[1], (ChainSlot { 31, 1, false }));
    for (size_t i = 2; i < 32; ++i)
        EXPECT_EQ (got[i], chain[i]) << i;

    processor->setChain ({ { 4, 2, true }, { 5, 1, false } });
    EXPECT_EQ (processor->getChain(), (std::vector<ChainSlot> { { 4, 2, true }, { 5, 1, false } }));
    EXPECT_EQ (processor->chainCount.load(), 2);

    // Publishing an empty chain must clear the count as well as the slots.
    processor->setChain ({});
    EXPECT_TRUE (processor->getChain().empty());
    EXPECT_EQ (processor->chainCount.load(), 0);
}

TEST_F (Chain, EmptyChainHasNoPositionAndIsNeverActive)
{
    setParam ("chain", 1.0f);
    for (bool loop : { false, true })
    {
        setParam ("chainloop", loop ? 1.0f : 0.0f);
        for (double beat : { -1.0, 0.0, 12.0 })
        {
            // With no slots, every beat and either loop setting gives an invalid position holding
            // defaults: slot 0, one repeat and 4 pattern beats.
            const auto pos = processor->chainSlotAt (beat);
            EXPECT_FALSE (pos.valid);
            EXPECT_FALSE (pos.finished);
            EXPECT_EQ (pos.repeats, 1);
            EXPECT_EQ (pos.slot, 0);
            EXPECT_DOUBLE_EQ (pos.patternBeats, 4.0);
        }
    }
    EXPECT_FALSE (processor->chainActive());
}

TEST_F (Chain, PositionsOfATwoSlotChain)
{
    // A1 (4 beats) twice, then B1 (12 steps: 3 beats) twice with a fill: slots of 8 and 6 beats, 14 in all.
    setPatternLength (0, 16, 0);
    // Step size 0 with 12 steps gives 3 beats, just as 16 steps give pattern 0 its 4 beats.
    setPatternLength (8, 12, 0);
    processor->setChain ({ { 0, 2, false }, { 8, 2, true } });
    setParam ("chain", 1.0f);

    struct Case
    {
        bool loop;
        double beat;
        int slot, repeat;
        double start, end;
        bool previousFill;
        int previousPattern;
        bool finished;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Negative and NaN beats read as the chain's start. Beat 4.0 is slot 0's second repeat. A beat
    // 1e-10 short of 8 already counts as slot 1. Slot 1 repeats at 8 + 3 = 11. With loop on, 14
    // begins pass two, whose previous slot is B1 with its fill, and beat 1404 falls 4 beats into
    // the pass starting at 1400 (100 × 14). On the first pass previousPattern still names the last
    // slot, 8, but previousFill stays false.
    const Case cases[] = {
        { false, 0.0, 0, 0, 0.0, 8.0, false, 8, false },
        { false, -5.0, 0, 0, 0.0, 8.0, false, 8, false },
        { false, nan, 0, 0, 0.0, 8.0, false, 8, false },
        { false, 3.5, 0, 0, 0.0, 8.0, false, 8, false },
        { false, 4.0, 0, 1, 0.0, 8.0, false, 8, false },
        { false, 8.0 - 1e-10, 1, 0, 8.0, 14.0, false, 0, false },
        { false, 8.0, 1, 0, 8.0, 14.0, false, 0, false },
        { false, 10.9, 1, 0, 8.0, 14.0, false, 0, false },
        { false, 11.0, 1, 1, 8.0, 14.0, false, 0, false },
        { false, 14.0, 1, 1, 8.0, 14.0, false, 0, true },
        { false, 1000.0, 1, 1, 8.0, 14.0, false, 0, true },
        { true, 3.0, 0, 0, 0.0, 8.0, false, 8, false },
        { true, 13.9, 1, 1, 8.0, 14.0, false, 0, false },
        { true, 14.0, 0, 0, 14.0, 22.0, true, 8, false },
        { true, 19.0, 0, 1, 14.0, 22.0, true, 8, false },
        { true, 25.5, 1, 1, 22.0, 28.0, false, 0, false },
        { true, 1404.0, 0, 1, 1400.0, 1408.0, true, 8, false },
    };
    for (const auto& c : cases)
    {
        setParam ("chainloop", c.loop ? 1.0f : 0.0f);
        const auto pos = processor->chainSlotAt (c.beat);
        SCOPED_TRACE (testing::Message() << (c.loop ? "loop on" : "loop off") << ", beat " << c.beat);

        const auto slot = c.slot == 0 ? ChainSlot { 0, 2, false } : ChainSlot { 8, 2, true };
        EXPECT_TRUE (pos.valid);
        EXPECT_EQ (pos.finished, c.finished);
        EXPECT_EQ (pos.slot, c.slot);
        EXPECT_EQ (pos.repeat, c.repeat);
        EXPECT_EQ (pos.pattern, slot.pattern);
        EXPECT_EQ (pos.repeats, slot.repeats);
        // A finished chain reports no fill, even when its last slot has one.
        EXPECT_EQ (pos.fill, c.finished ? false : slot.fill);
        EXPECT_DOUBLE_EQ (pos.start, c.start);
        EXPECT_DOUBLE_EQ (pos.end, c.end);
        // patternBeats follows the pattern in the slot, not the slot's total length.
        EXPECT_DOUBLE_EQ (pos.patternBeats, c.slot == 0 ? 4.0 : 3.0);
        EXPECT_EQ (pos.previousFill, c.previousFill);
        EXPECT_EQ (pos.previousPattern, c.previousPattern);
    }
}

TEST_F (Chain, ActiveOnlyWithTheParameterAChainAndNoPatternNoteOrClipPlayback)
{
    struct Case
    {
        const char* what;
        float chainParam;
        size_t slots;
        uint32_t heldNotes;
        int plays;
        bool hostPlaying;
        bool want;
    };
    // Only the "plays" value 1 blocks the chain, and only while the host plays. Any held pattern
    // note, here bit 31 of the mask, blocks it regardless.
    const Case cases[] = {
        { "on with a chain", 1.0f, 1, 0, 0, false, true },
        { "parameter off", 0.0f, 3, 0, 0, false, false },
        { "no slots", 1.0f, 0, 0, 0, false, false },
        { "pattern note held", 1.0f, 3, 1u << 31, 0, false, false },
        { "from clips while the host plays", 1.0f, 3, 0, 1, true, false },
        { "from clips, host stopped", 1.0f, 3, 0, 1, false, true },
        { "always, host playing", 1.0f, 3, 0, 0, true, true },
    };
    for (const auto& c : cases)
    {
        setParam ("chain", c.chainParam);
        setParam ("plays", (float) c.plays);
        processor->setChain (std::vector<ChainSlot> (c.slots, ChainSlot { 1, 1, false }));
        processor->heldPatternNotes = c.heldNotes;
        processor->hostPlaying = c.hostPlaying;
        EXPECT_EQ (processor->chainActive(), c.want) << c.what;
    }
}

TEST_F (Chain, StressRepublishingWhileReading)
{
    // Chains of different lengths whose slots differ at every index, so a slot read from the wrong place shows.
    std::vector<std::vector<ChainSlot>> chains;
    // The lengths include an empty chain and the full 32 slots, so both the count and the words
    // change on each publish.
    for (int length : { 5, 2, 32, 0, 1, 17, 9 })
    {
        const int k = (int) chains.size();
        std::vector<ChainSlot> chain;
        // The slot formula depends on the chain index k, so the same index holds different slots
        // in different chains.
        for (int i = 0; i < length; ++i)
            chain.push_back ({ (k * 7 + i) % 32, 1 + (k * 5 + i * 3) % 32, (k + i) % 2 == 1 });
        chains.push_back (std::move (chain));
    }
    setParam ("chain", 1.0f);
    setParam ("chainloop", 1.0f);

    // Tells whether the slot sits at this index in any published chain; it cannot tell which
    // publication the slot came from.
    auto published = [&] (int index, const ChainSlot& slot)
    {
        for (const auto& chain : chains)
            if ((int) chain.size() > index && chain[(size_t) index] == slot)
                return true;
        return false;
    };

    std::atomic<bool> stop { false };
    std::thread writer (
        [&]
        {
            // Publishes the chains in turn as fast as possible until stopped.
            for (size_t n = 0; ! stop.load(); ++n)
                processor->setChain (chains[n % chains.size()]);
        });

    // The editor's reader takes whole chains.
    std::atomic<int> wholeChainFaults { 0 };
    std::thread editor (
        [&]
        {
            while (! stop.load())
            {
                const auto chain = processor->getChain();
                // getChain must return exactly one published chain, never a mix of two.
                if (std::find (chains.begin(), chains.end(), chain) == chains.end())
                    ++wholeChainFaults;
            }
        });

    // This thread reads the way the audio thread does.
    int faults = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (400);
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round)
    {
        // The count and the words are read separately and may come from different publishes, so
        // each word is checked only against its own index.
        const auto count = processor->chainCount.load();
        if (count < 0 || count > maxChainSlots)
            ++faults;
        // The count is clamped before indexing, so a bad count is counted as a fault without
        // reading past the word array.
        for (int i = 0; i < std::clamp (count, 0, maxChainSlots); ++i)
            if (! published (i, decodeChainWord (processor->chainWords[(size_t) i].load())))
                ++faults;

        // With loop on, moving 0.75 beat per round makes the lookup land at many different slots
        // and repeats.
        const auto pos = processor->chainSlotAt (round * 0.75);
        const bool slotOk = pos.slot >= 0 && pos.slot < maxChainSlots
                            && published (pos.slot, { pos.pattern, pos.repeats, pos.fill });
        // Only valid positions are checked; an empty chain published at that moment gives an
        // invalid one.
        if (pos.valid && (! slotOk || pos.repeat < 0 || pos.repeat >= pos.repeats || pos.end <= pos.start))
            ++faults;
    }
    // Both threads are stopped and joined before their fault counts are read.
    stop = true;
    writer.join();
    editor.join();

    EXPECT_EQ (faults, 0);
    EXPECT_EQ (wholeChainFaults.load(), 0);
}

} // namespace
} // namespace bexil::test
