#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace bexil
{

/** Whether the project holds changes that its host has not been told of yet. The host sees parameters change by
    itself; everything else a saved project holds (patterns, the pattern picked, the chain, the kit's name, user
    samples) it learns of only from us, and without it the host lets the user quit without saving those edits.

    Any thread marks, the audio thread too (live recording): marking is one atomic store. The message thread takes the
    mark from a timer and tells the host, at most once per interval, so that a drag writing a step on every mouse move
    costs the host a few calls a second instead of one per step. */
class UnsavedChanges
{
public:
    /** The shortest time between two calls to the host. */
    static constexpr juce::uint32 minIntervalMs = 250;

    void mark() noexcept { pending.store (true); }
    bool isMarked() const noexcept { return pending.load(); }

    /** Message thread: true when the host is to be told now, which clears the mark. False while nothing is marked,
        while a restore runs, and for minIntervalMs after the last true (a mark made meanwhile waits for its turn). */
    bool takeForHost (juce::uint32 nowMs) noexcept
    {
        if (toldBefore && nowMs - lastToldMs < minIntervalMs)
            return false;
        if (!pending.exchange (false))
            return false;
        if (restoring.load() > 0)
        {
            // A restore's own writes; it clears the mark as it ends.
            pending.store (true);
            return false;
        }
        toldBefore = true;
        lastToldMs = nowMs;
        return true;
    }

    /** Held while the processor takes a state from the host. What the restore writes is what the host holds, and
        what was marked before it belongs to a state that is gone: when it ends, nothing is marked. */
    class Restoring
    {
    public:
        explicit Restoring (UnsavedChanges& c) noexcept : changes (c) { ++changes.restoring; }
        ~Restoring()
        {
            changes.pending.store (false);
            --changes.restoring;
        }

        Restoring (const Restoring&) = delete;
        Restoring& operator= (const Restoring&) = delete;

    private:
        UnsavedChanges& changes;
    };

    /** The state is the one the host holds (a fresh instance): nothing is marked. */
    void forget() noexcept { pending.store (false); }

private:
    std::atomic<bool> pending{false};
    std::atomic<int> restoring{0};
    bool toldBefore = false;     // message thread only
    juce::uint32 lastToldMs = 0; // message thread only
};

} // namespace bexil
