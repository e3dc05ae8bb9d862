/*
 * Tests how the processor turns incoming MIDI into pad hits, pattern selection, fills and recorded
 * steps. Each test renders through the fixture's run, which takes a sample count, a block size,
 * timed MIDI and an optional per-block callback, and then checks the hit log or the processor's
 * state. Table-driven tests call SetUp before each case so the processor, the play head and the
 * log start fresh. Positions are in samples, and beatSample converts beats to samples.
 */
#include "tests/support/RenderFixture.h"

#include <map>

namespace bexil::test
{
namespace
{

class MidiInput : public RenderFixture
{
protected:
    // Fills one row at all 16 columns, so a pattern selected by a held note sounds that pad on
    // every quarter beat.
    Pattern everyStep (int row, int velocity = 100)
    {
        Pattern p;
        for (int col = 0; col < 16; ++col)
            p.steps[(size_t) row][(size_t) col] = hit (velocity);
        return p;
    }
};

TEST_F (MidiInput, DrumNotesPlayTheirPadsOnAnyChannel)
{
    // Drum note to pad index. Notes from 33 to 127 that are not listed here are expected to give
    // no hit.
    const std::map<int, int> pads {
        { 35, 0 },  { 36, 0 },  { 38, 1 },  { 40, 1 },  { 37, 2 },  { 39, 3 },  { 42, 4 },  { 44, 4 },  { 46, 5 },
        { 41, 6 },  { 43, 6 },  { 45, 7 },  { 47, 7 },  { 48, 8 },  { 50, 8 },  { 49, 9 },  { 51, 9 },  { 52, 9 },
        { 55, 9 },  { 57, 9 },  { 59, 9 },  { 53, 10 }, { 56, 10 }, { 54, 11 }, { 58, 11 }, { 60, 11 }, { 61, 11 },
        { 62, 11 }, { 63, 11 }, { 64, 11 }, { 69, 11 }, { 70, 11 }, { 75, 11 }, { 76, 11 }, { 77, 11 },
    };
    std::vector<TimedMidi> midi;
    // Note n goes at sample n*10 on channel 1 + n%16, which covers all 16 channels. For example,
    // note 36 is sent at sample 360 on channel 5.
    for (int note = 33; note < 128; ++note)
        midi.push_back (noteOn (note * 10, note, 100, 1 + note % 16));
    run (2048, 512, midi);

    std::vector<LoggedHit> expected;
    for (int note = 33; note < 128; ++note)
        if (const auto it = pads.find (note); it != pads.end())
            expected.push_back ({ note * 10, it->second, 1.0f, 0, 0, 0 });
    EXPECT_EQ (log.hits, expected);
}

TEST_F (MidiInput, VelocityGivesGainAndAccent)
{
    struct Case
    {
        int velocity;
        float gain;
        float accent;
    };
    // An accented MIDI hit keeps its own velocity's level rather than the "accent" parameter's.
    const Case cases[] = {
        { 127, std::pow (1.27f, 1.3f), 1 },
        { 120, std::pow (1.2f, 1.3f), 1 },
        { 119, std::pow (1.19f, 1.3f), 0 },
        { 50, std::pow (0.5f, 1.3f), 0 },
        { 1, std::pow (0.01f, 1.3f), 0 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        run (512, 512, { noteOn (7, 36, c.velocity) });
        ASSERT_EQ (log.hits.size(), 1u) << c.velocity;
        EXPECT_EQ (log.hits[0].pad, 0);
        EXPECT_NEAR (log.hits[0].gain, c.gain, 1.0e-6) << c.velocity;
        EXPECT_EQ (log.hits[0].accent, c.accent) << c.velocity;
    }

    SetUp();
    // A note-on with velocity 0 must not sound.
    run (512, 512, { noteOn (7, 36, 0), noteOff (9, 36) });
    EXPECT_TRUE (log.hits.empty()) << "velocity 0 is a note-off";
}

TEST_F (MidiInput, PatternNotesSelectAndHoldUntilReleased)
{
    playHead.isPlaying = true;
    // Notes 3 and 5 select patterns 3 and 5. Pattern 7, the only chain entry, has a single pad-4
    // hit at step 0, which marks each time the chain plays from its start.
    processor->writeLivePattern (3, everyStep (0));
    processor->writeLivePattern (5, everyStep (1));
    Pattern chained;
    chained.steps[4][0] = hit (100);
    processor->writeLivePattern (7, chained);
    processor->setChain ({ { 7, 1, false } });
    setParam ("chain", 1);

    const auto at = [] (double beat) { return beatSample (beat); };
    run (at (16), 512,
         { noteOn (at (1.5), 3, 100), noteOn (at (6.25), 5, 100), noteOff (at (7), 3), noteOff (at (9), 5),
           noteOn (at (14), 3, 100) },
         [&] (int64_t start)
         {
             // This is the first block that starts after beat 2: the beat-2 sample rounded down to
             // the 512-sample grid, plus 512. By then note 3 is held (bit 3) and pattern 3 is
             // current.
             if (start == at (2) - at (2) % 512 + 512)
             {
                 EXPECT_EQ (processor->heldPatternNotes.load(), 1u << 3);
                 EXPECT_EQ (processor->currentPatternIndex.load(), 3);
             }
         });

    // The chain plays until note 3; A4 from the note; A6 from the second held note; the chain again once both are
    // released; A4 again.
    EXPECT_EQ (log.samplesOf (4), (std::vector<int64_t> { 0, at (12) }));
    std::vector<int64_t> kicks;
    // Kicks fall every quarter beat from note 3 at beat 1.5 until note 5 takes over at 6.25, and
    // again from the new note 3 at beat 14 to the end.
    for (double beat = 1.5; beat < 6.25; beat += 0.25)
        kicks.push_back (at (beat));
    for (double beat = 14; beat < 16; beat += 0.25)
        kicks.push_back (at (beat));
    EXPECT_EQ (log.samplesOf (0), kicks);
    std::vector<int64_t> snares;
    // Snares run from beat 6.25 until note 5 is released at beat 9. Releasing note 3 at beat 7
    // leaves pattern 5 playing.
    for (double beat = 6.25; beat < 9; beat += 0.25)
        snares.push_back (at (beat));
    EXPECT_EQ (log.samplesOf (1), snares);
    // The note 3 pressed at beat 14 is never released.
    EXPECT_EQ (processor->heldPatternNotes.load(), 1u << 3);
}

TEST_F (MidiInput, PatternNoteStartsOnTheGridOrTheBar)
{
    struct Case
    {
        const char* what;
        double hostStart;  // beat at which the host starts playing
        double noteBeat;   // beat of the note
        int blockSize;
        double start;      // where the pattern starts
        double firstKick;  // when its first step 0 sounds
    };
    const Case cases[] = {
        { "0.01 beat late snaps back to the grid and plays step 0 at once", 0, 2.01, 512, 2.0, 2.01 },
        { "0.03 beat late starts at the note", 0, 2.03, 512, 2.03, 2.03 },
        { "0.01 beat early starts on the grid point", 0, 1.99, 512, 2.0, 2.0 },
        { "with the start of playback, mid-bar: the bar's start", 5.5, 5.5, 512, 4.0, 8.0 },
        { "with the start of playback, 0.01 beat late: the bar's start", 5.5, 5.51, 512, 4.0, 8.0 },
        { "later in a long first block: the grid, as with any block size", 5.5, 5.75, 8192, 5.75, 5.75 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        playHead.isPlaying = true;
        positionOffset = c.hostStart;
        Pattern p;
        p.steps[0][0] = hit (100);
        processor->writeLivePattern (4, p);
        // The note's sample is counted from the host's start, so hostStart 5.5 with noteBeat 5.51
        // gives 0.01 beat.
        const auto noteAt = (int64_t) std::llround ((c.noteBeat - c.hostStart) * samplesPerBeat);
        run (beatSample (5), c.blockSize, { noteOn (noteAt, 4, 100) });

        EXPECT_NEAR (processor->patternStartBeat, c.start, 1.0e-9) << c.what;
        const auto kicks = log.samplesOf (0);
        ASSERT_FALSE (kicks.empty()) << c.what;
        // The expected first kick is the first sample at or after firstKick. The 1e-6 stops a
        // position that is already a whole sample from rounding up to the next one.
        EXPECT_EQ (kicks.front(), (int64_t) std::ceil ((c.firstKick - c.hostStart) * samplesPerBeat - 1.0e-6))
            << c.what;
    }
}

TEST_F (MidiInput, FillNoteHoldsAFillAndControllersReleaseEverything)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage release;
        bool released;
    };
    // Controllers 120 and 123 count as a release on any channel; controller 121 and pitch bend do
    // not.
    const Case cases[] = {
        { "all sound off", juce::MidiMessage::controllerEvent (1, 120, 0), true },
        { "all notes off on channel 16", juce::MidiMessage::controllerEvent (16, 123, 0), true },
        { "reset controllers is not a release", juce::MidiMessage::controllerEvent (1, 121, 0), false },
        { "a pitch bend is ignored", juce::MidiMessage::pitchWheel (1, 0), false },
    };
    for (const auto& c : cases)
    {
        SetUp();
        // Note 32 starts a fill. Notes 3 and 7 are both held, and the later one, 7, is the current
        // pattern.
        run (512, 512, { noteOn (10, 32, 100), noteOn (20, 3, 100), noteOn (30, 7, 100) });
        EXPECT_TRUE (processor->statusFillActive.load()) << c.what;
        EXPECT_EQ (processor->heldPatternNotes.load(), (1u << 3) | (1u << 7)) << c.what;
        EXPECT_EQ (processor->currentPatternIndex.load(), 7) << c.what;

        // The release event comes in a second render, at sample 600.
        run (512, 512, { { 600, c.release } });
        EXPECT_EQ (processor->statusFillActive.load(), ! c.released) << c.what;
        EXPECT_EQ (processor->heldPatternNotes.load(), c.released ? 0u : (1u << 3) | (1u << 7)) << c.what;
    }

    SetUp();
    // A note-off for note 32 ends the fill.
    run (512, 512, { noteOn (10, 32, 100), noteOff (300, 32) });
    EXPECT_FALSE (processor->statusFillActive.load());
}

TEST_F (MidiInput, RecordingWritesTheNearestStep)
{
    struct Case
    {
        const char* what;
        int swing;
        int repeat;   // of the step before the hit: kept
        int64_t hitAt;
        int step;     // written
    };
    // 10 ms is 480 samples; a 1/16 step 6000.
    const Case cases[] = {
        { "10 ms before step 4: already heard, the whole roll is left out this pass", 50, 2, 24000 - 480, 4 },
        { "exactly on step 4: heard once, not twice", 50, 0, 24000, 4 },
        { "10 ms after step 4", 50, 0, 24000 + 480, 4 },
        { "0.16 beat in, swing 75: step 1 lies at 0.375", 75, 0, 3840, 0 },
        { "0.16 beat in, swing 50: step 1 at 0.25 is nearer", 50, 0, 3840, 1 },
        { "just after a step rather than before the next", 50, 0, 30000 + 100, 5 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        playHead.isPlaying = true;
        processor->recordEnabled = true;
        Pattern p;
        p.swing = c.swing;
        // Hit fields are velocity, repeat, chance, condition, tune and decay.
        p.steps[3][(size_t) c.step] = hit (0, c.repeat, 40, 1, 3, -7); // off, with a chance, condition, tune, decay
        processor->writeLivePattern (0, p);

        // Two 4-beat loops of 96000 samples, so the recorded step sounds again 96000 samples after
        // its own position.
        run (2 * 96000, 512, { noteOn (c.hitAt, 39, 90) });

        const auto step = processor->readLivePattern (0).steps[3][(size_t) c.step];
        // Recording sets the played velocity and resets chance and condition to 100 and 0. It
        // keeps the step's repeat, tune and decay.
        EXPECT_EQ (step, hit (90, c.repeat, 100, 0, 3, -7)) << c.what;

        // The live hit sounds where it was played; the step from the next pass on.
        const double stepBeat = c.step * 0.25 + (c.step % 2 == 1 ? (c.swing * 2 / 100.0 - 1) * 0.25 : 0.0);
        const auto stepAt = beatSample (stepBeat);
        std::vector<int64_t> expected { c.hitAt, stepAt + 96000 };
        // A repeat of 2 adds a second hit half a step, 3000 samples, later.
        if (c.repeat == 2)
            expected.push_back (stepAt + 96000 + 3000);
        EXPECT_EQ (log.samplesOf (3), expected) << c.what;
    }
}

TEST_F (MidiInput, RecordingFromTheEditorAndIntoTheChainSlot)
{
    playHead.isPlaying = true;
    processor->recordEnabled = true;
    processor->setChain ({ { 2, 1, false }, { 6, 1, false } });
    setParam ("chain", 1);

    // 120000 samples is 5 beats. The second chain slot, pattern 6, starts at beat 4, so the editor
    // trigger lands 1 beat into it, on step 4.
    run (96000 + 24000, 512);
    processor->pushUiTrigger (7, 300); // velocity beyond MIDI's range is stored as 127
    run (512, 512);

    // The slot playing at beat 5 is the second one, pattern 6, 1 beat in: step 4.
    EXPECT_EQ (processor->readLivePattern (6).steps[7][4], hit (127));
    // The other chain pattern and pattern 0 must stay empty at that step.
    EXPECT_EQ (processor->readLivePattern (2).steps[7][4], hit (0));
    EXPECT_EQ (processor->readLivePattern (0).steps[7][4], hit (0));
}

TEST_F (MidiInput, NothingIsRecordedWhileStoppedOrIdleOnClips)
{
    struct Case
    {
        const char* what;
        bool hostPlays;
        bool fromClips;
        bool heldNote;
        bool recorded;
    };
    // With "plays" set to clips, a hit is recorded only while a clip note is held, and note 0
    // plays that role here.
    const Case cases[] = {
        { "stopped", false, false, false, false },
        { "playing", true, false, false, true },
        { "from clips with no clip note held", true, true, false, false },
        { "from clips with a clip note held", true, true, true, true },
    };
    for (const auto& c : cases)
    {
        SetUp();
        playHead.isPlaying = c.hostPlays;
        processor->recordEnabled = true;
        setParam ("plays", c.fromClips ? 1.0f : 0.0f);
        std::vector<TimedMidi> midi;
        if (c.heldNote)
            midi.push_back (noteOn (0, 0, 100));
        // Note 36 at 6000 samples falls on step 1 of pad 0.
        midi.push_back (noteOn (6000, 36, 100));
        run (12000, 512, midi);

        EXPECT_EQ (processor->readLivePattern (0).steps[0][1].velocity, c.recorded ? 100 : 0) << c.what;
        EXPECT_EQ (log.samplesOf (0).size(), 1u) << c.what << ": the pad sounds either way";
    }
}

} // namespace
} // namespace bexil::test
