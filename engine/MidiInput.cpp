#include "engine/BexilProcessor.h"

#include "engine/Sequencer.h"

#include <algorithm>
#include <cmath>

namespace bexil
{
namespace
{

constexpr int firstFillNote = 32; // notes below it select patterns
constexpr int fillNote = 32;

// General MIDI drum notes to pads; -1 is a note no pad answers to.
constexpr std::array<int8_t, 128> makeDrumNotePads()
{
    std::array<int8_t, 128> pads {};
    for (auto& p : pads)
        p = -1;
    const std::pair<int, int> map[] = {
        { 35, 0 },  { 36, 0 },  { 38, 1 },  { 40, 1 },  { 37, 2 },  { 39, 3 },  { 42, 4 },  { 44, 4 },
        { 46, 5 },  { 41, 6 },  { 43, 6 },  { 45, 7 },  { 47, 7 },  { 48, 8 },  { 50, 8 },  { 49, 9 },
        { 51, 9 },  { 52, 9 },  { 55, 9 },  { 57, 9 },  { 59, 9 },  { 53, 10 }, { 56, 10 }, { 54, 11 },
        { 58, 11 }, { 60, 11 }, { 61, 11 }, { 62, 11 }, { 63, 11 }, { 64, 11 }, { 69, 11 }, { 70, 11 },
        { 75, 11 }, { 76, 11 }, { 77, 11 },
    };
    for (auto [note, pad] : map)
        pads[(size_t) note] = (int8_t) pad;
    return pads;
}

constexpr auto drumNotePads = makeDrumNotePads();

// A pattern note this close to a 1/16 grid point is taken as meant for it: clips are often played a little late.
constexpr double patternNoteSnapBeats = 0.02;

int padForDrumNote (int note) noexcept { return note >= 0 && note < 128 ? drumNotePads[(size_t) note] : -1; }

} // namespace

void BexilProcessor::handleMidiInput (const juce::MidiMessage& message, int sampleOffset)
{
    handleMidiBytes (message.getRawData(), message.getRawDataSize(), sampleOffset);
}

void BexilProcessor::handleMidiBytes (const juce::uint8* data, int size, int sampleOffset)
{
    if (data == nullptr || size < 3)
        return; // every message we answer to has three bytes

    const int status = data[0] & 0xF0;
    const int note = data[1] & 0x7F;
    const int value = data[2] & 0x7F;

    if (status == 0x90 && value > 0)
    {
        if (note < firstFillNote)
        {
            selectPatternByNote (note, sampleOffset);
        }
        else if (note == fillNote)
        {
            fillNoteHeld = true;
        }
        else if (const int pad = padForDrumNote (note); pad >= 0)
        {
            // An accented MIDI hit keeps its velocity's own level: the player's dynamics, not the accent setting.
            const float gain = std::pow ((float) value / 100.0f, 1.3f);
            queuePadHit (pad, gain, value >= 120 ? 1.0f : 0.0f, sampleOffset, value);
        }
    }
    else if (status == 0x80 || status == 0x90)
    {
        if (note < firstFillNote)
            heldPatternNotes.fetch_and (~(1u << note));
        else if (note == fillNote)
            fillNoteHeld = false;
    }
    else if (status == 0xB0 && (note == 120 || note == 123))
    {
        heldPatternNotes.exchange (0);
        fillNoteHeld = false;
    }
}

void BexilProcessor::selectPatternByNote (int note, int sampleOffset)
{
    heldPatternNotes.fetch_or (1u << note);
    currentPatternIndex.exchange (note);
    queuedPatternIndex.exchange (-1);

    const double noteBeat = blockStartBeat + sampleOffset * beatsPerSample;
    double start = noteBeat;
    const double grid = std::round (16.0 * start) / 16.0;
    if (std::abs (start - grid) <= patternNoteSnapBeats)
        start = grid;
    const double snapped = start;

    // A note that comes with the start of playback (a host chasing the clip it starts in) starts the pattern at the
    // beginning of its bar. Judged by the run's own samples, not by the block, so the host's block size cannot
    // change where the pattern starts.
    if (playing && (double) (render.runSamples + sampleOffset) * beatsPerSample <= patternNoteSnapBeats + 1.0e-9)
        start = std::floor (start / render.barBeats + 1.0e-9) * render.barBeats;

    patternStartBeat = start;

    // Snapped back to the grid, the pattern started a little before this sample, where the sequencer had already
    // moved on: what it has due since the grid point plays now instead of never.
    if (playing && snapped < noteBeat)
    {
        PatternStretch stretch;
        stretch.pattern = note;
        stretch.start = start;
        SequencerRange range;
        range.tA = snapped;
        range.tB = noteBeat;
        range.a = sampleOffset;
        range.b = sampleOffset + 1;
        range.catchingUp = true;
        range.catchUpFrom = snapped;
        schedulePatternSteps (stretch, range);
    }
}

void BexilProcessor::queuePadHit (int pad, float gain, float accent, int sampleOffset, int velocity)
{
    TriggerEvent e;
    e.sample = sampleOffset;
    e.pad = clampPad (pad);
    e.gain = gain;
    e.accent = accent;
    e.tuneOffset = 0.0f;
    e.decayOffset = 0.0f;
    appendEvent (e);

    if (velocity > 0 && recordEnabled.load (std::memory_order_relaxed) && playing)
        recordHit (e.pad, velocity, sampleOffset);
}

void BexilProcessor::recordHit (int pad, int velocity, int sampleOffset)
{
    pad = clampPad (pad);
    if (render.plays == 1 && heldPatternNotes.load() == 0 && hostPlaying && ! render.chainMode)
        return; // the host's clips are silent, so there is nothing to play along to

    const double t = blockStartBeat + sampleOffset * beatsPerSample;

    int pattern = 0;
    double start = 0.0;
    int64_t stepLimit = -1;
    if (chainActive())
    {
        const auto q = chainSlotAt (t);
        if (! q.valid || q.finished)
            return;
        pattern = q.pattern;
        start = q.start;
        stepLimit =
            (int64_t) std::max (patterns[(size_t) std::clamp (q.pattern, 0, numPatterns - 1)].length.load(), 1)
                * q.repeats
            - 1;
    }
    else
    {
        pattern = currentPatternIndex.load();
        start = patternStartBeat;
    }

    auto& slot = patterns[(size_t) std::clamp (pattern, 0, numPatterns - 1)];
    const double stepLength = stepBeats (slot.stepSize.load());
    const double swingOffset = (slot.swing.load() * 2.0 / 100.0 - 1.0) * stepLength;
    const int length = std::max (slot.length.load(), 1);
    const auto k = (int64_t) std::floor ((t - start) / stepLength);

    int64_t best = -1;
    double bestTime = 0.0;
    double bestDistance = 0.0;
    for (int64_t i = k - 1; i <= k + 1; ++i)
    {
        if (i < 0 || (stepLimit >= 0 && i > stepLimit))
            continue;
        const double time = start + (double) i * stepLength + (i % length % 2 == 1 ? swingOffset : 0.0);
        const double distance = std::abs (time - t);
        if (best < 0 || distance < bestDistance) // the earlier candidate wins a tie
        {
            best = i;
            bestTime = time;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return;

    slot.writeRecordedHit (pad, (int) (best % length), (uint8_t) std::clamp (velocity, 1, 127));

    // The step is still to come in this pass (also when it falls on this very sample, which the sequencer has not
    // reached yet), but the hit has sounded already: the sequencer leaves it out once.
    if (std::ceil ((bestTime - blockStartBeat) / beatsPerSample - 1.0e-6) >= (double) sampleOffset)
    {
        recordedPassStart[(size_t) pad] = start;
        recordedStep[(size_t) pad] = best;
    }
}

} // namespace bexil
