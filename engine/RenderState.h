#pragma once

#include "engine/HostPace.h"
#include "engine/MasterSection.h"
#include "engine/TriggerEvent.h"

#include <array>
#include <cmath>
#include <limits>
#include <cstdint>
#include <vector>

namespace bexil
{

/** Told about every hit the render loop plays, in playing order. Tests use it to see exactly what sounded where. */
struct EventObserver
{
    virtual ~EventObserver() = default;
    /** Audio thread; the event's sample is its offset in the block being rendered. */
    virtual void eventTriggered (const TriggerEvent& event) = 0;
};

/** The beats and samples one sequencer call covers: hits in [tA, tB) that land in samples [a, b) of the block. */
struct SequencerRange
{
    double tA = 0.0;
    double tB = 0.0;
    int32_t a = 0;
    int32_t b = 0;
    /** For a pattern that starts a little before the note that chose it: when set, only the hits from catchUpFrom on
        that would land before sample a are played, at sample a. */
    bool catchingUp = false;
    double catchUpFrom = 0.0;
};

/** One stretch of one pattern: where its step 0 lies, how far it may play and how it ends. */
struct PatternStretch
{
    int32_t pattern = 0;
    double start = 0.0;      // beat of step 0 of pass 0
    int64_t stepLimit = -1;  // last step that may play, -1 for none
    double fillStart = -1.0e18; // a chain slot's own fill window, [fillStart, fillEnd)
    double fillEnd = -1.0e18;
    bool crash = false;      // the slot before ended in a fill: open with a cymbal
};

/** A pattern that a queued switch replaced: its last pass still owns the flams, swung steps and rolls that reach
    past the switch. */
struct OutgoingPass
{
    bool active = false;
    int32_t pattern = 0;
    double start = 0.0;
    int64_t lastStep = -1;
    double end = 0.0;
};

/** A value worth computing only when its input changes, such as a level in decibels turned into a gain. */
struct CachedValue
{
    float input = std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;

    template <typename Compute>
    float get (float in, Compute&& compute)
    {
        if (in != input)
        {
            input = in;
            value = compute (in);
        }
        return value;
    }
};

/** What the render loop keeps for itself between and within blocks (audio thread only). */
struct RenderState
{
    // Values of the current block, read once so that every sequencer call of the block agrees on them.
    double barBeats = 4.0;
    double flamBeats = 0.0;
    double humanBeats = 0.0;
    float humanAmount = 0.0f;
    float accentGain = 1.0f;
    int32_t autoFillPeriod = 0;
    int32_t plays = 0;
    bool clipIdle = false;
    bool chainMode = false;

    // The position of a continuing run is counted from an anchor in whole samples, so the beat of any sample is the
    // same number however the host cuts the run into blocks.
    double anchorBeat = 0.0;
    double anchorBeatsPerSample = 0.0;
    int64_t anchorSamples = 0;
    int64_t runSamples = 0; // samples since the run started

    // A host whose position drifts from our count (see startDriftingBlock). heard* is the block that has reached
    // furthest into the run; while holdingBack, the host has gone back behind its end, and no hit it played plays
    // again. firstSample is negative in a block where the host has run ahead: from there up to sample 0 the sequencer
    // catches up with the stretch the host skipped, and all its hits sound at sample 0.
    double heardStart = 0.0;
    double heardBeatsPerSample = 1.0;
    int32_t heardLength = 0;
    bool holdingBack = false;
    double lastBeatsPerSample = 1.0;
    int32_t lastLength = 0;
    int32_t firstSample = 0;

    HostPace hostPace;

    /** Whether a hit at this beat fell inside the furthest block or before it, so that it has had its chance. */
    bool heardAlready (double beat) const noexcept
    {
        return std::ceil ((beat - heardStart) / heardBeatsPerSample - 1.0e-6) < (double) heardLength;
    }

    std::array<OutgoingPass, 4> outgoing {};

    std::vector<TriggerEvent> sortScratch; // as long as the event list's limit, sized when the processor is prepared

    // Routing and meters of the current block.
    std::array<int32_t, 12> padBus {};
    std::array<float*, 26> busChannels {};
    std::array<bool, 13> busUsed {};
    std::array<float, 12> padBlockPeak {};
    int32_t renderPosition = 0;

    // Cached per-block values that only change with their inputs.
    std::array<float, 12> cachedLevelDb { 1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f,
                                          1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f, 1.0e30f };
    std::array<float, 12> cachedLevelGain {};
    CachedValue accentFromDb, volumeFromDb, clickLevelFromDb, clickDecayFromRate;
    float glueAmount = std::numeric_limits<float>::quiet_NaN();
    float glueRate = 0.0f;
    GlueSettings glue;
};

} // namespace bexil
