#include "state/MidiClips.h"

#include "engine/BexilProcessor.h"
#include "engine/Sequencer.h"
#include "engine/TimeSignature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace bexil
{
namespace
{

constexpr std::array<int, numPads> drumNotes{36, 38, 37, 39, 42, 46, 41, 45, 48, 49, 56, 54};
constexpr int clipNoteVelocity = 100;
constexpr int cymbalPad = 9;
constexpr int crashVelocity = 127;

// Beat comparisons against fill windows allow for the rounding of sums of step lengths (a triplet step is not exact
// in binary), so a step that starts exactly on the window's edge counts as inside it.
constexpr double beatTolerance = 1.0e-9;

int64_t beatsToTicks (double beats) noexcept
{
    return (int64_t) std::llround (beats * midiClipTicksPerQuarter);
}

struct ClipNote
{
    int channel = 0;
    int key = 0;
    int velocity = 0;
    int64_t on = 0;
    int64_t off = 0;
};

/** Collects notes in beats and turns them into one well-formed track. */
class ClipBuilder
{
public:
    void addNote (int channel, int key, double startBeat, double endBeat, int velocity)
    {
        notes.push_back (
            {channel, key, std::clamp (velocity, 1, 127), beatsToTicks (startBeat), beatsToTicks (endBeat)});
    }

    juce::MidiFile finish (const juce::String& trackName, double endBeat)
    {
        const auto end = beatsToTicks (endBeat);

        // Flams and ratchets on late, swung steps reach past the clip's end. Events after the end of track make a
        // malformed file that some readers cut short, leaving a note hanging, so such notes end with the clip. Hits
        // that would start at its end or later are thereby left without length and dropped below.
        for (auto& n : notes)
            n.off = std::min (n.off, end);

        // Two sounding notes of one key are ambiguous in MIDI: readers pair note-offs with note-ons in different
        // ways, and some would cut the later note or leave one hanging. A note of the same key ends the one before;
        // of two starting together, the longer (then the louder) one stays.
        std::sort (notes.begin(), notes.end(),
                   [] (const ClipNote& a, const ClipNote& b)
                   {
                       return std::tie (a.channel, a.key, a.on, a.off, a.velocity) <
                              std::tie (b.channel, b.key, b.on, b.off, b.velocity);
                   });
        for (size_t i = 0; i + 1 < notes.size(); ++i)
        {
            auto& n = notes[i];
            const auto& next = notes[i + 1];
            if (next.channel == n.channel && next.key == n.key && next.on < n.off)
                n.off = next.on;
        }
        // Only notes with a length are written, so every note-on has a later note-off.
        std::erase_if (notes, [] (const ClipNote& n) { return n.off <= n.on; });

        struct Event
        {
            int64_t tick;
            bool isOn;
            const ClipNote* note;
        };
        std::vector<Event> events;
        events.reserve (notes.size() * 2);
        for (const auto& n : notes)
        {
            events.push_back ({n.on, true, &n});
            events.push_back ({n.off, false, &n});
        }
        // At a shared tick the note-offs go first, so a note that ends where the next of its key starts is closed
        // before that one opens.
        std::sort (events.begin(), events.end(),
                   [] (const Event& a, const Event& b)
                   {
                       return std::make_tuple (a.tick, a.isOn, a.note->channel, a.note->key) <
                              std::make_tuple (b.tick, b.isOn, b.note->channel, b.note->key);
                   });

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, trackName).withTimeStamp (0.0));
        for (const auto& e : events)
        {
            const auto& n = *e.note;
            auto message = e.isOn ? juce::MidiMessage::noteOn (n.channel, n.key, (juce::uint8) n.velocity)
                                  : juce::MidiMessage::noteOff (n.channel, n.key, (juce::uint8) 0);
            track.addEvent (message.withTimeStamp ((double) e.tick));
        }
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp ((double) end));
        track.updateMatchedPairs();

        juce::MidiFile file;
        file.setTicksPerQuarterNote (midiClipTicksPerQuarter);
        file.addTrack (track);
        return file;
    }

private:
    std::vector<ClipNote> notes;
};

