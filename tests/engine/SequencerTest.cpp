/*
 * Drives the sequencer through RenderFixture. Each test writes a Pattern into a processor slot,
 * renders a span of samples in fixed-size blocks, and then compares the logged hits by absolute
 * sample, pad, gain, tune, decay and accent. The expected numbers assume 24000 samples a beat, so
 * a 1/16 step is 6000 samples and a 16-step bar is 96000. Tests that loop over cases call SetUp
 * again for each case, so the log holds only that case's hits. Timing is checked across block
 * sizes, pattern switches, chains, fills, probability and humanize.
 */
#include "tests/support/RenderFixture.h"

#include "engine/Sequencer.h"

#include <set>

namespace bexil::test
{
namespace
{

// This is about 1.778, the level that accented hits take instead of the velocity curve.
const float accentGain = std::pow (10.0f, 5.0f / 20.0f); // the "accent" parameter's default, 5 dB

// The velocity curve expected below the accent threshold: velocity 100 maps to 1.0 and 50 to about
// 0.379.
float curve (int velocity) { return std::pow ((float) velocity / 100.0f, 1.4f); }

// Sample, pad, tune and accent must match exactly, while gain and decay allow 1e-6 for float
// rounding. A size mismatch stops the comparison before any index is read.
void expectHits (const std::vector<LoggedHit>& actual, const std::vector<LoggedHit>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].sample, expected[i].sample) << what << " hit " << i;
        EXPECT_EQ (actual[i].pad, expected[i].pad) << what << " hit " << i;
        EXPECT_NEAR (actual[i].gain, expected[i].gain, 1.0e-6) << what << " hit " << i;
        EXPECT_EQ (actual[i].tune, expected[i].tune) << what << " hit " << i;
        EXPECT_NEAR (actual[i].decay, expected[i].decay, 1.0e-6) << what << " hit " << i;
        EXPECT_EQ (actual[i].accent, expected[i].accent) << what << " hit " << i;
    }
}

class Sequencer : public RenderFixture
{
protected:
    // Every test starts with the host transport playing; tests that need it stopped clear the flag
    // themselves.
    void SetUp() override
    {
        RenderFixture::SetUp();
        playHead.isPlaying = true;
    }

    // Builds an empty pattern. stepSize 0 to 3 selects 1/16, 1/16 triplet, 1/8 or 1/32, as the
    // cases below use them. swing is a percentage in which 50 is straight, and length counts
    // steps.
    Pattern pattern (int stepSize = 0, int swing = 50, int length = 16)
    {
        Pattern p;
        p.stepSize = stepSize;
        p.swing = swing;
        p.length = length;
        return p;
    }
};

