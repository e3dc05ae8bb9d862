#include "engine/BexilProcessor.h"

#include "engine/EventSort.h"
#include "engine/Floats4.h"
#include "engine/MasterSection.h"
#include "engine/Sequencer.h"
#include "engine/TimeSignature.h"
#include "engine/UserSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bexil
{
namespace
{

// A position further out than this (about 5 years at 400 BPM) is not a musical position; it is treated as missing
// rather than let step counts lose their precision or overflow.
constexpr double maxHostPosition = 1.0e9;

// Consecutive blocks join exactly when the host's position is within this of where the last block ended. Hosts round
// the position they report (some to 1/1920 beat), so a sample and a half alone would take rounding for a jump.
constexpr double joinToleranceBeats = 1.0 / 960.0;
constexpr double joinToleranceSamples = 1.5;

// A host may report one tempo while its position moves at another (a tempo ramp reported by its start tempo). A
// continuing block's position that is off our own count by no more than this, or than the last block could drift (see
// renderBlock), is that drift, not a relocation: it is followed without losing or repeating a hit. Further off, the
// user or a loop moved the playhead.
constexpr double driftWindowBeats = 1.0 / 8.0;

// The tempi the sequencer plays at, whatever a host reports or its position does.
constexpr double slowestBpm = 20.0, fastestBpm = 400.0;

constexpr int maxClicksPerBlock = 16;

// What a pad plays when its sample choice names no sample there is.
const SampleRef noSample;

float readParam (const std::atomic<float>* ref, float fallback) noexcept
{
    if (ref == nullptr)
        return fallback;
    const float v = ref->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

struct Click
{
    int sample;
    bool accented;
};

} // namespace

//==============================================================================
void BexilProcessor::pushUiTrigger (int pad, int velocity)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    uiHitQueue.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return; // full: the audio thread has not caught up, and a late pad hit is worse than none

    const int index = size1 > 0 ? start1 : start2;
    uiHits[(size_t) index] = UiPadHit { clampPad (pad), velocity };
    uiHitQueue.finishedWrite (1);
}

void BexilProcessor::drainUiTriggers (int start, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto hit = uiHits[(size_t) (start + i)];
        const int pad = clampPad (hit.pad);
        TriggerEvent e;
        e.sample = 0;
        e.pad = pad;
        e.gain = velocityGain (hit.velocity, render.accentGain);
        e.tuneOffset = 0.0f;
        e.decayOffset = 0.0f;
        e.accent = hit.velocity >= 120 ? 1.0f : 0.0f;
        appendEvent (e);

        if (hit.velocity > 0 && recordEnabled.load (std::memory_order_relaxed) && playing)
            recordHit (pad, hit.velocity, 0);
    }
}

void BexilProcessor::appendEvent (const TriggerEvent& event)
{
    // Growing the list would allocate on the audio thread. A block that brings more hits than sizeEventList allowed
    // for (thousands of MIDI notes at once, or a block longer than the host announced) loses the rest, counted.
    if (events.size() < eventLimit)
        events.push_back (event);
    else
        droppedHits.fetch_add (1, std::memory_order_relaxed);
}

void BexilProcessor::sizeEventList (int maximumBlockSize)
{
    // A hit per pad and sample, and a full queue of the editor's pad hits: beyond that a block could only bring
    // duplicates that no one would hear apart. The floor covers hosts that announce no block size, the ceiling
    // hosts that announce absurd ones.
    constexpr size_t floor = 1024, ceiling = 1 << 16;
    const auto most = (size_t) numPads * (size_t) std::max (maximumBlockSize, 0) + uiHits.size();
    eventLimit = std::clamp (most, floor, ceiling);

    // Not on the audio thread: the host does not render while it prepares.
    events = {};
    events.reserve (eventLimit);
    render.sortScratch.assign (eventLimit, {});
}