struct ClipTiming
{
    double barBeats = 4.0;
    double flamBeats = 0.0;
};

// The audio thread stores the time signature and tempo while the editor builds a clip; both are read as atomics.
ClipTiming readTiming (const BexilProcessor& processor)
{
    ClipTiming timing;
    timing.barBeats = barLengthBeats (processor.timeSigNumerator.load(), processor.timeSigDenominator.load());

    double bpm = processor.statusBpm.load();
    bpm = std::isfinite (bpm) ? std::clamp (bpm, 20.0, 400.0) : 120.0;
    const double flamMs = processor.globalParams[(size_t) gpFlam]->load();
    timing.flamBeats = flamMs * 0.001 * bpm / 60.0;
    return timing;
}

int clampSlot (int slot) noexcept
{
    return std::clamp (slot, 0, numPatterns - 1);
}

int playedLength (const Pattern& pattern) noexcept
{
    return std::clamp ((int) pattern.length, 1, maxSteps);
}

double swingOffset (const Pattern& pattern, double stepLength) noexcept
{
    return (pattern.swing * 2.0 / 100.0 - 1.0) * stepLength;
}

// Taken from the same copy the render reads, so a pattern edited meanwhile cannot pair old steps with a new answer.
bool hasFillSteps (const Pattern& pattern) noexcept
{
    const int length = playedLength (pattern);
    for (const auto& row : pattern.steps)
        for (int j = 0; j < length; ++j)
            if (row[(size_t) j].condition == 1)
                return true;
    return false;
}

int ratchetVelocity (int velocity, int hit, int hits) noexcept
{
    const double scale = 0.7 + 0.3 * hit / (hits - 1);
    // Products such as 0.9 x 100 land just below the whole number in binary; the allowance keeps them from
    // truncating one velocity step short.
    return std::clamp ((int) (scale * velocity + 1.0e-9), 1, 127);
}

/** One step hit as drum notes: a single note, a flam (grace note and main note) or a ratchet. */
void writeDrumHit (ClipBuilder& clip, int key, double time, double stepLength, double flam, int velocity, int repeat)
{
    if (repeat <= 0)
    {
        clip.addNote (midiDrumChannel, key, time, time + stepLength / 2.0, velocity);
    }
    else if (repeat == 1)
    {
        // The grace note of a velocity-1 step stays at 1 through the clamp in addNote.
        clip.addNote (midiDrumChannel, key, time, time + 0.8 * flam, velocity / 2);
        clip.addNote (midiDrumChannel, key, time + flam, time + flam + stepLength / 2.0, velocity);
    }
    else
    {
        for (int j = 0; j < repeat; ++j)
        {
            const double start = time + j * stepLength / repeat;
            clip.addNote (midiDrumChannel, key, start, start + stepLength / (2.0 * repeat),
                          ratchetVelocity (velocity, j, repeat));
        }
    }
}

} // namespace

int padMidiNotes (int pad) noexcept
{
    return drumNotes[(size_t) clampPad (pad)];
}

juce::MidiFile makeChainClip (const BexilProcessor& processor)
{
    const auto chain = processor.getChain();
    const auto timing = readTiming (processor);

    ClipBuilder clip;
    double t = 0.0;
    for (const auto& slot : chain)
    {
        const double pass = processor.patternBeats (slot.pattern);
        const double end = t + slot.repeats * pass;
        clip.addNote (midiClipChannel, slot.pattern & 0x7F, t, end, clipNoteVelocity);
        // The fill note covers the slot's last bar, but never more than one pass of its pattern.
        if (slot.fill)
            clip.addNote (midiClipChannel, midiFillNote, std::max (end - timing.barBeats, end - pass), end,
                          clipNoteVelocity);
        t = end;
    }
    return clip.finish ("Bexil chain clip", t);
}

juce::MidiFile makePatternClip (const BexilProcessor& processor, int slot)
{
    const double end = processor.patternBeats (clampSlot (slot));
    ClipBuilder clip;
    clip.addNote (midiClipChannel, slot & 0x7F, 0.0, end, clipNoteVelocity);
    return clip.finish ("Bexil pattern " + patternSlotName (slot), end);
}

