/*
 * Turns pattern slots into timed TriggerEvents for one sample range of an audio block.
 * advanceSequencer converts [a, b) to beats from blockStartBeat and beatsPerSample, then decides
 * which pattern stretches cover it: chain slots when a chain is active, and otherwise the tails of
 * replaced patterns, queued switches at pass boundaries and the current pattern.
 * schedulePatternSteps walks the steps of one stretch, adding swing, humanize, flams, ratchets,
 * automatic fills and crash cymbals. emitStepHit maps each hit's beat to a sample, drops hits
 * outside the range or already heard, and appends the event. The per-block values in render must
 * be filled before these calls.
 */
#include "engine/Sequencer.h"

#include "engine/BexilProcessor.h"
#include "engine/TimeSignature.h"

#include <algorithm>
#include <cmath>

namespace bexil
{
namespace
{

constexpr int cymbalRow = 9;

// How long after a queued switch the outgoing pattern may still have hits due: more than the largest flam, swing,
// humanize delay and roll any step can carry.
constexpr double outgoingReachBeats = 2.0;

const PatternSlot& slotAt (const std::array<PatternSlot, numPatterns>& patterns, int index) noexcept
{
    return patterns[(size_t) std::clamp (index, 0, numPatterns - 1)];
}

} // namespace

bool BexilProcessor::fillActiveAt (double beat, double patternStart) const
{
    if (fillHeldByKey.load (std::memory_order_relaxed) || fillNoteHeld
        || (fillWindowStart <= beat && beat < fillWindowEnd))
        return true;

    // An automatic fill plays in the last bar of each group of period bars. With period 4,
    // barBeats 4 and patternStart 0, beat 13 is in bar 3, and 3 % 4 == 3 gives a fill; beat 17 is
    // in bar 4 and gives none. Bars before patternStart never fill.
    const int period = render.autoFillPeriod;
    if (period <= 0)
        return false;
    const double bar = std::floor ((beat - patternStart) / render.barBeats + 1.0e-9);
    return bar >= 0.0 && (int64_t) bar % period == period - 1;
}

void BexilProcessor::emitStepHit (const SequencerRange& range, double beat, int pad, float gain, const Step& step,
                                  float accent)
{
    // This is the first sample whose beat is at or after the hit. The 1.0e-6 keeps a hit that lies
    // on a sample, up to rounding, on that sample. With blockStartBeat 10 and beatsPerSample
    // 0.001, beat 10.0025 gives 2.5, which becomes sample 3.
    const double at = std::ceil ((beat - blockStartBeat) / beatsPerSample - 1.0e-6);
    int sample = 0;
    if (range.catchingUp)
    {
        // Only what the ordinary pass from sample a on will not play itself.
        if (at >= (double) range.a || beat < range.catchUpFrom - 1.0e-9)
            return;
        sample = range.a;
    }
    else
    {
        if (at < (double) range.a || at >= (double) range.b || beat < range.tA - beatsPerSample)
            return;
        // After the host jumps back, hits inside the furthest block it already played stay silent,
        // so nothing sounds twice.
        if (render.holdingBack && render.heardAlready (beat))
            return;
        sample = std::max ((int) at, 0); // before sample 0 only when catching up with a host that ran ahead
    }

    TriggerEvent e;
    e.sample = sample;
    e.pad = pad;
    e.gain = gain;
    e.tuneOffset = (float) step.tuneOffset;
    e.decayOffset = (float) step.decayOffset * 0.01f;
    e.accent = accent;
    appendEvent (e);
}

void BexilProcessor::schedulePatternSteps (const PatternStretch& stretch, const SequencerRange& range)
{
    const int p = stretch.pattern;
    const auto& slot = slotAt (patterns, p);
    const int length = std::clamp (slot.length.load (std::memory_order_relaxed), 1, maxSteps);
    const double stepLength = stepBeats (slot.stepSize.load (std::memory_order_relaxed));
    // Swing 50 gives no offset and 100 gives a whole step, and only odd steps get the offset. With
    // stepLength 0.25 and swing 60: (1.2 - 1) × 0.25 = 0.05 beats.
    const double swingOffset = (slot.swing.load (std::memory_order_relaxed) * 2.0 / 100.0 - 1.0) * stepLength;
    const double flam = render.flamBeats;
    const double human = render.humanBeats;
    const float accentGain = render.accentGain;
    const double x = stretch.start;

    // Look back as far as the largest delay a step can have, so a hit that a step pushes into this range still plays.
    const double reach = flam + swingOffset + human + stepLength;
    // Starts from the earliest step whose delayed hit could still reach tA, and never before step
    // 0. With tA 8, start 0, reach 0.5 and stepLength 0.25, this is step 30.
    const double first = std::max (std::floor ((range.tA - x - reach) / stepLength), 0.0);
    double last = std::floor ((range.tB - x) / stepLength);
    if (stretch.stepLimit >= 0)
        last = std::min (last, (double) stretch.stepLimit);
    if (last < first)
        return;

    // Whether the pattern brings its own fill costs a scan of its steps: only done when a fill bar needs it.
    int hasFillState = -1;
    const auto hasFill = [&]
    {
        if (hasFillState < 0)
            hasFillState = patternHasFillSteps (p) ? 1 : 0;
        return hasFillState == 1;
    };

    // The automatic fill covers the last beat of the pattern. With 16 steps of 0.25 beats,
    // stepsPerBeat is 4 and fillFirstStep is 12, so steps 12 to 15 take fill sections 0 to 3.
    const int stepsPerBeat = std::max ((int) std::lround (1.0 / stepLength), 1);
    const int fillFirstStep = std::max (length - stepsPerBeat, 0);
    const int fillSegment = length - fillFirstStep;
    const auto inFillBar = [&] (double beat)
    { return (stretch.fillStart <= beat && beat < stretch.fillEnd) || fillActiveAt (beat, x); };

    // Every random choice is a hash of the run, step, row and pattern. A step that is revisited by
    // a later call, through the look-back, makes the same choice again, and a new run gets new
    // choices.
    const uint32_t runSeed = (uint32_t) startCounter * 0x9E3779B1u;
    const uint32_t patternSeed = (uint32_t) p << 20;

    for (auto s = (int64_t) first; s <= (int64_t) last; ++s)
    {
        const int z = (int) (s % length);
        const int64_t pass = s / length;
        const double y = x + (double) s * stepLength + ((z & 1) != 0 ? swingOffset : 0.0);
        // Skips steps whose latest possible hit still ends before the range.
        if (range.tA > y + flam + human + stepLength)
            continue;

        const bool fillBar = inFillBar (y);
        const bool autoFillStep = fillBar && z >= fillFirstStep && ! hasFill();

        if (autoFillStep)
        {
            // The variant depends only on the pass, the stretch start and the run, so every step
            // of one fill bar uses the same one of the four fills.
            const uint32_t variant =
                hashMix ((uint32_t) pass * 0x2545F491u + (uint32_t) std::llround (16.0 * x) + (uint32_t) startCounter * 31u)
                & 3u;
            const int section = std::clamp ((z - fillFirstStep) * 4 / fillSegment, 0, 3);
            const auto& hit = fillTable[variant][(size_t) section];
            const float gain = velocityGain (hit.velocity, accentGain);
            const Step plain {};
            // A fill hit with repeat 2 or more is split into evenly spaced ratchet hits across the
            // step.
            if (hit.repeat < 2)
            {
                emitStepHit (range, y, hit.pad, gain, plain, hit.velocity >= 120 ? 1.0f : 0.0f);
            }
            else
            {
                for (int j = 0; j < hit.repeat; ++j)
                    emitStepHit (range, y + j * stepLength / hit.repeat, hit.pad, ratchetGain (j, hit.repeat) * gain,
                                 plain, 0.0f);
            }
        }

        // Each pass opens with a crash only if the cymbal row has no hit of its own on step 0. For
        // pass 0 the stretch decides. For later passes the crash depends on whether the previous
        // pass's last step lay in an automatic fill bar; that step gets swing when length is even,
        // because its index is then odd.
        if (z == 0 && slot.getVelocity (cymbalRow, 0) == 0)
        {
            bool crash = false;
            if (s == 0)
                crash = stretch.crash;
            else
                crash = inFillBar ((double) (s - 1) * stepLength + x + ((length & 1) == 0 ? swingOffset : 0.0))
                        && ! hasFill();
            if (crash)
                emitStepHit (range, y, cymbalRow, accentGain, Step {}, 1.0f);
        }

        for (int row = 0; row < patternRows; ++row)
        {
            const Step step = slot.getStep (row, z);
            if (step.velocity == 0 || (autoFillStep && rowSilencedByAutoFill (row)))
                continue;
            // Condition 1 plays only in fill bars, and condition 2 only outside them.
            if ((step.condition == 1 && ! fillBar) || (step.condition == 2 && fillBar))
                continue;

            const uint32_t h = hashMix (runSeed ^ (uint32_t) s * 977u ^ (uint32_t) row * 7919u ^ patternSeed);
            // With probability 30 the step plays when h % 100 is 0 to 29.
            if (step.probability < 100 && h % 100u >= step.probability)
                continue;

            if (recordedStep[(size_t) row] == s && std::abs (recordedPassStart[(size_t) row] - x) < 1.0e-6)
                continue; // played live ahead of its time in this pass

            float gain = velocityGain (step.velocity, accentGain);
            const float accent = step.velocity >= 120 ? 1.0f : 0.0f;
            double delay = 0.0;
            if (render.humanAmount > 0.0f)
            {
                // The delay is between 0 and human beats. The gain factor lies within 1 ± 0.15 ×
                // humanAmount, so it is 0.85 to 1.15 at full amount. Both use separate bits of the
                // same hash.
                delay = (double) ((h >> 8) % 1000u) / 1000.0 * human;
                gain *= 1.0f + ((float) ((h >> 18) % 1000u) / 1000.0f - 0.5f) * 0.3f * render.humanAmount;
            }
            const double t = y + delay;

            if (step.repeat == 0)
            {
                emitStepHit (range, t, row, gain, step, accent);
            }
            else if (step.repeat == 1)
            {
                emitStepHit (range, t, row, gain * 0.5f, step, 0.0f);
                emitStepHit (range, t + flam, row, gain, step, accent);
            }
            else
            {
                const int r = step.repeat;
                for (int j = 0; j < r; ++j)
                    emitStepHit (range, t + j * stepLength / r, row, ratchetGain (j, r) * gain, step,
                                 j == r - 1 ? accent : 0.0f);
            }
        }
    }
}

void BexilProcessor::advanceSequencer (int a, int b)
{
    if (! playing || a >= b)
        return;

    SequencerRange range;
    range.a = a;
    range.b = b;
    range.tA = a * beatsPerSample + blockStartBeat;
    range.tB = b * beatsPerSample + blockStartBeat;

    if (chainActive())
    {
        // Start a beat early so the delayed hits of the slot before still reach into this range.
        double h = range.tA - 1.0;
        // The walk stops at a slot that is invalid, finished or starts after the range, and after
        // at most 68 slots.
        for (int walked = 0; walked < 68; ++walked)
        {
            const auto q = chainSlotAt (h);
            if (! q.valid || q.finished || q.start >= range.tB)
                break;
            // Only slots that end after the look-back beat can still have hits due in the range.
            if (q.end > range.tA - 1.0)
            {
                PatternStretch stretch;
                stretch.pattern = q.pattern;
                stretch.start = q.start;
                // Caps the stretch at length × repeats steps, so the slot plays exactly its
                // passes.
                stretch.stepLimit = (int64_t) std::max (slotAt (patterns, q.pattern).length.load(), 1) * q.repeats - 1;
                if (q.fill)
                {
                    // The fill window is the last bar, or the whole pattern when it is shorter
                    // than a bar. With barBeats 4, a 2-beat pattern and end 16, the window starts
                    // at max(12, 14) = 14.
                    stretch.fillStart = std::max (q.end - render.barBeats, q.end - patternBeats (q.pattern));
                    stretch.fillEnd = q.end;
                }
                stretch.crash = q.previousFill && ! patternHasFillSteps (q.previousPattern);
                schedulePatternSteps (stretch, range);
            }
            if (h >= q.end)
                break;
            h = q.end;
        }
        return;
    }

    if (render.plays == 1 && heldPatternNotes.load (std::memory_order_relaxed) == 0 && hostPlaying)
        return; // the host's clips choose the patterns, and none is held

    // Patterns that a queued switch replaced finish their last pass first.
    for (auto& out : render.outgoing)
    {
        if (! out.active)
            continue;
        // Once the range is past the outgoing pattern's end by more than outgoingReachBeats,
        // nothing of it can still be due, so the entry is freed.
        if (range.tA > out.end + outgoingReachBeats)
        {
            out.active = false;
            continue;
        }
        PatternStretch tail;
        tail.pattern = out.pattern;
        tail.start = out.start;
        tail.stepLimit = out.lastStep;
        schedulePatternSteps (tail, range);
    }

    for (int switches = 0; switches < 4; ++switches)
    {
        const int current = currentPatternIndex.load();
        const int queued = queuedPatternIndex.load();
        if (queued < 0)
            break;

        const auto& slot = slotAt (patterns, current);
        const int length = std::max (slot.length.load(), 1);
        const double pass = length * stepBeats (slot.stepSize.load());
        // This is the first pass boundary at or after tA. With 4-beat passes starting at beat 0
        // and tA 9, passes is 3 and the boundary is beat 12.
        const double passes = std::ceil ((range.tA - patternStartBeat) / pass - 1.0e-9);
        const double boundary = passes * pass + patternStartBeat;
        if (boundary >= range.tB)
            break;

        int v = (int) std::ceil ((boundary - blockStartBeat) / beatsPerSample - 1.0e-6);
        // The part of the range before the boundary still belongs to the current pattern. A
        // boundary before sample a leaves the range as it is.
        if (v >= range.a)
        {
            v = std::min (v, range.b);
            if (range.a < v)
            {
                PatternStretch before;
                before.pattern = current;
                before.start = patternStartBeat;
                SequencerRange head = range;
                head.tB = boundary;
                head.b = v;
                schedulePatternSteps (before, head);
            }
            range.a = v;
        }

        OutgoingPass out;
        out.active = true;
        out.pattern = current;
        out.start = patternStartBeat;
        // This is the last step before the boundary. With 3 passes of 16 steps, it is step 47.
        out.lastStep = (int64_t) passes * length - 1;
        out.end = boundary;

        currentPatternIndex.exchange (queued);
        queuedPatternIndex.exchange (-1);
        patternStartBeat = boundary;
        range.tA = std::max (range.tA, boundary);

        // Oldest first, so hits that share a sample keep the order of the patterns that made them.
        std::rotate (render.outgoing.begin(), render.outgoing.begin() + 1, render.outgoing.end());
        // The rotate moves the oldest entry to the back, and this line overwrites it, so at most
        // four replaced patterns stay alive.
        render.outgoing.back() = out;

        if (range.a >= range.b)
            return;

        // The outgoing loop above has already run for this range, so the pattern just replaced
        // gets its own call here, letting its late hits sound after the boundary.
        PatternStretch tail;
        tail.pattern = out.pattern;
        tail.start = out.start;
        tail.stepLimit = out.lastStep;
        schedulePatternSteps (tail, range);
    }

    PatternStretch stretch;
    stretch.pattern = currentPatternIndex.load();
    stretch.start = patternStartBeat;
    schedulePatternSteps (stretch, range);
}

} // namespace bexil