//==============================================================================
void BexilProcessor::snapshotPadSettings()
{
    bool anySolo = false;
    for (const auto& refs : padParams)
        anySolo = anySolo || readParam (refs.solo, 0.0f) > 0.5f;

    // One attempt: when an editor is swapping a sample right now, last block's copies do for this block.
    takeUserSamplesForAudio (*this);

    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
    {
        const auto& refs = padParams[pad];
        auto& s = padSettings[pad];

        s.source = std::clamp ((int) readParam (refs.src, 0.0f), 0, 2);
        s.tune = readParam (refs.tune, 0.0f);
        s.decay = readParam (refs.decay, 0.5f);
        s.tone = readParam (refs.tone, 0.5f);
        s.snap = readParam (refs.snap, 0.5f);
        s.model = refs.model != nullptr ? (int) readParam (refs.model, 0.0f) : 0;
        s.sweep = refs.sweep != nullptr ? readParam (refs.sweep, 0.5f) : 0.5f;

        const float choice = readParam (refs.smp, 0.0f);
        const SampleRef* source = &audioUserSamples[pad];
        if (choice < 55.0f)
        {
            const auto index = (size_t) std::max ((int) choice, 0);
            source = index < factorySampleData.size() ? &factorySampleData[index] : &noSample;
        }
        if (s.sample != *source)
            s.sample = *source; // swapping references only when they differ spares two atomic counts per pad

        s.sampleTune = readParam (refs.stune, 0.0f);
        s.sampleDecay = readParam (refs.sdecay, 1.0f);
        s.blend = readParam (refs.blend, 0.5f);
        s.reverse = readParam (refs.rev, 0.0f) > 0.5f;

        const float levelDb = readParam (refs.level, 0.0f);
        if (levelDb != render.cachedLevelDb[pad])
        {
            render.cachedLevelDb[pad] = levelDb;
            render.cachedLevelGain[pad] = levelDb <= -39.9f ? 0.0f : std::pow (10.0f, levelDb / 20.0f);
        }
        s.levelGain = render.cachedLevelGain[pad];

        s.pan = readParam (refs.pan, 0.0f);
        s.drive = readParam (refs.drive, 0.0f);
        s.grit = readParam (refs.grit, 0.0f);
        s.audible = readParam (refs.mute, 0.0f) < 0.5f && (! anySolo || readParam (refs.solo, 0.0f) > 0.5f);
    }
}

void BexilProcessor::renderPads (int upTo)
{
    const int from = render.renderPosition;
    if (upTo <= from)
        return;

    PadEngine* engines[numPads];
    const PadSettings* settings[numPads];
    float* lefts[numPads];
    float* rights[numPads];
    float peaks[numPads];
    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
    {
        const auto bus = (size_t) render.padBus[pad];
        engines[pad] = &padEngines[pad];
        settings[pad] = &padSettings[pad];
        lefts[pad] = render.busChannels[2 * bus] + from;
        rights[pad] = render.busChannels[2 * bus + 1] + from;
    }
    renderPadGroup (padScratch, engines, settings, lefts, rights, numPads, upTo - from, peaks);
    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
        render.padBlockPeak[pad] = std::max (render.padBlockPeak[pad], peaks[pad]);
    render.renderPosition = upTo;
}

void BexilProcessor::startDriftingBlock (double hostPosition)
{
    // Until the run is past the furthest block again, none of that block's hits plays twice.
    render.holdingBack = true;

    // The sequencer starts where the last block stopped, with a sample of either block to spare so that no hit falls
    // between the two (the host ran ahead, or this block goes at another pace than the last); the ones the last block
    // played are held back all the same.
    const double from = (expectedNextBeat - render.lastBeatsPerSample - hostPosition) / beatsPerSample - 1.0;
    if (from < 0.0)
        render.firstSample = (int32_t) std::max (std::floor (from), (double) std::numeric_limits<int32_t>::min() / 2);
}

void BexilProcessor::followHostPace (double hostPosition, int numSamples, double tolerance)
{
    auto& pace = render.hostPace;
    const double reported = beatsPerSample;
    double predicted = 0.0;
    if (numSamples > 0 && pace.disagrees (hostPosition, render.runSamples, reported, tolerance) &&
        pace.predict (hostPosition, render.runSamples, numSamples, predicted))
    {
        // The block ends where the host's position will be, from wherever our count starts it: what the count was
        // off the host by is made up over the block instead of in a jump.
        const double slowest = slowestBpm / 60.0 / sampleRate, fastest = fastestBpm / 60.0 / sampleRate;
        beatsPerSample = std::clamp ((predicted - blockStartBeat) / numSamples, slowest, fastest);
    }
    pace.add (hostPosition, render.runSamples);
}

namespace
{

//==============================================================================
// The channels no pad plays on, cleared a few cache lines at a time where a loop has room for it, a channel after the
// other: stores to the same place in many channels at once would all fall in the same cache set.
struct IdleChannels
{
    float* const* channels;
    int count;
    int length;
    int channel = 0;
    int offset = 0;
    int perCall = 0;

    IdleChannels (float* const* idle, int numIdle, int n) : channels (idle), count (numIdle), length (n)
    {
        // Over a block's groups of four samples, in whole lines of sixteen floats.
        const int groups = std::max (n / 4, 1);
        perCall = ((numIdle * n + groups - 1) / groups + 15) / 16 * 16;
    }

