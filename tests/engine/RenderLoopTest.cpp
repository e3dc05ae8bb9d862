#include "tests/support/RenderFixture.h"

#include "engine/FactoryBeats.h"
#include "engine/MasterSection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace bexil::test
{
namespace
{

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

int zeroCrossings (const float* x, int n)
{
    int count = 0;
    for (int i = 1; i < n; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return count;
}

/** A host whose position moves at another pace than the tempo it reports: the position at each run sample. */
struct LaggingHost
{
    std::string what;
    double reported;
    std::function<double (int64_t)> beatAt;
};

std::function<double (int64_t)> steadyAt (double bpm)
{
    return [bpm] (int64_t sample) { return (double) sample * bpm / 60.0 / 48000.0; };
}

/** A bar at the first tempo, then a ramp over eight bars whose tempo is a linear function of the position, then the
    second tempo. The bar before: a ramp that started with the run would look like a wrong tempo in the second block,
    with nothing yet to tell how its pace changes. */
std::function<double (int64_t)> rampAt (double from, double to)
{
    constexpr double leadIn = 4.0, length = 32.0;
    const double slope = (to - from) / length; // BPM per beat
    const double rampStart = leadIn * 60.0 / from;
    const double rampEnd = rampStart + 60.0 / slope * std::log (to / from);
    return [=] (int64_t sample)
    {
        const double seconds = (double) sample / 48000.0;
        if (seconds <= rampStart)
            return seconds * from / 60.0;
        if (seconds <= rampEnd)
            return leadIn + from / slope * std::expm1 (slope * (seconds - rampStart) / 60.0);
        return leadIn + length + (seconds - rampEnd) * to / 60.0;
    };
}

std::vector<LaggingHost> laggingHosts()
{
    return {{"100 BPM reported, moving at 130", 100.0, steadyAt (130.0)},
            {"160 BPM reported, moving at 130", 160.0, steadyAt (130.0)},
            {"200 BPM reported, moving at 130", 200.0, steadyAt (130.0)},
            {"a ramp 100 -> 200 reported at 100", 100.0, rampAt (100.0, 200.0)},
            {"a ramp 200 -> 100 reported at 200", 200.0, rampAt (200.0, 100.0)}};
}

/** The first sample at which the host's position has reached the beat, where the host puts a hit on that beat. */
int64_t sampleWhereHostReaches (const std::function<double (int64_t)>& beatAt, double beat)
{
    int64_t low = 0, high = 1;
    while (beatAt (high) < beat)
        high *= 2;
    while (low < high)
    {
        const int64_t mid = (low + high) / 2;
        if (beatAt (mid) < beat - 1.0e-9)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

/** How far the hits played from the sample from on are from where they were due, and how many more were played than
    were due (negative: lost). With as many played as due, each is held to its own due sample, so that a lost hit
    cannot hide behind a doubled one. */
struct Placement
{
    int64_t worst = 0;
    int64_t surplus = 0;
};

Placement comparePlacement (const std::vector<int64_t>& played, const std::vector<int64_t>& due, int64_t from)
{
    Placement result;
    result.surplus = (int64_t) played.size() - (int64_t) due.size();
    for (size_t i = 0; i < played.size(); ++i)
    {
        if (played[i] < from)
            continue;
        int64_t error = std::numeric_limits<int64_t>::max();
        if (result.surplus == 0)
            error = std::abs (played[i] - due[i]);
        else
            for (const auto d : due)
                error = std::min (error, std::abs (played[i] - d));
        result.worst = std::max (result.worst, error);
    }
    return result;
}

class RenderLoop : public RenderFixture
{
protected:
    Pattern kickEveryBeat()
    {
        Pattern p;
        for (int col = 0; col < 16; col += 4)
            p.steps[0][(size_t) col] = hit (100);
        return p;
    }
};

TEST (SoftClip, PassesUpToTheKneeAndBendsAbove)
{
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 0.5f },
        { -0.9f, -0.9f },
        { 0.95f, 0.9f + 0.1f * std::tanh (0.5f) },
        { -1.0f, -(0.9f + 0.1f * std::tanh (1.0f)) },
        { 10.0f, 1.0f },
        { inf, 1.0f },
        { -inf, -1.0f },
        { nan, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (softClip (c.in), c.out, 1.0e-6f) << c.in;
}

TEST_F (RenderLoop, MonoBufferGetsSilenceAndNothingElseHappens)
{
    processor->clockRunRequested = true;
    processor->writeLivePattern (0, kickEveryBeat());
    juce::AudioBuffer<float> mono (1, 512);
    mono.clear();
    mono.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 100), 0);
    processor->processBlock (mono, midi);

    EXPECT_EQ (mono.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (log.hits.empty());
    EXPECT_EQ (processor->heldPatternNotes.load(), 0u);
    EXPECT_FALSE (processor->statusPlaying.load());
    EXPECT_EQ (processor->ownClockBeat, 0.0);
}

TEST_F (RenderLoop, WhateverTheHostLeftInTheBufferComesBackAsZeros)
{
    // Hosts hand over buffers holding anything, and channels are only read where they already hold zeros: junk at
    // the start, at the end, in the middle or in a short tail of a channel, a negative zero or a channel full of junk
    // must all become positive zeros when nothing plays.
    const float junk[] = {nan, -0.0f, 0.25f, -inf};
    const int channels = processor->getTotalNumOutputChannels();
    ASSERT_GT (channels, 2);
    for (const int blockSize : {100, 512, 7})
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        buffer.clear();
        for (int ch = 0; ch < channels; ++ch)
        {
            const int positions[] = {0, 31, 32, 95, blockSize - 1, blockSize / 2};
            const int at = std::min (positions[(size_t) ch % std::size (positions)], blockSize - 1);
            buffer.setSample (ch, at, junk[(size_t) ch % std::size (junk)]);
        }
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channels - 1, i, 1.0f);

        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
        {
            int nonZero = 0;
            for (int i = 0; i < blockSize; ++i)
            {
                uint32_t bits = 0;
                const float v = buffer.getSample (ch, i);
                std::memcpy (&bits, &v, sizeof (bits));
                nonZero += bits != 0 ? 1 : 0;
            }
            EXPECT_EQ (nonZero, 0) << "block of " << blockSize << ", channel " << ch;
        }
    }
}

TEST_F (RenderLoop, StoppedTransportTakesAQueuedPatternAtOnce)
{
    processor->queuedPatternIndex = 5;
    run (512, 512);
    EXPECT_EQ (processor->currentPatternIndex.load(), 5);
    EXPECT_EQ (processor->queuedPatternIndex.load(), -1);
}

TEST_F (RenderLoop, HostTransportValuesAreSanitised)
{
    struct Case
    {
        const char* what;
        bool hasPpq;
        double ppq;
        bool hasTempo;
        double tempo;
        int numerator;
        int denominator;
        bool playing;
        double bpm;
        int sigNumerator;
        int sigDenominator;
    };
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    const double infD = std::numeric_limits<double>::infinity();
    // The "tempo" parameter is 90 throughout: it stands in for a tempo the host does not give.
    const Case cases[] = {
        { "plain", true, 0, true, 120, 4, 4, true, 120, 4, 4 },
        { "tempo not a number", true, 0, true, nanD, 4, 4, true, 90, 4, 4 },
        { "tempo infinite", true, 0, true, infD, 4, 4, true, 90, 4, 4 },
        { "no tempo", true, 0, false, 0, 4, 4, true, 90, 4, 4 },
        { "tempo too fast", true, 0, true, 1000, 4, 4, true, 400, 4, 4 },
        { "tempo too slow", true, 0, true, 5, 4, 4, true, 20, 4, 4 },
        { "tempo negative", true, 0, true, -120, 4, 4, true, 20, 4, 4 },
        { "position not a number", true, nanD, true, 120, 4, 4, false, 120, 4, 4 },
        { "position infinite", true, -infD, true, 120, 4, 4, false, 120, 4, 4 },
        { "position absurdly far", true, 1.0e15, true, 120, 4, 4, false, 120, 4, 4 },
        { "position far, bars short", true, 9.9e8, true, 120, 1, 64, true, 120, 1, 64 },
        { "no position", false, 0, true, 120, 4, 4, false, 120, 4, 4 },
        { "signature 0/0", true, 0, true, 120, 0, 0, true, 120, 1, 1 },
        { "signature 7/8", true, 0, true, 120, 7, 8, true, 120, 7, 8 },
        { "signature huge", true, 0, true, 120, 100000, -5, true, 120, 64, 1 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setParam ("tempo", 90);
        processor->writeLivePattern (0, kickEveryBeat());
        playHead.isPlaying = true;
        playHead.hasPpq = c.hasPpq;
        playHead.hasTempo = c.hasTempo;
        playHead.tempo = c.tempo;
        playHead.numerator = c.numerator;
        playHead.denominator = c.denominator;
        positionOffset = c.ppq;
        const auto out = run (2048, 512);

        EXPECT_EQ (processor->statusPlaying.load(), c.playing) << c.what;
        EXPECT_EQ (processor->statusBpm.load(), c.bpm) << c.what;
        EXPECT_EQ (processor->timeSigNumerator.load(), c.sigNumerator) << c.what;
        EXPECT_EQ (processor->timeSigDenominator.load(), c.sigDenominator) << c.what;
        EXPECT_TRUE (allFinite (out)) << c.what;
        EXPECT_EQ (log.hits.size(), c.playing ? 1u : 0u) << c.what;
    }
}

TEST_F (RenderLoop, ContinuingBlocksJoinThroughTheHostsRounding)
{
    // Busy 1/32 steps with swing and flams at a tempo whose steps fall between samples, so hits sit near block edges.
    Pattern p;
    p.stepSize = 3;
    p.swing = 63;
    p.length = 32;
    for (int col = 0; col < 32; ++col)
        p.steps[(size_t) (col % 12)][(size_t) col] = hit (60 + col, col % 5 == 1 ? 1 : 0);
    const auto render = [&] (double rounding, int blockSize)
    {
        SetUp();
        playHead.isPlaying = true;
        playHead.tempo = 133.0;
        roundTo = rounding;
        processor->writeLivePattern (0, p);
        run (400000, blockSize);
        return log.hits;
    };

    const auto exact = render (0.0, 512);
    ASSERT_GT (exact.size(), 150u);
    for (int blockSize : {37, 480, 512, 4096, 8192})
        EXPECT_EQ (render (1.0 / 1920.0, blockSize), exact) << "rounded to 1/1920 beat, blocks of " << blockSize;
}

TEST_F (RenderLoop, AHostThatJumpsIsFollowed)
{
    // A jump of at most an eighth of a beat is drift: a kick it skips plays at once, one it goes back over does not
    // play again. A larger jump relocates: the skipped kicks are gone, the ones gone back over play again. So also
    // with blocks longer than a third of a beat, which a host whose position moves at another pace than its tempo
    // can drift by.
    struct Case
    {
        const char* what;
        int64_t at;  // run sample from which the host position is shifted (a block start)
        double jump; // beats added to the host position from there on
        int blockSize = 500;
    };
    const Case cases[] = {
        { "two beats on", 100000, 2.0 },
        { "a beat back", 100000, -1.0 },
        { "a little on", 100000, 0.01 },
        { "a little on, over a kick", 95500, 0.05 },
        { "a little back, over a kick", 97000, -0.1 },
        { "a quarter beat on, over a kick", 95500, 0.25 },
        { "a quarter beat back, over a kick", 97000, -0.25 },
        { "a beat on, over a kick", 95500, 1.0 },
        { "a bar back, as a loop does", 96000, -4.0 },
        { "a little on, over a kick, in blocks of 8192", 11 * 8192, 0.1, 8192 },
        { "a little back, over a kick, in blocks of 8192", 12 * 8192, -0.1, 8192 },
        { "a third of a beat on, over a kick, in blocks of 8192", 11 * 8192, 0.3, 8192 },
        { "a third of a beat back, over a kick, in blocks of 8192", 12 * 8192, -0.3, 8192 },
        { "a bar back, as a loop does, in blocks of 8192", 12 * 8192, -4.0, 8192 },
    };
    constexpr int64_t end = 200000;
    for (const auto& c : cases)
    {
        SetUp();
        playHead.isPlaying = true;
        processor->writeLivePattern (0, kickEveryBeat());
        run (c.at, c.blockSize);
        positionOffset = c.jump;
        run (end - c.at, c.blockSize);

        // Kicks on every whole host beat: before the jump on the run's own, after it on the shifted ones.
        const bool drift = std::abs (c.jump) <= 0.125;
        std::vector<int64_t> expected;
        for (int beat = 0; beat < 12; ++beat)
        {
            const auto before = (int64_t) std::ceil (beat * samplesPerBeat - 1.0e-6);
            const auto after = (int64_t) std::ceil ((beat - c.jump) * samplesPerBeat - 1.0e-6);
            if (before < c.at)
                expected.push_back (before);
            else if (after < c.at && drift)
                expected.push_back (c.at);
            if (after >= c.at && after < end && ! (drift && before < c.at))
                expected.push_back (after);
        }
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (log.samplesOf (0), expected) << c.what;
    }
}

TEST_F (RenderLoop, AHostWhosePositionMovesAtAnotherTempoLosesAndRepeatsNoStep)
{
    // A host with a tempo ramp reports one tempo while its position moves at another. Every step still sounds once,
    // at most a block away from where the position puts it.
    constexpr double moving = 130.0;
    const double samplesPerMovingBeat = 48000.0 * 60.0 / moving;
    Pattern p;
    p.swing = 58;
    for (int col = 0; col < 16; ++col)
        p.steps[(size_t) (col % 12)][(size_t) col] = hit (70 + col);
    const double swingBeats = (58 * 2.0 / 100.0 - 1.0) * 0.25;

    // Up to half a step past beat 16, so the last step is due well inside the run and the next one well outside.
    const auto total = (int64_t) std::ceil (16.125 * samplesPerMovingBeat);
    std::array<std::vector<int64_t>, 12> due;
    for (int s = 0; s <= 64; ++s)
    {
        const double beat = s * 0.25 + (s % 2 == 1 ? swingBeats : 0.0);
        due[(size_t) (s % 16 % 12)].push_back ((int64_t) std::ceil (beat * samplesPerMovingBeat - 1.0e-6));
    }

    for (double reported : { 100.0, 125.0, 135.0, 160.0 })
    {
        for (int blockSize : { 64, 512, 1024 })
        {
            SetUp();
            playHead.isPlaying = true;
            playHead.tempo = reported;
            positionTempo = moving;
            processor->writeLivePattern (0, p);
            run (total, blockSize);

            const auto what = "reported " + std::to_string ((int) reported) + " BPM, blocks of " + std::to_string (blockSize);
            for (int pad = 0; pad < 12; ++pad)
            {
                const auto played = log.samplesOf (pad);
                ASSERT_EQ (played.size(), due[(size_t) pad].size()) << what << ", pad " << pad;
                for (size_t i = 0; i < played.size(); ++i)
                    EXPECT_LE (std::abs (played[i] - due[(size_t) pad][i]), blockSize)
                        << what << ", pad " << pad << ": due at " << due[(size_t) pad][i] << ", played at " << played[i];
            }
        }
    }
}

TEST_F (RenderLoop, HitsLandWhereTheHostsPositionPutsThemWhateverTempoItReports)
{
    // The beat a fresh instance has in A1 (kick, snare, closed and open hat, swung), for ten bars. In the first block
    // only the reported tempo is known; from the second on, every hit plays within a millisecond of where the host's
    // position puts it, and none is lost or doubled, at any block size.
    const auto pattern = beatToPattern (findFactoryBeat ("Rap '84"));
    const double swingBeats = (pattern.swing * 2.0 / 100.0 - 1.0) * 0.25;
    constexpr double endBeat = 40.125; // half a step past the last one
    constexpr int64_t tolerance = 48;

    for (const auto& host : laggingHosts())
    {
        const int64_t total = sampleWhereHostReaches (host.beatAt, endBeat);
        std::array<std::vector<int64_t>, patternRows> due;
        for (int s = 0; s * 0.25 < endBeat; ++s)
        {
            const int col = s % 16;
            for (size_t row = 0; row < (size_t) patternRows; ++row)
            {
                const auto& step = pattern.steps[row][(size_t) col];
                if (step.velocity == 0 || step.condition == 1)
                    continue; // no fill bars here
                ASSERT_EQ (step.repeat, 0);
                const double beat = s * 0.25 + (col % 2 == 1 ? swingBeats : 0.0);
                due[row].push_back (sampleWhereHostReaches (host.beatAt, beat));
            }
        }

        for (int blockSize : {64, 1024, 4096, 8192})
        {
            SetUp();
            playHead.isPlaying = true;
            playHead.tempo = host.reported;
            positionAt = host.beatAt;
            processor->writeLivePattern (0, pattern);
            run (total, blockSize);

            const auto what = host.what + ", blocks of " + std::to_string (blockSize);
            for (size_t row = 0; row < (size_t) patternRows; ++row)
            {
                const auto played = log.samplesOf ((int) row);
                const auto placement = comparePlacement (played, due[row], blockSize);
                EXPECT_EQ (placement.surplus, 0) << what << ", pad " << row << ": " << played.size() << " hits where "
                                                 << due[row].size() << " belong";
                EXPECT_LE (placement.worst, tolerance) << what << ", pad " << row;
            }
        }
    }
}

TEST_F (RenderLoop, AHostWhoseTempoLagsItsPositionStillRelocatesAtALoop)
{
    // Reporting 100 BPM while the position moves at 130, the host loops a bar back: the kicks it goes back over play
    // again. The first block after the loop, like the first of the run, has only the reported tempo to go by.
    const auto beatAt = steadyAt (130.0);
    constexpr int64_t at = 12 * 8192, end = 200000;
    std::vector<int64_t> due;
    for (int beat = 0; beat < 12; ++beat)
    {
        if (const auto before = sampleWhereHostReaches (beatAt, beat); before < at)
            due.push_back (before);
        if (const auto after = sampleWhereHostReaches (beatAt, beat + 4.0); after >= at && after < end)
            due.push_back (after);
    }
    std::sort (due.begin(), due.end());

    for (int blockSize : {1024, 8192})
    {
        SetUp();
        playHead.isPlaying = true;
        playHead.tempo = 100.0;
        positionAt = beatAt;
        processor->writeLivePattern (0, kickEveryBeat());
        run (at, blockSize);
        positionOffset = -4.0;
        run (end - at, blockSize);

        const auto played = log.samplesOf (0);
        ASSERT_EQ (played.size(), due.size()) << "blocks of " << blockSize;
        for (size_t i = 0; i < played.size(); ++i)
        {
            if (played[i] >= blockSize && (played[i] < at || played[i] >= at + blockSize))
            {
                EXPECT_LE (std::abs (played[i] - due[i]), 48) << "blocks of " << blockSize << ", kick " << i;
            }
        }
    }
}

TEST_F (RenderLoop, TheClickFollowsTheHostsPositionWhateverTempoItReports)
{
    // Click alone: each one starts at phase 0 after silence, so its first sample that sounds follows the one it starts
    // on. Eight beats of each host, every beat clicked once, where the host's position reaches it.
    for (const auto& host : laggingHosts())
    {
        const int64_t total = sampleWhereHostReaches (host.beatAt, 8.5);
        std::vector<int64_t> due;
        for (int beat = 0; beat <= 8; ++beat)
            due.push_back (sampleWhereHostReaches (host.beatAt, beat));

        for (int blockSize : {64, 1024, 8192})
        {
            SetUp();
            setParam ("click", 1);
            setParam ("comp", 0);
            playHead.isPlaying = true;
            playHead.tempo = host.reported;
            positionAt = host.beatAt;
            const auto out = run (total, blockSize);

            std::vector<int64_t> clicks;
            const float* left = out.getReadPointer (0);
            int64_t lastSounding = -1000000;
            for (int64_t m = 1; m < total; ++m)
            {
                if (left[m] == 0.0f)
                    continue;
                if (m - lastSounding > 1000)
                    clicks.push_back (m - 1);
                lastSounding = m;
            }
            const auto what = host.what + ", blocks of " + std::to_string (blockSize);
            const auto placement = comparePlacement (clicks, due, blockSize);
            EXPECT_EQ (placement.surplus, 0) << what << ": " << clicks.size() << " clicks";
            EXPECT_LE (placement.worst, 48) << what;
        }
    }
}

TEST_F (RenderLoop, OwnClockRunsAtTheTempoParameter)
{
    for (bool withPlayHead : { true, false })
    {
        SetUp();
        setParam ("tempo", 90);
        playHead.hasTempo = false;
        if (! withPlayHead)
            processor->setPlayHead (nullptr);
        processor->writeLivePattern (0, kickEveryBeat());
        processor->clockRunRequested = true;
        run (4 * 32000 + 1, 512);

        EXPECT_EQ (log.samplesOf (0), (std::vector<int64_t> { 0, 32000, 64000, 96000, 128000 }));
        EXPECT_EQ (processor->statusBpm.load(), 90.0);
        EXPECT_TRUE (processor->statusPlaying.load());
        EXPECT_TRUE (processor->clockRunRequested.load());
    }
}

TEST_F (RenderLoop, HostPlaybackTakesOverFromTheOwnClock)
{
    processor->clockRunRequested = true;
    run (512, 512);
    playHead.isPlaying = true;
    run (512, 512);
    EXPECT_FALSE (processor->clockRunRequested.load());
    EXPECT_TRUE (processor->statusPlaying.load());
}

TEST_F (RenderLoop, OwnClockStopsAtTheEndOfAChainThatDoesNotLoop)
{
    processor->writeLivePattern (2, kickEveryBeat());
    processor->setChain ({ { 2, 1, false } });
    setParam ("chain", 1);
    setParam ("chainloop", 0);
    processor->clockRunRequested = true;
    run (6 * 24000, 512);

    EXPECT_EQ (log.samplesOf (0), (std::vector<int64_t> { 0, 24000, 48000, 72000 }));
    EXPECT_FALSE (processor->clockRunRequested.load());
    EXPECT_FALSE (processor->statusPlaying.load());

    // The host's transport goes on: the chain shows it has finished.
    SetUp();
    processor->writeLivePattern (2, kickEveryBeat());
    processor->setChain ({ { 2, 1, false } });
    setParam ("chain", 1);
    setParam ("chainloop", 0);
    playHead.isPlaying = true;
    run (6 * 24000, 512);
    EXPECT_EQ (log.samplesOf (0), (std::vector<int64_t> { 0, 24000, 48000, 72000 }));
    EXPECT_TRUE (processor->statusChainFinished.load());
    EXPECT_EQ (processor->statusChainSlot.load(), -1);
    EXPECT_FALSE (processor->statusRunning.load());
    EXPECT_TRUE (processor->statusPlaying.load());
}

TEST_F (RenderLoop, PrepareBetweenPlayingBlocksStartsANewRun)
{
    playHead.isPlaying = true;
    run (48000, 512);
    const auto counter = processor->startCounter;
    processor->patternStartBeat = 3.0;
    processor->prepareToPlay (48000.0, 512);
    run (512, 512);
    EXPECT_EQ (processor->startCounter, counter + 1);
    EXPECT_EQ (processor->patternStartBeat, 0.0);
}

TEST_F (RenderLoop, EditorHitsQueueUpToCapacity)
{
    for (int i = 0; i < 300; ++i)
        processor->pushUiTrigger (i % 3 == 0 ? 99 : -5, 50 + i % 100);
    run (512, 512);
    ASSERT_EQ (log.hits.size(), 255u) << "the queue holds 255; the rest is dropped";
    for (size_t i = 0; i < log.hits.size(); ++i)
    {
        EXPECT_EQ (log.hits[i].pad, i % 3 == 0 ? 11 : 0) << "pads out of range are clamped";
        EXPECT_EQ (log.hits[i].sample, 0);
    }

    log.hits.clear();
    processor->pushUiTrigger (1, 127);
    processor->pushUiTrigger (2, 50);
    processor->pushUiTrigger (3, 0);
    run (512, 512);
    const float accent = std::pow (10.0f, 5.0f / 20.0f);
    const std::vector<LoggedHit> expected { { 512, 1, accent, 0, 0, 1 },
                                            { 512, 2, std::pow (0.5f, 1.4f), 0, 0, 0 },
                                            { 512, 3, 0.0f, 0, 0, 0 } };
    EXPECT_EQ (log.hits, expected);
}

TEST_F (RenderLoop, ClosedHatChokesTheOpenHat)
{
    processor->setPadOutput (5, 6); // the open hat on its own output, "7 Open Hat": channels 12 and 13
    struct Case
    {
        const char* what;
        bool closedHat;
    };
    for (const auto& c : { Case { "ringing on", false }, Case { "choked", true } })
    {
        std::vector<TimedMidi> midi { noteOn (0, 46, 100) };
        if (c.closedHat)
            midi.push_back (noteOn (4800, 42, 100));
        SetUp();
        processor->setPadOutput (5, 6);
        run (9600, 9600, midi);

        const float* openHat = lastBlock.getReadPointer (12);
        const float before = juce::FloatVectorOperations::findMaximum (openHat + 4000, 800);
        EXPECT_GT (std::abs (before), 0.0f) << c.what;
        float after = 0.0f;
        for (int i = 4800 + 385; i < 9600; ++i)
            after = std::max (after, std::abs (openHat[i]));
        if (c.closedHat)
        {
            EXPECT_EQ (after, 0.0f) << "silent 8 ms after the closed hat";
        }
        else
        {
            EXPECT_GT (after, 0.0f) << c.what;
        }
    }
}

TEST_F (RenderLoop, PadsPlayOnTheirBusOrOnMain)
{
    struct Case
    {
        const char* what;
        int pad;
        int note;
        int out;
        int channel; // first channel that carries the pad
    };
    // Bus 3, "4 Rim", is disabled, so the buses after it start two channels earlier.
    const Case cases[] = {
        { "main", 1, 38, 0, 0 },
        { "its own bus", 1, 38, 2, 4 },
        { "a disabled bus falls back to main", 2, 37, 3, 0 },
        { "channels are counted past the disabled bus", 7, 45, 4, 6 },
        { "the last bus", 11, 54, 12, 22 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        auto layout = processor->getBusesLayout();
        layout.outputBuses.getReference (3) = juce::AudioChannelSet::disabled();
        ASSERT_TRUE (processor->setBusesLayout (layout));
        ASSERT_EQ (processor->getTotalNumOutputChannels(), 24);
        processor->prepareToPlay (48000.0, 4800);
        processor->setPadOutput (c.pad, c.out);
        run (4800, 4800, { noteOn (100, c.note, 100) });

        for (int ch = 0; ch < 24; ++ch)
        {
            const bool carries = ch == c.channel || ch == c.channel + 1;
            EXPECT_EQ (lastBlock.getMagnitude (ch, 0, 4800) > 0.0f, carries) << c.what << ", channel " << ch;
        }
    }
}

TEST_F (RenderLoop, AHatACowbellAndACymbalPlayingTogetherSoundAsEachDoesAlone)
{
    // The pads render a synthesised hat, cowbell and cymbal that sound at once side by side; each must still come
    // out exactly as it does alone. The pad compared plays on Main, the others on buses of their own. Hits land
    // inside blocks and while the other pads ring, and retriggers make a pad run two voices for a while.
    struct Pad
    {
        int pad, note;
        std::vector<int64_t> hits;
    };
    struct Case
    {
        const char* what;
        int hatPad, hatNote;
    };
    const Case cases[] = {{"closed hat", 4, 42}, {"open hat", 5, 46}};
    for (const auto& c : cases)
    {
        std::vector<int64_t> hatHits;
        for (int k = 0; k < 12; ++k)
            hatHits.push_back (100 + 7919 * k);
        const Pad pads[] = {
            {c.hatPad, c.hatNote, hatHits}, {10, 56, {50, 30011, 30500, 61000}}, {9, 49, {3000, 47000, 47100}}};
        for (const auto& compared : pads)
        {
            auto render = [&] (bool withOthers)
            {
                SetUp();
                processor->prepareToPlay (48000.0, 512);
                std::vector<TimedMidi> midi;
                int bus = 2;
                for (const auto& p : pads)
                {
                    setParam (padParamId (p.pad, "src"), (float) sourceAnalog);
                    if (p.pad != compared.pad)
                        processor->setPadOutput (p.pad, bus++);
                    if (p.pad == compared.pad || withOthers)
                        for (size_t k = 0; k < p.hits.size(); ++k)
                            midi.push_back (noteOn (p.hits[k], p.note, 50 + 7 * (int) k));
                }
                std::stable_sort (midi.begin(), midi.end(),
                                  [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });
                return run (96000, 512, midi);
            };
            const auto alone = render (false);
            const auto together = render (true);
            ASSERT_GT (alone.getMagnitude (0, 0, 96000), 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 96000; ++k)
                    ASSERT_EQ (together.getSample (ch, k), alone.getSample (ch, k))
                        << c.what << ", pad " << compared.pad << ", channel " << ch << ", sample " << k;
        }
    }
}

TEST_F (RenderLoop, ChannelsNoPadPlaysOnEndSilentWhateverTheHostLeftInThem)
{
    // Hosts hand in buffers that still hold whatever was there; every channel no pad plays on must come out silent,
    // on every path through the master section, and the played ones exactly as from a cleared buffer. Some hosts
    // also hand in one piece of memory for several channels.
    struct Case
    {
        const char* what;
        float comp;
        bool click;
        int snareOut;
        bool shared; // channel 5 is channel 0's memory
        int blockSize = 480;
    };
    const Case cases[] = {
        {"Glue", 0.6f, false, 0, false},
        {"no Glue", 0.0f, false, 0, false},
        {"Glue and click", 0.6f, true, 0, false},
        {"a pad on its own bus", 0.6f, false, 2, false},
        {"an unplayed channel that is Main's memory", 0.6f, false, 0, true},
        {"Glue, blocks of 333", 0.6f, false, 0, false, 333},
    };
    for (const auto& c : cases)
    {
        const auto render = [&] (float leftOver)
        {
            SetUp();
            playHead.isPlaying = true;
            processor->prepareToPlay (48000.0, c.blockSize);
            setParam ("comp", c.comp);
            setParam ("click", c.click ? 1.0f : 0.0f);
            processor->setPadOutput (1, c.snareOut);
            const int channels = processor->getTotalNumOutputChannels();
            juce::AudioBuffer<float> memory (channels, c.blockSize);
            std::vector<float*> pointers;
            for (int ch = 0; ch < channels; ++ch)
                pointers.push_back (memory.getWritePointer (ch));
            if (c.shared)
                pointers[5] = pointers[0];
            juce::AudioBuffer<float> block (pointers.data(), channels, c.blockSize);
            std::vector<std::vector<float>> blocks;
            for (int b = 0; b < 4; ++b)
            {
                for (int ch = 0; ch < channels; ++ch)
                    std::fill (memory.getWritePointer (ch), memory.getWritePointer (ch) + c.blockSize, leftOver);
                juce::MidiBuffer midi;
                if (b == 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 10);
                    midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 110), 200);
                }
                playHead.ppq = hostPosition (c.blockSize * b);
                processor->processBlock (block, midi);
                for (int ch = 0; ch < channels; ++ch)
                    blocks.emplace_back (block.getReadPointer (ch), block.getReadPointer (ch) + c.blockSize);
            }
            return blocks;
        };
        const auto cleared = render (0.0f);
        const auto leftOver = render (0.25f);
        ASSERT_EQ (leftOver.size(), cleared.size());
        const int channels = processor->getTotalNumOutputChannels();
        for (size_t i = 0; i < leftOver.size(); ++i)
        {
            const int ch = (int) i % channels;
            const bool played = ch < 2 || (c.snareOut == 2 && (ch == 4 || ch == 5)) || (c.shared && ch == 5);
            if (played)
            {
                EXPECT_EQ (leftOver[i], cleared[i]) << c.what << ", channel " << ch;
                EXPECT_GT (*std::max_element (cleared[i].begin(), cleared[i].end()), 0.0f)
                    << c.what << ", channel " << ch;
            }
            else
            {
                EXPECT_EQ (*std::max_element (leftOver[i].begin(), leftOver[i].end()), 0.0f)
                    << c.what << ", channel " << ch;
                EXPECT_EQ (*std::min_element (leftOver[i].begin(), leftOver[i].end()), 0.0f)
                    << c.what << ", channel " << ch;
            }
        }
    }
}

TEST_F (RenderLoop, ExtraBusesScaleAndClipWithoutGlue)
{
    // The same snare on its own bus renders the same whatever the Glue does, and twice the volume is 6 dB.
    const auto snareBus = [&] (float comp, float volume)
    {
        SetUp();
        playHead.isPlaying = true;
        processor->setPadOutput (1, 2);
        setParam ("comp", comp);
        setParam ("click", comp > 0.5f ? 1.0f : 0.0f); // with the Glue, the click too: neither is heard here
        setParam ("vol", volume);
        run (4800, 4800, { noteOn (10, 38, 60) });
        std::vector<float> out (lastBlock.getReadPointer (4), lastBlock.getReadPointer (4) + 4800);
        return out;
    };
    const auto plain = snareBus (0.0f, -6.0f);
    const auto glued = snareBus (1.0f, -6.0f);
    EXPECT_EQ (plain, glued);
    const auto louder = snareBus (0.0f, 0.0f);
    const float ratio = std::pow (10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < plain.size(); ++i)
    {
        if (std::abs (louder[i]) < 0.9f)
        {
            ASSERT_NEAR (plain[i], louder[i] * ratio, 1.0e-6f) << i;
        }
    }
}

TEST_F (RenderLoop, ClickMarksEveryBeatAndAccentsTheBar)
{
    struct Case
    {
        const char* what;
        int numerator;
        int beat;
        bool accented;
    };
    const Case cases[] = {
        { "beat 0 of 4/4", 4, 0, true },
        { "beat 1 of 4/4", 4, 1, false },
        { "beat 4 of 4/4", 4, 4, true },
        { "beat 3 of 3/4", 3, 3, true },
        { "beat 2 of 3/4", 3, 2, false },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setParam ("click", 1);
        setParam ("comp", 0);
        playHead.isPlaying = true;
        playHead.numerator = c.numerator;
        positionOffset = c.beat; // the block starts exactly on the beat
        const auto out = run (512, 512);
        const float* left = out.getReadPointer (0);

        EXPECT_EQ (left[0], 0.0f) << c.what << ": the click starts at phase 0";
        EXPECT_NE (left[1], 0.0f) << c.what;
        // 2400 Hz for the bar's first beat, 1600 Hz for the others: about 51 or 34 crossings in 512 samples.
        const int crossings = zeroCrossings (left, 512);
        EXPECT_NEAR (crossings, c.accented ? 51 : 34, 2) << c.what;
        EXPECT_LT (out.getMagnitude (0, 512), std::pow (10.0f, -8.0f / 20.0f) * 0.5f + 1.0e-6f);
    }

    SetUp();
    setParam ("click", 1);
    playHead.isPlaying = true;
    positionOffset = 0.5;
    const auto offBeat = run (11999, 11999);
    EXPECT_EQ (offBeat.getMagnitude (0, 11999), 0.0f) << "no beat in this stretch";
}

TEST_F (RenderLoop, GlueBypassKeepsItsState)
{
    setParam ("comp", 1.0f);
    setParam ("level", 0);
    playHead.isPlaying = true;
    Pattern loud;
    for (int col = 0; col < 16; ++col)
        for (int row : { 0, 1, 3, 9 })
            loud.steps[(size_t) row][(size_t) col] = hit (127);
    processor->writeLivePattern (0, loud);
    run (48000, 512);
    const float envelope = processor->glueEnvelope;
    const float gain = processor->glueGain;
    const float makeUp = GlueSettings::make (1.0f, 48000.0f).makeUp;
    EXPECT_GT (envelope, 0.0f);
    EXPECT_LT (gain, makeUp) << "a loud mix is turned down";

    setParam ("comp", 0.001f);
    run (48000, 512);
    EXPECT_EQ (processor->glueEnvelope, envelope);
    EXPECT_EQ (processor->glueGain, gain);

    setParam ("comp", 0.5f);
    run (512, 512);
    EXPECT_NE (processor->glueGain, gain);
}

TEST_F (RenderLoop, MetersRiseAndFall)
{
    run (512, 512, { noteOn (0, 36, 127) });
    const float master = processor->masterPeak[0].load();
    const float kick = processor->padPeak[0].load();
    EXPECT_GT (master, 0.0f);
    EXPECT_GT (kick, 0.0f);
    EXPECT_EQ (processor->padPeak[1].load(), 0.0f);

    // Once the pad is quiet, each block takes 15 % off.
    run (48000 * 3, 48000);
    const float settledMaster = processor->masterPeak[0].load();
    const float settledKick = processor->padPeak[0].load();
    run (512, 512);
    EXPECT_NEAR (processor->masterPeak[0].load(), 0.85f * settledMaster, 1.0e-9f);
    EXPECT_NEAR (processor->padPeak[0].load(), 0.85f * settledKick, 1.0e-9f);
}

TEST_F (RenderLoop, StatusFollowsThePattern)
{
    Pattern p;
    p.length = 12;
    p.stepSize = 2; // 6 beats a pass
    processor->writeLivePattern (0, p);
    playHead.isPlaying = true;
    playHead.numerator = 3; // 3-beat bars
    run (beatSample (7.3), 512);

    const double end = (double) position / samplesPerBeat;
    EXPECT_TRUE (processor->statusRunning.load());
    EXPECT_EQ (processor->statusStep.load(), (int) std::floor (end / 0.5) % 12);
    EXPECT_EQ (processor->statusBar.load(), (int) std::floor (end / 3.0));
    EXPECT_EQ (processor->statusChainSlot.load(), -1);

    playHead.isPlaying = false;
    run (512, 512);
    EXPECT_FALSE (processor->statusRunning.load());
    EXPECT_FALSE (processor->statusPlaying.load());
    EXPECT_EQ (processor->statusStep.load(), -1);
    EXPECT_EQ (processor->statusBar.load(), 2) << "kept while stopped";
}

TEST_F (RenderLoop, NothingNonFiniteReachesTheOutput)
{
    playHead.isPlaying = true;
    processor->writeLivePattern (0, kickEveryBeat());
    for (const char* id : { "vol", "comp", "accent", "flam", "human", "clickvol" })
        processor->parameters.getRawParameterValue (id)->store (nan);
    for (int pad = 0; pad < 12; ++pad)
        for (const char* name : { "tune", "decay", "tone", "level", "pan", "drive", "grit", "stune", "sdecay", "blend" })
            processor->padParamRef (pad, name)->store (nan);
    processor->glueEnvelope = nan;
    processor->clickPhase = inf;
    const auto out = run (48000, 512, { noteOn (100, 38, 100), noteOn (200, 46, 127) });
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (out.getMagnitude (0, 48000), 0.0f) << "still playing";
    EXPECT_TRUE (std::isfinite (processor->glueEnvelope));
    EXPECT_TRUE (std::isfinite (processor->glueGain));
}

} // namespace
} // namespace bexil::test