// Each case puts one step on the snare row (row 1) and renders one pass. The cases pass hit
// arguments in the order velocity, repeat, probability, condition, tune and decay, where repeat 1
// makes a flam and 2 or more a ratchet.
TEST_F (Sequencer, StepsLandOnTheirSamplesWithTheirGains)
{
    struct Case
    {
        const char* what;
        int stepSize;
        int swing;
        int col;
        Step step;
        std::vector<LoggedHit> expected; // on the snare row
    };
    // Velocity 100 is the curve's unity point, so plain hits expect a gain of exactly 1.
    const float g = 1.0f;
    // Worked numbers: swing 75 adds 3000 samples to an odd step and swing 60 adds 1200, which is
    // 120 samples per swing point above 50. The flam's 1056 samples are 22 ms at 48 kHz. A ratchet
    // splits its step evenly (6000 / 4 = 1500) and rises linearly from 0.7 to 1.0 of the hit's
    // gain. A decay of 30 arrives as 0.3.
    const Case cases[] = {
        { "1/16 step", 0, 50, 1, hit (100), { { 6000, 1, g, 0, 0, 0 } } },
        { "swing 75 delays an odd step by an eighth of a beat", 0, 75, 1, hit (100), { { 9000, 1, g, 0, 0, 0 } } },
        { "swing leaves even steps alone", 0, 75, 2, hit (100), { { 12000, 1, g, 0, 0, 0 } } },
        { "swing 60", 0, 60, 3, hit (100), { { 18000 + 1200, 1, g, 0, 0, 0 } } },
        { "1/16 triplet", 1, 50, 3, hit (100), { { 12000, 1, g, 0, 0, 0 } } },
        { "1/8", 2, 50, 1, hit (100), { { 12000, 1, g, 0, 0, 0 } } },
        { "1/32", 3, 50, 1, hit (100), { { 3000, 1, g, 0, 0, 0 } } },
        { "quiet step follows the velocity curve", 0, 50, 0, hit (50), { { 0, 1, curve (50), 0, 0, 0 } } },
        { "velocity 119 is not yet accented", 0, 50, 0, hit (119), { { 0, 1, curve (119), 0, 0, 0 } } },
        { "velocity 120 takes the accent level", 0, 50, 0, hit (120), { { 0, 1, accentGain, 0, 0, 1 } } },
        { "tune and decay offsets travel with the hit", 0, 50, 0, hit (100, 0, 100, 0, -5, 30),
          { { 0, 1, g, -5, 0.3f, 0 } } },
        { "flam: grace at half gain, main hit 22 ms later", 0, 50, 4, hit (100, 1),
          { { 24000, 1, 0.5f, 0, 0, 0 }, { 25056, 1, 1.0f, 0, 0, 0 } } },
        { "accented flam keeps the accent on the main hit", 0, 50, 4, hit (127, 1),
          { { 24000, 1, 0.5f * accentGain, 0, 0, 0 }, { 25056, 1, accentGain, 0, 0, 1 } } },
        { "flam on a swung step", 0, 75, 1, hit (100, 1), { { 9000, 1, 0.5f, 0, 0, 0 }, { 10056, 1, 1.0f, 0, 0, 0 } } },
        { "ratchet of 4 rises to full level, accent on the last", 0, 50, 4, hit (127, 4),
          { { 24000, 1, 0.7f * accentGain, 0, 0, 0 },
            { 25500, 1, 0.8f * accentGain, 0, 0, 0 },
            { 27000, 1, 0.9f * accentGain, 0, 0, 0 },
            { 28500, 1, accentGain, 0, 0, 1 } } },
        { "ratchet of 2 on a triplet step", 1, 50, 2, hit (100, 2),
          { { 8000, 1, 0.7f, 0, 0, 0 }, { 10000, 1, 1.0f, 0, 0, 0 } } },
        { "ratchet of 3 on a 1/32 step", 3, 50, 2, hit (100, 3),
          { { 6000, 1, 0.7f, 0, 0, 0 }, { 7000, 1, 0.85f, 0, 0, 0 }, { 8000, 1, 1.0f, 0, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        // Resets the fixture for each case, so log.hits holds only this case's pass.
        SetUp();
        auto p = pattern (c.stepSize, c.swing);
        p.steps[1][(size_t) c.col] = c.step;
        processor->writeLivePattern (0, p);
        // One pass is 16 steps of the chosen size: 16 × 0.25 × 24000 = 96000 samples at 1/16, or
        // 48000 at 1/32.
        const auto passSamples = (int64_t) (16 * stepBeats (c.stepSize) * samplesPerBeat);
        run (passSamples, 512);
        expectHits (log.hits, c.expected, c.what);
    }
}

// Row 0 has probability 0, row 1 has 100 and row 2 has 50, each on all 16 steps, over eight
// one-bar passes.
TEST_F (Sequencer, ProbabilityDrawsPerStepAndRun)
{
    auto p = pattern();
    for (int col = 0; col < 16; ++col)
    {
        p.steps[0][(size_t) col] = hit (100, 0, 0);   // never
        p.steps[1][(size_t) col] = hit (100, 0, 100); // always
        p.steps[2][(size_t) col] = hit (100, 0, 50);
    }
    processor->writeLivePattern (0, p);
    const int passes = 8;
    run (passes * 96000, 512);

    EXPECT_TRUE (log.onPad (0).empty());
    EXPECT_EQ (log.onPad (1).size(), (size_t) (16 * passes));

    const auto drawn = log.samplesOf (2);
    // From 128 draws at 50 %, the count must fall strictly between a quarter and three quarters,
    // that is between 32 and 96.
    EXPECT_GT (drawn.size(), (size_t) (16 * passes / 4));
    EXPECT_LT (drawn.size(), (size_t) (16 * passes * 3 / 4));

    // Which steps play changes from pass to pass ...
    std::set<std::vector<int>> selections;
    for (int pass = 0; pass < passes; ++pass)
    {
        std::vector<int> steps;
        // Maps each hit back to its pass (96000 samples) and its step (6000 samples), so each pass
        // yields the list of steps it played.
        for (auto s : drawn)
            if (s / 96000 == pass)
                steps.push_back ((int) (s % 96000) / 6000);
        selections.insert (steps);
    }
    // At least two passes must have chosen different steps, so the draw is not one fixed mask
    // repeated.
    EXPECT_GT (selections.size(), 1u);

    // ... is the same for the same run of the transport ...
    const auto first = drawn;
    // The same render with 4096-sample blocks must draw identically, so the draws follow transport
    // position, not block size.
    SetUp();
    processor->writeLivePattern (0, p);
    run (passes * 96000, 4096);
    EXPECT_EQ (log.samplesOf (2), first);

    // ... and differs once the transport restarts.
    playHead.isPlaying = false;
    // One stopped block between the runs lets the processor see the transport stop and start
    // again.
    run (512, 512);
    playHead.isPlaying = true;
    log.hits.clear();
    const auto restart = position;
    // The fixture's position keeps counting, so this offset makes the reported host position read
    // beat 0 again at the restart.
    positionOffset = -(double) restart / samplesPerBeat; // the host starts again from beat 0
    run (passes * 96000, 512);
    std::vector<int64_t> again;
    // Shifts each hit back by the restart sample so the two runs compare step for step.
    for (auto s : log.samplesOf (2))
        again.push_back (s - restart);
    EXPECT_NE (again, first);
}

// Row 0 and row 10 each carry a condition on step 0. Each case renders two bars and counts only
// the hits exactly at the start of the bar that should be the fill bar. In a fill bar the kick
// plays there and the cowbell does not; without a fill it is the reverse.
TEST_F (Sequencer, ConditionsFollowEveryKindOfFill)
{
    enum class Fill
    {
        none,
        heldKey,
        heldNote,
        requested,
        automatic,
    };
    struct Case
    {
        const char* what;
        Fill fill;
        bool fillBar;
    };
    const Case cases[] = {
        { "no fill", Fill::none, false },
        { "fill held by key", Fill::heldKey, true },
        { "fill held by note 32", Fill::heldNote, true },
        { "requested fill window", Fill::requested, true },
        { "automatic fill, every 2 bars: bar 1", Fill::automatic, true },
    };

    for (const auto& c : cases)
    {
        SetUp();
        auto p = pattern();
        p.steps[0][0] = hit (100, 0, 100, 1);  // kick only in fill bars
        p.steps[10][0] = hit (100, 0, 100, 2); // cowbell never in fill bars
        processor->writeLivePattern (0, p);

        std::vector<TimedMidi> midi;
        if (c.fill == Fill::heldKey)
            processor->fillHeldByKey = true;
        if (c.fill == Fill::heldNote)
            midi.push_back (noteOn (0, 32, 100));
        if (c.fill == Fill::requested)
            processor->fillRequested = true;
        if (c.fill == Fill::automatic)
            setParam ("autofill", 1);

        run (2 * 96000, 512, midi);
        // The second bar: bar 1 for the automatic fill; the others hold or request for the first.
        const int64_t from = c.fill == Fill::automatic ? 96000 : 0;
        const auto kicks = log.samplesOf (0);
        const auto bells = log.samplesOf (10);
        EXPECT_EQ (std::count (kicks.begin(), kicks.end(), from), c.fillBar ? 1 : 0) << c.what;
        EXPECT_EQ (std::count (bells.begin(), bells.end(), from), c.fillBar ? 0 : 1) << c.what;
    }
}

// Pads 0, 1 and 4 play on all 80 steps at velocity 95, and autofill is set to every 4 bars. The
// kick must still land once on every step. Hats and plain snares must vanish from the fill window,
// unless the pattern has its own fill-conditioned step, which suppresses the automatic fill
// altogether.
TEST_F (Sequencer, AutomaticFillReplacesTheLastBeatAndEndsWithACrash)
{
    struct Case
    {
        const char* what;
        bool cymbalOnStepZero;
        bool ownFillStep;
    };
    const Case cases[] = {
        { "plain pattern", false, false },
        { "cymbal already on step 0", true, false },
        { "pattern with its own fill steps", false, true },
    };

    for (const auto& c : cases)
    {
        SetUp();
        setParam ("autofill", 2); // every 4 bars
        auto p = pattern();
        for (int col = 0; col < 16; ++col)
        {
            p.steps[0][(size_t) col] = hit (95); // a level no table hit has
            p.steps[1][(size_t) col] = hit (95);
            p.steps[4][(size_t) col] = hit (95);
        }
        if (c.cymbalOnStepZero)
            p.steps[9][0] = hit (100);
        if (c.ownFillStep)
            p.steps[11][3] = hit (100, 0, 100, 1);
        processor->writeLivePattern (0, p);
        run (5 * 96000, 512);

        // 3 × 96000 + 12 × 6000 = 360000, so the window is the last beat of the fourth bar and
        // runs to 384000.
        const int64_t fillStart = 3 * 96000 + 12 * 6000; // step 12 of bar 3
        for (int64_t step = 0; step < 5 * 16; ++step)
        {
            const int64_t at = step * 6000;
            const bool silenced = ! c.ownFillStep && at >= fillStart && at < 4 * 96000;
            const auto hats = log.samplesOf (4);
            const auto kicks = log.samplesOf (0);
            EXPECT_EQ (std::count (kicks.begin(), kicks.end(), at), 1) << c.what << " step " << step;
            EXPECT_EQ (std::count (hats.begin(), hats.end(), at), silenced ? 0 : 1) << c.what << " step " << step;
            int plainSnares = 0;
            for (const auto& h : log.onPad (1))
                plainSnares += h.sample == at && std::abs (h.gain - curve (95)) < 1.0e-6f ? 1 : 0;
            EXPECT_EQ (plainSnares, silenced ? 0 : 1) << c.what << " step " << step;
        }

        // One table hit per section, all of one variant.
        std::vector<LoggedHit> table;
        // Any hit in the window at a level other than curve (95) must come from the fill table.
        for (const auto& h : log.hits)
            if (h.sample >= fillStart && h.sample < 4 * 96000 && std::abs (h.gain - curve (95)) > 1.0e-6f)
                table.push_back (h);
        if (c.ownFillStep)
        {
            EXPECT_TRUE (table.empty()) << c.what << ::testing::PrintToString (table);
        }
        else
        {
            bool matched = false;
            // Each table variant holds four one-step sections. One variant must match the logged
            // hits exactly and in order, comparing sample, pad, gain and accent but not tune or
            // decay.
            for (const auto& variant : fillTable)
            {
                std::vector<LoggedHit> expected;
                for (int section = 0; section < 4; ++section)
                {
                    const auto& f = variant[(size_t) section];
                    const int64_t at = fillStart + section * 6000;
                    const float g = f.velocity >= 120 ? accentGain : curve (f.velocity);
                    // A repeat below 2 gives one hit at the section start, accented at velocity
                    // 120 or more. Otherwise the section splits into repeat hits spaced 6000 /
                    // repeat apart, scaled by rising ratchetGain, with no accent.
                    if (f.repeat < 2)
                        expected.push_back ({ at, f.pad, g, 0, 0, f.velocity >= 120 ? 1.0f : 0.0f });
                    else
                        for (int j = 0; j < f.repeat; ++j)
                            expected.push_back ({ at + j * 6000 / f.repeat, f.pad, ratchetGain (j, f.repeat) * g, 0, 0, 0 });
                }
                if (expected.size() == table.size()
                    && std::equal (expected.begin(), expected.end(), table.begin(),
                                   [] (const LoggedHit& a, const LoggedHit& b)
                                   {
                                       return a.sample == b.sample && a.pad == b.pad
                                              && std::abs (a.gain - b.gain) < 1.0e-6f && a.accent == b.accent;
                                   }))
                    matched = true;
            }
            EXPECT_TRUE (matched) << c.what << ::testing::PrintToString (table);
        }

        // The bar after the fill opens with an accented cymbal, unless the pattern has one there or fills itself.
        const auto cymbals = log.onPad (9);
        std::vector<LoggedHit> expectedCymbals;
        // A cymbal already on step 0 plays at its plain gain at all five bar starts, and no extra
        // crash is added after the fill.
        if (c.cymbalOnStepZero)
        {
            for (int bar = 0; bar < 5; ++bar)
                expectedCymbals.push_back ({ bar * 96000, 9, 1.0f, 0, 0, 0 });
        }
        // Otherwise only the bar after the fill, at sample 384000, gets an accented crash. A
        // pattern with its own fill step gets no cymbal at all.
        if (! c.cymbalOnStepZero && ! c.ownFillStep)
            expectedCymbals.push_back ({ 4 * 96000, 9, accentGain, 0, 0, 1 });
        expectHits (cymbals, expectedCymbals, c.what);
    }
}

// The pattern is 16 eighths, so one pass is 8 beats, and the request is raised inside the
// 500-sample block that holds the request beat. With more than a beat left, the fill takes this
// pass's last beat (7 to 8). At 7.5 only half a beat remains, so the fill moves to the next pass's
// last beat (15 to 16).
TEST_F (Sequencer, RequestedFillPlaysAtTheEndOfThePass)
{
    struct Case
    {
        const char* what;
        double requestBeat;
        double fillBeat; // the pattern's last beat that the window covers
    };
    const Case cases[] = {
        { "more than a beat left: this pass", 5.0, 7.0 },
        { "less than a beat left: the next pass", 7.5, 15.0 },
    };

    for (const auto& c : cases)
    {
        SetUp();
        auto p = pattern (2); // 16 eighths: 8 beats, two bars
        for (int col = 0; col < 16; ++col)
            p.steps[1][(size_t) col] = hit (95); // a level no table hit has
        processor->writeLivePattern (0, p);

        const auto requestAt = (int64_t) (c.requestBeat * samplesPerBeat);
        run (24 * (int64_t) samplesPerBeat, 500,
             {},
             [&] (int64_t start)
             {
                 if (start <= requestAt && requestAt < start + 500)
                     processor->fillRequested = true;
             });

        // The plain snare goes quiet exactly on the fill's beat and nowhere else.
        std::set<int64_t> snares;
        for (const auto& h : log.onPad (1))
            if (std::abs (h.gain - curve (95)) < 1.0e-6f)
                snares.insert (h.sample);
        // 48 eighth notes cover the 24 rendered beats, which is three passes.
        for (int step = 0; step < 48; ++step)
        {
            const double beat = step * 0.5;
            const bool fill = beat >= c.fillBeat && beat < c.fillBeat + 1.0;
            EXPECT_EQ (snares.count (beatSample (beat)), fill ? 0u : 1u) << c.what << " beat " << beat;
        }
        // Once the fill has played, nothing may remain pending.
        EXPECT_FALSE (processor->statusFillPending.load()) << c.what;
    }
}

// While the transport is stopped, the request is taken out of fillRequested and kept as pending
// status. After playback starts from beat 0, it stays pending while the fill window is still
// ahead.
TEST_F (Sequencer, FillRequestedWhileStoppedWaitsForPlayback)
{
    playHead.isPlaying = false;
    processor->fillRequested = true;
    run (1024, 512);
    EXPECT_TRUE (processor->statusFillPending.load());
    EXPECT_FALSE (processor->fillRequested.load());

    playHead.isPlaying = true;
    positionOffset = -(double) position / samplesPerBeat;
    run (512, 512);
    EXPECT_TRUE (processor->statusFillPending.load()); // the window lies ahead
    EXPECT_TRUE (processor->statusFillActive.load());   // a one-bar pattern: the whole pass is its last bar
}

// Pattern A has kicks on steps 0 and 8. Pattern B is 12 triplets on the snare row, 2 beats or
// 48000 samples a pass. The switch to B is asked for during A's first pass and must take effect at
// A's end, sample 96000. This must hold for blocks of 37, 512 and 4096 samples, so block edges
// must not shift the switch.
TEST_F (Sequencer, QueuedPatternStartsExactlyAtThePassBoundary)
{
    for (int blockSize : { 37, 512, 4096 })
    {
        SetUp();
        auto a = pattern();
        a.steps[0][0] = hit (100);
        a.steps[0][8] = hit (100);
        processor->writeLivePattern (0, a);
        auto b = pattern (1, 50, 12); // 12 triplets: 2 beats
        b.steps[1][0] = hit (100);
        b.steps[1][1] = hit (100);
        processor->writeLivePattern (1, b);

        bool asked = false;
        run (8 * (int64_t) samplesPerBeat, blockSize, {},
             [&] (int64_t start)
             {
                 if (! asked && start >= 24000)
                 {
                     processor->selectPattern (1);
                     // selectPattern only queues the pattern; the current one keeps playing until
                     // its pass ends.
                     EXPECT_EQ (processor->queuedPatternIndex.load(), 1);
                     asked = true;
                 }
             });

        EXPECT_EQ (log.samplesOf (0), (std::vector<int64_t> { 0, 48000 })) << blockSize;
        // These are two passes of B at 96000 and 144000, each with a second snare one triplet
        // (4000 samples) later.
        EXPECT_EQ (log.samplesOf (1), (std::vector<int64_t> { 96000, 100000, 144000, 148000 })) << blockSize;
        EXPECT_EQ (processor->currentPatternIndex.load(), 1);
        // -1 marks an empty queue once the switch has happened.
        EXPECT_EQ (processor->queuedPatternIndex.load(), -1);
    }
}

// Pattern A swings at 75 and has a 4-hit ratchet on its last step: 90000 plus 3000 of swing gives
// 93000, then hits every 1500 samples. Whether A gives way to a queued pattern or to the next
// chain slot, all four hits play even past 96000, while A's own next pass never starts.
TEST_F (Sequencer, HitsThatReachPastTheirPatternStillPlay)
{
    // A swung ratchet on the last step rolls past the end of its pass: 3.875, 3.9375, 4.0, 4.0625 beats.
    const std::vector<int64_t> roll { 93000, 94500, 96000, 97500 };
    struct Case
    {
        const char* what;
        bool chain;
    };
    for (const auto& c : { Case { "queued switch", false }, Case { "next chain slot", true } })
    {
        SetUp();
        auto a = pattern (0, 75);
        a.steps[2][15] = hit (100, 4);
        a.steps[0][0] = hit (100);
        processor->writeLivePattern (0, a);
        auto b = pattern();
        b.steps[3][0] = hit (100);
        processor->writeLivePattern (1, b);

        bool asked = false;
        if (c.chain)
        {
            // Each slot pairs a pattern index, a pass count and a fill flag, as the chain tests
            // use them. chainloop 0 leaves the chain unlooped.
            processor->setChain ({ { 0, 1, false }, { 1, 1, false } });
            setParam ("chain", 1);
            setParam ("chainloop", 0);
        }
        // 37-sample blocks put the block edges off the step grid.
        run (6 * (int64_t) samplesPerBeat, 37, {},
             [&] (int64_t start)
             {
                 if (! c.chain && ! asked && start >= 24000)
                 {
                     processor->selectPattern (1);
                     asked = true;
                 }
             });

        EXPECT_EQ (log.samplesOf (2), roll) << c.what;
        EXPECT_EQ (log.samplesOf (0), (std::vector<int64_t> { 0 })) << c.what; // the old pattern's next pass is gone
        EXPECT_EQ (log.samplesOf (3), (std::vector<int64_t> { 96000 })) << c.what;
    }
}

// Slot 1 plays A (16 plain snares a pass) twice with its fill flag set, and slot 2 plays B (4
// eighths) once. One loop is 96000 × 2 + 48000 = 240000 samples.
TEST_F (Sequencer, ChainSlotWithFillHandsACrashToTheNextSlot)
{
    auto a = pattern();
    for (int col = 0; col < 16; ++col)
        a.steps[1][(size_t) col] = hit (95); // a level no table hit has
    processor->writeLivePattern (0, a);
    auto b = pattern (2, 50, 4); // 2 beats
    b.steps[0][0] = hit (100);
    processor->writeLivePattern (1, b);
    processor->setChain ({ { 0, 2, true }, { 1, 1, false } });
    setParam ("chain", 1);
    setParam ("chainloop", 1);

    run (20 * (int64_t) samplesPerBeat, 512); // 10 beats a loop: A1 twice with a fill, then B1

    // The fill window is the last bar of the slot: A1's second pass, whose last beat becomes table hits.
    std::set<int64_t> plain;
    for (const auto& h : log.onPad (1))
        if (std::abs (h.gain - curve (95)) < 1.0e-6f)
            plain.insert (h.sample);
    // Steps 28 to 31 of the slot's 32 steps are the last beat of A's second pass, where the fill
    // goes in both loops.
    for (int loop = 0; loop < 2; ++loop)
        for (int step = 0; step < 32; ++step)
        {
            const int64_t at = loop * 240000 + step * 6000;
            EXPECT_EQ (plain.count (at), step >= 28 ? 0u : 1u) << "loop " << loop << " step " << step;
        }

    // B1 follows a slot that ended in a fill: it opens with a crash. A1 after B1 does not.
    std::vector<LoggedHit> expectedCymbals { { 192000, 9, accentGain, 0, 0, 1 }, { 432000, 9, accentGain, 0, 0, 1 } };
    expectHits (log.onPad (9), expectedCymbals, "crash");
}

// With humanize at full, kicks play on all 64 steps of four bars and accented flams play on the
// snare row; every hit's timing and gain are then checked against the humanize limits.
TEST_F (Sequencer, HumanizeDelaysAndVariesWithinItsRange)
{
    setParam ("human", 1.0f);
    auto p = pattern();
    for (int col = 0; col < 16; ++col)
    {
        p.steps[0][(size_t) col] = hit (100);
        p.steps[1][(size_t) col] = hit (127, 1);
    }
    processor->writeLivePattern (0, p);
    run (4 * 96000, 512);

    // At most 0.008 beat per 60 BPM of delay: 0.016 beat, 384 samples, at 120 BPM; gain within 15 %.
    const auto kicks = log.onPad (0);
    ASSERT_EQ (kicks.size(), 64u);
    std::set<int64_t> delays;
    for (size_t i = 0; i < kicks.size(); ++i)
    {
        const int64_t delay = kicks[i].sample - (int64_t) i * 6000;
        // Humanize only ever delays a hit and never pulls it early.
        EXPECT_GE (delay, 0);
        EXPECT_LT (delay, 384);
        EXPECT_GE (kicks[i].gain, 0.85f - 1.0e-6f);
        EXPECT_LE (kicks[i].gain, 1.15f + 1.0e-6f);
        delays.insert (delay);
    }
    // More than half of the 64 kicks must have distinct delays, so the offset is drawn per hit.
    EXPECT_GT (delays.size(), 32u);

    // A flam's two hits move together: the main hit stays one flam time after the grace hit.
    const auto snares = log.onPad (1);
    ASSERT_EQ (snares.size(), 128u);
    for (size_t i = 0; i < snares.size(); i += 2)
    {
        // The two hits of a flam share one humanize draw: the grace hit keeps half the main hit's
        // gain, and the main hit stays 1056 samples later, within one sample.
        EXPECT_NEAR ((double) (snares[i + 1].sample - snares[i].sample), 1056.0, 1.0);
        EXPECT_NEAR (snares[i].gain * 2.0f, snares[i + 1].gain, 1.0e-5f);
    }
}

// The first run renders samples 0 to 5999. The step at 6000, the editor trigger pushed between the
// runs and the MIDI note therefore all fall on the first sample of the second run. The expected
// order is the editor's pad 3, then note 36's pad 0, then the sequencer's snare.
TEST_F (Sequencer, HitsAtOneSampleKeepTheOrderTheyWereMadeIn)
{
    // Editor hits first; then each MIDI event after what the sequencer had due before it, and before what is due
    // from its own sample on.
    auto p = pattern();
    p.steps[1][1] = hit (100); // sample 6000
    processor->writeLivePattern (0, p);
    run (6000, 6000);
    processor->pushUiTrigger (3, 100);
    run (6000, 6000, { noteOn (6000, 36, 100) });

    ASSERT_EQ (log.hits.size(), 3u);
    EXPECT_EQ (log.hits[0].pad, 3);
    EXPECT_EQ (log.hits[1].pad, 0);
    EXPECT_EQ (log.hits[2].pad, 1);
    for (const auto& h : log.hits)
        EXPECT_EQ (h.sample, 6000);
}

} // namespace
} // namespace bexil::test
