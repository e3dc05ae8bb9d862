#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace bexil
{

/** The pace at which the host's position really moves, from the positions it gave at the starts of the blocks of one
    stretch of a run (no relocation, the same reported tempo throughout). Some hosts report a tempo ramp's start tempo
    in every block while the position moves on at the ramp's own tempo, others a tempo their position does not keep
    at all; the marks tell where the position will be by the end of the coming block.

    Marks are kept at least markSpacing beats apart, so that a host rounding its position to a fraction of a beat
    cannot pass its rounding off as a change of pace, whatever the block size. */
struct HostPace
{
    struct Mark
    {
        double beat = 0.0;
        int64_t sample = 0; // run samples
    };

    static constexpr double markSpacing = 1.0 / 32.0;
    static constexpr double maxPaceChange = 1.0 / 8.0;

    /** How far the position of a host that does not round it can be off its tempo's line: float error only. */
    static constexpr double exactness = 1.0e-6;

    /** Starts a stretch at this block start, at the tempo the host reports for it. */
    void restart (double beat, int64_t sample, double reportedBpm) noexcept
    {
        origin = Mark{beat, sample};
        recent[0] = origin;
        count = 1;
        bpm = reportedBpm;
        judged = false;
        rounds = false;
    }

    void clear() noexcept { count = 0; }

    /** Whether this block start belongs to the stretch: the run goes on and the host reports the same tempo. */
    bool continues (double reportedBpm) const noexcept { return count > 0 && reportedBpm == bpm; }

    /** Whether the host's position has moved away from where the reported tempo puts it since the stretch began, by
        more than the host's rounding. A host that keeps its tempo never gets this far.

        What the host rounds to shows in the first block that follows: a host whose position is then on its tempo's
        line to the last bits does not round, and any departure from the line after that is a change of pace, such as
        a ramp's first steps, which are then followed from their first block. */
    bool disagrees (double beat, int64_t sample, double reportedBeatsPerSample, double rounding) noexcept
    {
        if (count == 0)
            return false;
        const double off = std::abs (beat - origin.beat - reportedBeatsPerSample * (double) (sample - origin.sample));
        if (!judged)
        {
            judged = true;
            rounds = off > exactness;
        }
        return off > (rounds ? rounding : exactness);
    }

    /** Whether a block start that is gap beats off where our count expected it (at expectedBeat) shows the playhead
        moved rather than a change of pace: once the host's pace has shown over a mark's span, no ramp changes it by
        more than maxPaceChange from one span to the next. */
    bool jumped (double gap, double expectedBeat) const noexcept
    {
        if (!judged)
            return false; // the first block that follows is what tells the host's pace, whatever it is
        for (int i = count - 1; i >= 0; --i)
            if (const double span = expectedBeat - recent[(size_t) i].beat; span >= markSpacing)
                return std::abs (gap) > maxPaceChange * span;
        return false;
    }

    /** Where the host's position, at beat at this block start, will be n samples later: with two marks far enough
        back, along the curve through them (a ramp's tempo changes from block to block), with one along its line.
        False when no mark is far enough back to tell. */
    bool predict (double beat, int64_t sample, int n, double& predicted) const noexcept
    {
        int last = count - 1;
        if (last >= 0 && beat - recent[(size_t) last].beat < markSpacing)
            --last;
        if (last < 0 || sample <= recent[(size_t) last].sample || beat - recent[(size_t) last].beat < markSpacing)
            return false;

        // Each pace between two marks is the pace of the middle of its span, exactly so for a steady change of pace.
        const auto& near = recent[(size_t) last];
        const double nearMiddle = 0.5 * (double) (sample + near.sample);
        double pace = (beat - near.beat) / (double) (sample - near.sample);
        if (last > 0)
        {
            const auto& far = recent[(size_t) last - 1];
            const double farPace = (near.beat - far.beat) / (double) (near.sample - far.sample);
            const double farMiddle = 0.5 * (double) (near.sample + far.sample);
            // The pace of the middle of the coming block.
            pace += (pace - farPace) / (nearMiddle - farMiddle) * ((double) sample + 0.5 * n - nearMiddle);
        }
        predicted = beat + pace * n;
        return std::isfinite (predicted);
    }

    /** Keeps this block start as a mark when it lies far enough from the last one. */
    void add (double beat, int64_t sample) noexcept
    {
        if (count == 0 || beat - recent[(size_t) count - 1].beat < markSpacing ||
            sample <= recent[(size_t) count - 1].sample)
            return;
        if (count == (int) recent.size())
        {
            for (size_t i = 1; i < recent.size(); ++i)
                recent[i - 1] = recent[i];
            --count;
        }
        recent[(size_t) count++] = Mark{beat, sample};
    }

    Mark origin;
    std::array<Mark, 3> recent{}; // oldest first
    int count = 0;
    double bpm = 0.0;
    bool judged = false; // whether the host's rounding has shown yet
    bool rounds = false;
};

} // namespace bexil