    void clear (int floats)
    {
        while (floats > 0 && channel < count)
        {
            const int take = std::min (floats, length - offset);
            std::memset (channels[channel] + offset, 0, sizeof (float) * (size_t) take);
            offset += take;
            floats -= take;
            if (offset == length)
            {
                ++channel;
                offset = 0;
            }
        }
    }

    void clearSome() { clear (perCall); }

    void clearRest()
    {
        // Where no loop cleared any (a silent block, the click), whole channels at once: the idle block's usual case.
        if (channel == 0 && offset == 0)
        {
            for (int c = 0; c < count; ++c)
                std::memset (channels[c], 0, sizeof (float) * (size_t) length);
            channel = count;
            return;
        }
        clear (std::numeric_limits<int>::max());
    }
};

// The master section for a block in which no click sounds: the Glue's envelope goes from one sample to the next and
// bounds the loop, and the rest runs four samples at a time beside it (the levels the envelope follows, the mix stage
// once the gains are known, and the clearing of the channels no pad plays on). A function of its own, so that the
// rest of the block keeps its registers.
[[gnu::noinline]] void glueAndMix (float* left, float* right, int n, const GlueSettings& glue, float& glueEnvelope,
                                   float& glueGain, float volumeGain, float& peakLeft, float& peakRight,
                                   IdleChannels& idle)
{
    constexpr int chunk = 256;
    Floats4 peaksLeft = {}, peaksRight = {};
    for (int from = 0; from < n; from += chunk)
    {
        const int length = std::min (chunk, n - from);
        float* const l = left + from;
        float* const r = right + from;
        // The mix stage for four samples, at gains g (the Glue's) or without the Glue.
        const auto finishFour = [&] (int m, Floats4 a, Floats4 b)
        {
            a = a * volumeGain;
            b = b * volumeGain;
            const Floats4 magnitudeA = abs4 (a), magnitudeB = abs4 (b);
            const auto within = (magnitudeA <= 0.9f) & (magnitudeB <= 0.9f); // false for NaN
            if ((within[0] & within[1] & within[2] & within[3]) != 0)
            {
                // softClip leaves all of these as they are.
                store4 (l + m, a);
                store4 (r + m, b);
                peaksLeft = magnitudeA > peaksLeft ? magnitudeA : peaksLeft;
                peaksRight = magnitudeB > peaksRight ? magnitudeB : peaksRight;
                return;
            }
            for (int lane = 0; lane < 4; ++lane)
            {
                l[m + lane] = softClip (a[lane]);
                r[m + lane] = softClip (b[lane]);
                peakLeft = std::max (peakLeft, std::abs (l[m + lane]));
                peakRight = std::max (peakRight, std::abs (r[m + lane]));
            }
        };
        const auto finishOne = [&] (int m, float a, float b)
        {
            a = softClip (a * volumeGain);
            b = softClip (b * volumeGain);
            l[m] = a;
            r[m] = b;
            peakLeft = std::max (peakLeft, std::abs (a));
            peakRight = std::max (peakRight, std::abs (b));
        };

        if (glue.active)
        {
            // The envelope goes from one sample to the next and bounds this loop; the rest of the work on
            // each group of four samples (their levels, and the mix stage once their gains are known) fits
            // in beside it. Below the knee the gain heads for the make-up gain; once a step there leaves it
            // as it is, so does every further step there, until the envelope rises above the knee again.
            bool settled = false;
            float envelope = glueEnvelope;
            float gain = glueGain;
            const auto step = [&] (float level, float attackShare, float releaseShare)
            {
                const bool attacks = level > envelope;
                envelope = (attacks ? glue.attack : glue.release) * envelope + (attacks ? attackShare : releaseShare);
                if (envelope <= glue.kneeEnvelope)
                {
                    if (!settled)
                    {
                        const float before = gain;
                        gain += (glue.makeUp - gain) * 0.02f;
                        settled = gain == before;
                    }
                }
                else
                {
                    gain += (glue.targetGain (envelope) - gain) * 0.02f;
                    settled = false;
                }
                return gain;
            };
            int m = 0;
            for (; m + 4 <= length; m += 4)
            {
                const Floats4 a = load4 (l + m) * mixHeadroom;
                const Floats4 b = load4 (r + m) * mixHeadroom;
                const Floats4 magnitudeA = abs4 (a), magnitudeB = abs4 (b);
                const Floats4 p = magnitudeA < magnitudeB ? magnitudeB : magnitudeA; // std::max
                const Floats4 attackShares = (1.0f - glue.attack) * p;
                const Floats4 releaseShares = (1.0f - glue.release) * p;
                Floats4 g = {};
                for (int lane = 0; lane < 4; ++lane)
                    g[lane] = step (p[lane], attackShares[lane], releaseShares[lane]);
                finishFour (m, a * g, b * g);
                idle.clearSome();
            }
            for (; m < length; ++m)
            {
                const float a = l[m] * mixHeadroom;
                const float b = r[m] * mixHeadroom;
                const float p = std::max (std::abs (a), std::abs (b));
                const float g = step (p, (1.0f - glue.attack) * p, (1.0f - glue.release) * p);
                finishOne (m, a * g, b * g);
            }
            glueEnvelope = envelope;
            glueGain = gain;
        }
        else
        {
            int m = 0;
            for (; m + 4 <= length; m += 4)
                finishFour (m, load4 (l + m) * mixHeadroom, load4 (r + m) * mixHeadroom);
            for (; m < length; ++m)
                finishOne (m, l[m] * mixHeadroom, r[m] * mixHeadroom);
        }
    }
    peakLeft = std::max (peakLeft, largest4 (peaksLeft));
    peakRight = std::max (peakRight, largest4 (peaksRight));
}

} // namespace

