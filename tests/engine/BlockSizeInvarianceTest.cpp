// The same timeline must give the same hits at the same samples, and the same audio, whatever blocks the host cuts
// it into and whether the host or the processor's own clock drives it.

#include "tests/support/RenderFixture.h"

namespace bexil::test
{
namespace
{

struct Rendered
{
    std::vector<LoggedHit> hits;
    juce::AudioBuffer<float> audio;
};

class BlockSizeInvariance : public RenderFixture
{
protected:
    static constexpr int64_t length = 28 * 24000; // 28 beats

    void writePatterns()
    {
        Pattern a; // 1/16, heavy swing: flams, rolls, a roll past the end of the pass, chances, an open hat
        a.swing = 75;
        a.steps[0][0] = hit (127);
        a.steps[0][8] = hit (127);
        a.steps[0][10] = hit (60);
        a.steps[1][4] = hit (100, 1);
        a.steps[1][12] = hit (127, 1);
        for (int col = 0; col < 16; ++col)
            a.steps[4][(size_t) col] = hit (70 + col * 3, col % 4 == 3 ? 3 : 0, col % 2 == 0 ? 60 : 100);
        a.steps[4][15] = hit (90, 4);
        a.steps[5][14] = hit (100);
        a.steps[3][12] = hit (110, 0, 100, 2);
        processor->writeLivePattern (0, a);

        Pattern b; // 1/16 triplets
        b.stepSize = 1;
        b.length = 12;
        b.swing = 60;
        for (int col = 0; col < 12; col += 3)
            b.steps[2][(size_t) col] = hit (95, 2);
        b.steps[10][5] = hit (120, 1);
        b.steps[11][7] = hit (80, 0, 100, 0, 7, -30);
        processor->writeLivePattern (1, b);

        Pattern c; // 1/32 with its own fill steps
        c.stepSize = 3;
        c.length = 32;
        for (int col = 0; col < 32; ++col)
            c.steps[4][(size_t) col] = hit (50 + col, 0, 75);
        c.steps[1][28] = hit (127, 3, 100, 1);
        c.steps[9][0] = hit (100);
        processor->writeLivePattern (2, c);

        Pattern d; // 1/8, its last step rolls past the end: it is the pattern a queued switch leaves
        d.stepSize = 2;
        d.length = 8;
        d.swing = 75;
        d.steps[6][0] = hit (100);
        d.steps[7][7] = hit (100, 4);
        processor->writeLivePattern (3, d);

        Pattern e;
        for (int col = 0; col < 16; col += 2)
            e.steps[0][(size_t) col] = hit (90 + col);
        e.steps[8][3] = hit (100, 1);
        processor->writeLivePattern (4, e);
    }

    Rendered render (int blockSize, bool ownClock)
    {
        SetUp();
        writePatterns();
        processor->setChain ({ { 0, 2, true }, { 1, 1, false }, { 2, 1, false } }); // 8 + 2 + 4 beats, looping
        setParam ("chain", 1);
        setParam ("autofill", 1);
        setParam ("human", 0.5f);
        setParam ("flam", 30.0f);
        setParam ("click", 1);
        processor->recordEnabled = true;
        if (ownClock)
            processor->clockRunRequested = true;
        else
            playHead.isPlaying = true;

        const std::vector<TimedMidi> midi {
            noteOn (50001, 38, 90),
            noteOn (123457, 46, 127),
            noteOn (130123, 39, 110), // recorded into the chain slot that plays
            noteOn (131000, 42, 60),  // chokes the open hat
            noteOn (384240, 3, 100),  // A4 from beat 16, a little late
            noteOn (500000, 36, 127),
            noteOff (648000, 3),       // the chain again from beat 27
        };
        bool asked = false;
        Rendered r;
        r.audio = run (length, blockSize, midi,
                       [&] (int64_t start)
                       {
                           if (! asked && start >= 444000) // beat 18.5: A5 follows A4 at beat 20
                           {
                               processor->selectPattern (4);
                               asked = true;
                           }
                       });
        r.hits = log.hits;
        return r;
    }
};

TEST_F (BlockSizeInvariance, SameHitsAndAudioForEveryBlockSizeAndClock)
{
    const auto reference = render (512, false);
    ASSERT_GT (reference.hits.size(), 100u);

    // The timeline really does what it sets out to do.
    // Humanize delays steps by up to 0.004 beat here (96 samples).
    const auto has = [&] (int pad, int64_t from, int64_t to)
    {
        for (const auto& h : reference.hits)
            if (h.pad == pad && h.sample >= from && h.sample <= to)
                return true;
        return false;
    };
    EXPECT_TRUE (has (3, 130123, 130123)) << "the live hit";
    EXPECT_TRUE (has (6, 384240, 384240)) << "A4's first step, due at beat 16, plays at its late note";
    EXPECT_TRUE (has (7, 480000 + 3000, 480000 + 3096)) << "A4's last roll reaches past the switch to A5 at beat 20";
    EXPECT_TRUE (has (0, 480000, 480096)) << "A5 starts at beat 20";

    struct Case
    {
        int blockSize;
        bool ownClock;
    };
    for (const auto& c : { Case { 1, false }, Case { 37, false }, Case { 4096, false }, Case { 512, true },
                           Case { 333, true } })
    {
        const auto other = render (c.blockSize, c.ownClock);
        const auto what = "blocks of " + std::to_string (c.blockSize) + (c.ownClock ? ", own clock" : ", host");
        EXPECT_EQ (other.hits, reference.hits) << what;
        float worst = 0.0f;
        int where = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) length; ++i)
                if (const float d = std::abs (other.audio.getSample (ch, i) - reference.audio.getSample (ch, i)); d > worst)
                {
                    worst = d;
                    where = i;
                }
        EXPECT_LE (worst, 1.0e-6f) << what << " at sample " << where << " of " << reference.audio.getSample (0, where);
    }
}

} // namespace
} // namespace bexil::test