juce::MidiFile renderPatternToMidi (const BexilProcessor& processor, int slot)
{
    const auto pattern = processor.readLivePattern (clampSlot (slot));
    const auto timing = readTiming (processor);
    const int length = playedLength (pattern);
    const double stepLength = stepBeats (pattern.stepSize);
    const double swing = swingOffset (pattern, stepLength);

    ClipBuilder clip;
    for (int row = 0; row < patternRows; ++row)
    {
        for (int j = 0; j < length; ++j)
        {
            const auto& step = pattern.steps[(size_t) row][(size_t) j];
            // Fill-only steps have no fill bar to play in here.
            if (step.velocity == 0 || step.condition == 1)
                continue;
            const double time = j * stepLength + ((j & 1) != 0 ? swing : 0.0);
            writeDrumHit (clip, padMidiNotes (row), time, stepLength, timing.flamBeats, step.velocity, step.repeat);
        }
    }
    return clip.finish ("Bexil " + patternSlotName (slot), length * stepLength);
}

juce::MidiFile renderChainToMidi (const BexilProcessor& processor)
{
    const auto chain = processor.getChain();
    const auto timing = readTiming (processor);

    ClipBuilder clip;
    double slotStart = 0.0;
    bool crashPending = false;
    for (size_t k = 0; k < chain.size(); ++k)
    {
        const auto& slot = chain[k];
        const auto pattern = processor.readLivePattern (clampSlot (slot.pattern));
        const int length = playedLength (pattern);
        const double stepLength = stepBeats (pattern.stepSize);
        const double swing = swingOffset (pattern, stepLength);
        const double pass = length * stepLength;
        const double slotEnd = slotStart + slot.repeats * pass;
        const double fillStart = slot.fill ? std::max (slotEnd - timing.barBeats, slotEnd - pass) : 0.0;
        const double fillEnd = slot.fill ? slotEnd : 0.0;
        const bool hasFill = hasFillSteps (pattern);

        // The automatic fill plays over the pattern's last beat, split into four sections.
        const int stepsPerBeat = std::max ((int) std::lround (1.0 / stepLength), 1);
        const int fillFirstStep = std::max (length - stepsPerBeat, 0);
        const int fillSteps = std::max (length - fillFirstStep, 1);

        if (crashPending && pattern.steps[(size_t) cymbalPad][0].velocity == 0)
            clip.addNote (midiDrumChannel, padMidiNotes (cymbalPad), slotStart, slotStart + stepLength / 2.0,
                          crashVelocity);

        const auto variant = (size_t) (hashMix ((uint32_t) k * 7919u + 81u) & 3u);

        for (int passIndex = 0; passIndex < slot.repeats; ++passIndex)
        {
            for (int j = 0; j < length; ++j)
            {
                const double time = slotStart + passIndex * pass + j * stepLength + ((j & 1) != 0 ? swing : 0.0);
                const bool fillBar = slot.fill && time >= fillStart - beatTolerance && time < fillEnd - beatTolerance;
                const bool autoFillStep = fillBar && !hasFill && j >= fillFirstStep;

                if (autoFillStep)
                {
                    const auto section = (size_t) std::clamp ((j - fillFirstStep) * 4 / fillSteps, 0, 3);
                    const auto& hit = fillTable[variant][section];
                    writeDrumHit (clip, padMidiNotes (hit.pad), time, stepLength, timing.flamBeats, hit.velocity,
                                  hit.repeat < 2 ? 0 : hit.repeat);
                }

                for (int row = 0; row < patternRows; ++row)
                {
                    const auto& step = pattern.steps[(size_t) row][(size_t) j];
                    if (step.velocity == 0 || (autoFillStep && row >= 1 && row <= 8) ||
                        (step.condition == 1 && !fillBar) || (step.condition == 2 && fillBar))
                        continue;
                    writeDrumHit (clip, padMidiNotes (row), time, stepLength, timing.flamBeats, step.velocity,
                                  step.repeat);
                }
            }
        }

        crashPending = slot.fill && !hasFill;
        slotStart = slotEnd;
    }
    return clip.finish ("Bexil chain", slotStart);
}

} // namespace bexil