//==============================================================================
void BexilProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2)
    {
        buffer.clear();
        return;
    }

    snapshotPadSettings();

    const auto param = [this] (GlobalParam p, float fallback) { return readParam (globalParams[(size_t) p], fallback); };

    //==============================================================================
    // Transport
    bool hostPlays = false;
    double position = 0.0;
    bool hostTempo = false;
    if (auto* head = getPlayHead())
    {
        if (const auto info = head->getPosition())
        {
            hostPlays = info->getIsPlaying();
            const auto ppq = info->getPpqPosition();
            if (ppq.hasValue() && std::isfinite (*ppq) && std::abs (*ppq) <= maxHostPosition)
                position = *ppq;
            else
                hostPlays = false;

            if (const auto tempo = info->getBpm(); tempo.hasValue() && std::isfinite (*tempo))
            {
                bpm = *tempo;
                hostTempo = true;
            }
            if (const auto sig = info->getTimeSignature(); sig.hasValue())
            {
                if (const int num = clampNumerator (sig->numerator); num != timeSigNumerator.load())
                    timeSigNumerator.exchange (num);
                if (const int den = clampDenominator (sig->denominator); den != timeSigDenominator.load())
                    timeSigDenominator.exchange (den);
            }
        }
    }
    if (! hostTempo)
        bpm = param (gpTempo, 120.0f);
    bpm = std::clamp (bpm, slowestBpm, fastestBpm);

    if (hostPlays)
    {
        if (clockRunRequested.load (std::memory_order_relaxed))
            clockRunRequested.exchange (false);
        playing = true;
    }
    else
    {
        playing = clockRunRequested.load();
    }
    hostPlaying = hostPlays;
    beatsPerSample = bpm / 60.0 / sampleRate;
    if (! hostPlays)
        position = ownClockBeat;
    justStarted = false;

    const auto takeQueuedPattern = [this]
    {
        if (queuedPatternIndex.load() >= 0)
        {
            const int queued = queuedPatternIndex.exchange (-1);
            if (queued >= 0)
                currentPatternIndex.exchange (queued);
        }
    };

    const double hostPosition = position;
    bool continuing = false;
    bool drifting = false;
    bool relocated = false;
    render.firstSample = 0;
    if (playing && ! wasPlaying)
    {
        ++startCounter;
        justStarted = true;
        if (! hostPlays)
        {
            ownClockBeat = 0.0;
            position = 0.0;
        }
        patternStartBeat = 0.0;
        recordedStep.fill (-1);
        takeQueuedPattern();
        render.outgoing = {};
        render.runSamples = 0;
        render.holdingBack = false;
    }
    else if (! playing)
    {
        if (wasPlaying)
            recordedStep.fill (-1);
        takeQueuedPattern();
        render.outgoing = {};
        render.holdingBack = false;
    }
    const double tolerance = std::max (joinToleranceSamples * beatsPerSample, joinToleranceBeats);
    const bool paceGoesOn = playing && hostPlays && wasPlaying && render.hostPace.continues (bpm);
    bool moved = false;
    if (playing && wasPlaying)
    {
        const double gap = position - expectedNextBeat;
        continuing = std::abs (gap) < tolerance;
        moved = !continuing && (!paceGoesOn || render.hostPace.jumped (gap, expectedNextBeat));
        // Unless the playhead plainly moved, a block can drift from our count by as much as the host's position moves
        // at anything from standing still to twice the count's pace: a large block of a host whose tempo lags its
        // position is no jump.
        const double window =
            moved ? driftWindowBeats : std::max (driftWindowBeats, render.lastLength * render.lastBeatsPerSample);
        drifting = !continuing && std::abs (gap) <= window;
        relocated = !continuing && !drifting;
        if (continuing)
            position = expectedNextBeat;
        if (relocated)
            render.holdingBack = false; // what plays there plays again
    }

    // The steps are placed at the pace the host's position really moves at, once it tells from the reported tempo;
    // the reported tempo stays what the display shows and what flams and humanize count in. Where the playhead
    // moved, the pace is measured afresh from there.
    blockStartBeat = position;
    if (paceGoesOn && !moved && !relocated)
        followHostPace (hostPosition, n, tolerance);
    else if (playing && hostPlays)
        render.hostPace.restart (hostPosition, render.runSamples, bpm);
    else
        render.hostPace.clear();

    if (drifting || (continuing && beatsPerSample != render.lastBeatsPerSample))
        startDriftingBlock (position);

    if (continuing && beatsPerSample == render.anchorBeatsPerSample)
    {
        position = render.anchorBeat + (double) render.anchorSamples * beatsPerSample;
    }
    else
    {
        render.anchorBeat = position;
        render.anchorBeatsPerSample = beatsPerSample;
        render.anchorSamples = 0;
    }
    blockStartBeat = position;

    //==============================================================================
    // Values every sequencer call of this block shares
    const int numerator = clampNumerator (timeSigNumerator.load (std::memory_order_relaxed));
    const int denominator = clampDenominator (timeSigDenominator.load (std::memory_order_relaxed));
    render.barBeats = barLengthBeats (numerator, denominator);
    render.accentGain =
        render.accentFromDb.get (param (gpAccent, 5.0f), [] (float db) { return std::pow (10.0f, db / 20.0f); });
    render.flamBeats = param (gpFlam, 22.0f) * 0.001 * bpm / 60.0;
    render.humanAmount = param (gpHuman, 0.0f);
    render.humanBeats = render.humanAmount * 0.008 * bpm / 60.0;
    render.autoFillPeriod = autoFillBars[(size_t) std::clamp ((int) param (gpAutofill, 0.0f), 0, 4)];
    render.plays = (int) param (gpPlays, 0.0f);

    //==============================================================================
    // Chain and the requested fill
    render.chainMode = playing && chainActive();
    bool chainFinished = false;
    if (render.chainMode)
    {
        const auto slot = chainSlotAt (position);
        if (slot.valid && ! slot.finished)
        {
            currentPatternIndex.exchange (slot.pattern);
            patternStartBeat = slot.start;
        }
        chainFinished = slot.finished;
    }
    render.clipIdle = render.plays == 1 && heldPatternNotes.load() == 0 && hostPlays && ! render.chainMode;

    if (fillRequested.load (std::memory_order_relaxed) && fillRequested.exchange (false))
        fillRequestLatched = true;

    if (fillRequestLatched && playing && ! render.clipIdle && ! chainFinished)
    {
        const auto& slot = patterns[(size_t) std::clamp (currentPatternIndex.load(), 0, numPatterns - 1)];
        const double pass = std::max (slot.length.load(), 1) * stepBeats (slot.stepSize.load());
        const double k = std::floor ((position - patternStartBeat) / pass + 1.0e-9);
        double passStart = patternStartBeat + k * pass;
        if (position > passStart + pass - 1.0)
            passStart += pass; // less than a beat of this pass is left: the fill goes at the end of the next one
        fillWindowEnd = passStart + pass;
        fillWindowStart = std::max (fillWindowEnd - render.barBeats, passStart);
        fillRequestLatched = false;
    }
    if (! playing || position > fillWindowEnd + 1.0 || position < fillWindowStart - 64.0)
    {
        fillWindowStart = -1.0e18;
        fillWindowEnd = -1.0e18;
    }

    //==============================================================================
    // Hits: the editor's first, then MIDI and the sequencer in time order
    events.clear();
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        uiHitQueue.prepareToRead (uiHitQueue.getNumReady(), start1, size1, start2, size2);
        drainUiTriggers (start1, size1);
        drainUiTriggers (start2, size2);
        uiHitQueue.finishedRead (size1 + size2);
    }

    int cursor = render.firstSample;
    const int lastOffset = std::max (n - 1, 0);
    for (const auto metadata : midi)
    {
        const int offset = std::clamp (metadata.samplePosition, 0, lastOffset);
        if (offset > cursor)
        {
            advanceSequencer (cursor, offset);
            cursor = offset;
        }
        handleMidiBytes (metadata.data, metadata.numBytes, offset);
    }
    advanceSequencer (cursor, n);
    midi.clear();

    stableSortEvents (events.data(), events.size(), render.sortScratch.data());

    //==============================================================================
    // Routing: a pad whose bus the host does not give us plays on "Main"
    const int channels = buffer.getNumChannels();
    render.busUsed.fill (false);
    render.busChannels.fill (nullptr);
    render.busChannels[0] = buffer.getWritePointer (0);
    render.busChannels[1] = buffer.getWritePointer (1);
    int busFirstChannel[numOutputBuses] = {};
    {
        const int busCount = getBusCount (false);
        int firstChannel = busCount > 0 ? getBus (false, 0)->getNumberOfChannels() : 2;
        for (int bus = 1; bus < numOutputBuses && bus < busCount; ++bus)
        {
            // outputBusUsable's rule, from the channel count the bus caches: two channels means enabled and stereo.
            const int c = firstChannel;
            const int busChannels = getBus (false, bus)->getNumberOfChannels();
            firstChannel += busChannels;
            if (busChannels == 2 && c >= 2 && c + 1 < channels)
            {
                render.busChannels[(size_t) (2 * bus)] = buffer.getWritePointer (c);
                render.busChannels[(size_t) (2 * bus + 1)] = buffer.getWritePointer (c + 1);
                busFirstChannel[bus] = c;
            }
        }
    }
    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
    {
        int bus = std::clamp ((int) readParam (padParams[pad].out, 0.0f), 0, numOutputBuses - 1);
        if (render.busChannels[(size_t) (2 * bus)] == nullptr)
            bus = 0;
        render.padBus[pad] = bus;
        render.busUsed[(size_t) bus] = true;
    }

    // The channels the pads play on (and "Main", which the master section works on) are cleared before the pads add
    // into them. The others only have to end up silent: they are cleared in the master section's loop, where the
    // Glue's envelope leaves room beside it, or after it.
    bool played[2 * numOutputBuses] = {true, true};
    for (int bus = 1; bus < numOutputBuses; ++bus)
        if (render.busUsed[(size_t) bus] && busFirstChannel[bus] + 1 < (int) std::size (played))
            played[busFirstChannel[bus]] = played[busFirstChannel[bus] + 1] = true;
    // A host may hand in one piece of memory for several channels; then clearing one after the master section could
    // wipe what the master section wrote into another, and every channel is cleared now instead.
    const auto bytes = sizeof (float) * (size_t) n;
    float* idleChannels[2 * numOutputBuses];
    int numIdle = 0;
    bool apart = true;
    std::uintptr_t end = 0;
    for (int c = 0; c < channels; ++c)
    {
        float* const samples = buffer.getWritePointer (c);
        const auto at = reinterpret_cast<std::uintptr_t> (samples);
        apart = apart && at >= end;
        end = at + bytes;
        if (c < (int) std::size (played) && !played[c])
            idleChannels[numIdle++] = samples;
        else
            std::memset (samples, 0, bytes);
    }
    if (!apart)
    {
        for (int i = 0; i < numIdle; ++i)
            std::memset (idleChannels[i], 0, bytes);
        numIdle = 0;
    }
    IdleChannels idle{idleChannels, numIdle, n};

    //==============================================================================
    // Play the hits
    render.renderPosition = 0;
    render.padBlockPeak.fill (0.0f);
    for (size_t i = 0; i < events.size();)
    {
        const int t = events[i].sample;
        renderPads (t);
        for (; i < events.size() && events[i].sample == t; ++i)
        {
            const auto& e = events[i];
            if (e.pad == 4)
            {
                // The closed hat cuts the open hat short, as on the real pair of cymbals.
                auto& openHat = padEngines[5];
                const float chokeRate = 1.0f / (0.008f * openHat.sampleRate);
                for (auto& voice : openHat.voices)
                    if (voice.analog.active || voice.playing)
                        voice.releaseRate = chokeRate;
            }
            triggerPad (padEngines[(size_t) e.pad], padSettings[(size_t) e.pad], e.gain, e.tuneOffset, e.decayOffset,
                        e.accent);
            if (eventObserver != nullptr)
                eventObserver->eventTriggered (e);
        }
    }
    renderPads (n);

    //==============================================================================
    // Master section
    const double blockEnd = render.anchorBeat + (double) (render.anchorSamples + n) * beatsPerSample;
    const float fs = (float) sampleRate;
    const float volumeGain =
        render.volumeFromDb.get (param (gpVol, 0.0f), [] (float db) { return std::pow (10.0f, db / 20.0f); });
    float peakLeft = 0.0f, peakRight = 0.0f;
    {
        if (const float amount = std::clamp (param (gpComp, 0.2f), 0.0f, 1.0f);
            amount != render.glueAmount || fs != render.glueRate)
        {
            render.glueAmount = amount;
            render.glueRate = fs;
            render.glue = GlueSettings::make (amount, fs);
        }
        const auto& glue = render.glue;
        const float clickLevel = render.clickLevelFromDb.get (param (gpClickVol, -8.0f), [] (float db)
                                                              { return std::pow (10.0f, db / 20.0f) * 0.5f; });
        const float clickDecay =
            render.clickDecayFromRate.get (fs, [] (float rate) { return std::exp (-1.0f / (0.012f * rate)); });

        Click clicks[maxClicksPerBlock];
        int numClicks = 0;
        if (param (gpClick, 0.0f) > 0.5f && playing)
        {
            // The click follows a drifting host like the hits do: a beat the host skipped clicks at sample 0.
            const double from = blockStartBeat + render.firstSample * beatsPerSample;
            double b = std::ceil (from - 1.0e-9);
            for (int k = 0; k < maxClicksPerBlock && b < blockEnd; ++k, b += 1.0)
            {
                const double at = std::ceil ((b - blockStartBeat) / beatsPerSample - 1.0e-6);
                if (at >= (double) render.firstSample && at < (double) n
                    && ! (render.holdingBack && render.heardAlready (b)))
                {
                    const long long beat = std::llround (b);
                    const long long inBar = ((beat % numerator) + numerator) % numerator;
                    clicks[numClicks++] = { std::max ((int) at, 0), inBar == 0 };
                }
            }
        }

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);

        bool silent = numClicks == 0 && clickEnvelope <= 1.0e-4f;
        if (silent)
        {
            // Any bit but the sign set in any sample means sound. A stretch at a time the compiler can vectorise,
            // stopping at the first that sounds: a playing beat is found out in its first stretch.
            constexpr int stretch = 256;
            for (int from = 0; from < n && silent; from += stretch)
            {
                const int to = std::min (from + stretch, n);
                uint32_t bits = 0;
                for (int i = from; i < to; ++i)
                {
                    uint32_t l = 0, r = 0;
                    std::memcpy (&l, left + i, sizeof (l));
                    std::memcpy (&r, right + i, sizeof (r));
                    bits |= l | r;
                }
                silent = (bits & 0x7fffffffu) == 0;
            }
        }

        if (silent && (! glue.active || glueEnvelope <= glue.kneeEnvelope))
        {
            // Nothing to hear: the output stays at zero and only the Glue's state moves on. With no input the
            // envelope only falls, so the gain heads for the make-up gain; once a step no longer changes it, the
            // rest of the block would not either, and the envelope's remaining fall has a closed form.
            if (glue.active)
            {
                int m = 0;
                while (m < n)
                {
                    const float before = glueGain;
                    glueEnvelope *= glue.release;
                    glueGain += (glue.makeUp - glueGain) * 0.02f;
                    ++m;
                    if (glueGain == before)
                        break;
                }
                if (m < n)
                    glueEnvelope *= std::pow (glue.release, (float) (n - m));
            }
        }
        else if (numClicks == 0 && clickEnvelope <= 1.0e-4f)
        {
            // No click sounds in this block: only the Glue's envelope runs from one sample to the next.
            glueAndMix (left, right, n, glue, glueEnvelope, glueGain, volumeGain, peakLeft, peakRight, idle);
        }
        else
        {
            const float twoPi = juce::MathConstants<float>::twoPi;
            int nextClick = 0;
            for (int m = 0; m < n; ++m)
            {
                float l = left[m] * mixHeadroom;
                float r = right[m] * mixHeadroom;

                if (glue.active)
                {
                    const float p = std::max (std::abs (l), std::abs (r));
                    const float coef = p > glueEnvelope ? glue.attack : glue.release;
                    glueEnvelope = coef * glueEnvelope + (1.0f - coef) * p;
                    glueGain += (glue.targetGain (glueEnvelope) - glueGain) * 0.02f;
                    l *= glueGain;
                    r *= glueGain;
                }

                l *= volumeGain;
                r *= volumeGain;

                if (nextClick < numClicks && clicks[nextClick].sample == m)
                {
                    clickEnvelope = 1.0f;
                    clickPhase = 0.0f;
                    clickFrequency = clicks[nextClick].accented ? 2400.0f : 1600.0f;
                    ++nextClick;
                }
                if (clickEnvelope > 1.0e-4f)
                {
                    const float c = std::sin (clickPhase) * clickEnvelope * clickLevel;
                    clickPhase += clickFrequency * twoPi / fs;
                    if (clickPhase > twoPi)
                        clickPhase -= twoPi;
                    clickEnvelope *= clickDecay;
                    l += c;
                    r += c;
                }

                l = softClip (l);
                r = softClip (r);
                left[m] = l;
                right[m] = r;
                peakLeft = std::max (peakLeft, std::abs (l));
                peakRight = std::max (peakRight, std::abs (r));
            }
        }

        // A non-finite value that got in once would otherwise silence the main output for good.
        if (! std::isfinite (glueEnvelope) || ! std::isfinite (glueGain))
        {
            glueEnvelope = 0.0f;
            glueGain = 1.0f;
        }
        if (! std::isfinite (clickPhase) || ! std::isfinite (clickEnvelope))
        {
            clickPhase = 0.0f;
            clickEnvelope = 0.0f;
        }
    }

    idle.clearRest();

    const float busGain = mixHeadroom * volumeGain;
    for (size_t bus = 1; bus < (size_t) numOutputBuses; ++bus)
    {
        if (! render.busUsed[bus])
            continue;
        float* left = render.busChannels[2 * bus];
        float* right = render.busChannels[2 * bus + 1];
        for (int m = 0; m < n; ++m)
        {
            left[m] = softClip (left[m] * busGain);
            right[m] = softClip (right[m] * busGain);
            peakLeft = std::max (peakLeft, std::abs (left[m]));
            peakRight = std::max (peakRight, std::abs (right[m]));
        }
    }

    //==============================================================================
    // Meters and status
    masterPeak[0].exchange (std::max (0.85f * masterPeak[0].load (std::memory_order_relaxed), peakLeft));
    masterPeak[1].exchange (std::max (0.85f * masterPeak[1].load (std::memory_order_relaxed), peakRight));
    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
        padPeak[pad].exchange (std::max (0.85f * padPeak[pad].load (std::memory_order_relaxed), render.padBlockPeak[pad]));

    statusBpm.exchange (bpm);
    statusPlaying.exchange (playing);

    // A pattern note in this block may have taken over from the chain; its choice stands.
    bool finishedAtEnd = false;
    if (render.chainMode && chainActive())
    {
        const auto slot = chainSlotAt (blockEnd);
        if (slot.valid && ! slot.finished)
        {
            currentPatternIndex.exchange (slot.pattern);
            patternStartBeat = slot.start;
        }
        if (slot.finished && ! hostPlays && clockRunRequested.load())
            clockRunRequested.exchange (false); // a chain that does not loop stops the own clock at its end
        statusChainSlot.exchange (slot.valid && ! slot.finished ? slot.slot : -1);
        statusChainRepeat.exchange (slot.repeat);
        statusChainFinished.exchange (slot.finished);
        finishedAtEnd = slot.finished;
    }
    else
    {
        statusChainSlot.exchange (-1);
        statusChainRepeat.exchange (0);
        statusChainFinished.exchange (false);
    }

    const bool running = playing && ! render.clipIdle && ! finishedAtEnd;
    statusRunning.exchange (running);
    bool fillActive = false;
    if (running)
    {
        const auto& slot = patterns[(size_t) std::clamp (currentPatternIndex.load(), 0, numPatterns - 1)];
        const double s = std::floor ((blockEnd - patternStartBeat) / stepBeats (slot.stepSize.load()));
        statusStep.exchange (s < 0.0 ? -1 : (int32_t) std::fmod (s, (double) std::max (slot.length.load(), 1)));
        const double origin = render.chainMode ? 0.0 : patternStartBeat;
        const double bar = std::floor (std::max (blockEnd - origin, 0.0) / render.barBeats + 1.0e-9);
        statusBar.exchange ((int32_t) std::min (bar, (double) std::numeric_limits<int32_t>::max()));
        fillActive = fillActiveAt (blockEnd, patternStartBeat);
    }
    else
    {
        statusStep.exchange (-1);
        fillActive = fillHeldByKey.load() || fillNoteHeld;
    }
    statusFillActive.exchange (fillActive);
    statusFillPending.exchange (fillRequestLatched || (playing && fillWindowEnd > blockEnd));

    if (! hostPlays && clockRunRequested.load())
        ownClockBeat = blockEnd;
    expectedNextBeat = blockEnd;
    if (! render.holdingBack
        || blockEnd >= render.heardStart + render.heardLength * render.heardBeatsPerSample)
    {
        render.heardStart = blockStartBeat;
        render.heardBeatsPerSample = beatsPerSample;
        render.heardLength = n;
        render.holdingBack = false;
    }
    render.lastBeatsPerSample = beatsPerSample;
    render.lastLength = n;
    render.anchorSamples += n;
    if (playing)
        render.runSamples += n;
    wasPlaying = playing;
}

} // namespace bexil
