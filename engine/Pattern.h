#pragma once

#include "engine/UnsavedChanges.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace bexil
{

inline constexpr int numPatterns = 32;
inline constexpr int maxSteps = 64;
inline constexpr int patternRows = 12;

// Bounds every writer outside the audio thread keeps length, step size and swing to.
inline constexpr int minSwing = 50;
inline constexpr int maxSwing = 75;
inline constexpr int maxStepSize = 3;

struct Step
{
    uint8_t velocity = 0;    // 0 off, 120 and above accented
    uint8_t repeat = 0;      // 0 single, 1 flam, 2..4 ratchet
    uint8_t probability = 100;
    uint8_t condition = 0;   // 0 always, 1 only in fill bars, 2 never in fill bars
    int8_t tuneOffset = 0;   // semitones
    int8_t decayOffset = 0;  // hundredths added to the pad's decay

    bool operator== (const Step&) const = default;
};

static_assert (sizeof (Step) == 6);

/** A plain, copyable pattern: what the editor, files and clip builders work with. */
struct Pattern
{
    std::array<std::array<Step, maxSteps>, patternRows> steps {};
    int32_t length = 16;
    int32_t stepSize = 0; // 0 = 1/16, 1 = 1/16 triplet, 2 = 1/8, 3 = 1/32
    int32_t swing = 50;
    juce::String name;

    bool operator== (const Pattern&) const = default;
};

/** Length of one step in beats for a step size. */
constexpr double stepBeats (int stepSize) noexcept
{
    switch (stepSize)
    {
        case 1: return 1.0 / 6.0;
        case 2: return 0.5;
        case 3: return 0.125;
        default: return 0.25;
    }
}

/** "A1".."A8", "B1".."B8", "C1".."C8", "D1".."D8" for slots 0..31. */
juce::String patternSlotName (int slot);

/** One of the processor's 32 pattern slots, read by the audio thread while other threads edit it.

    Step bytes are touched only through relaxed atomic accesses, so an edit racing a read is well defined (and costs
    nothing over plain byte moves on the machines we run on). Length, step size and swing are atomics that writers
    store only clamped. The name is never read by the audio thread; it is guarded by the processor's non-audio lock.
    Every write that changes what the slot holds marks the project's unsaved changes, whoever writes.
*/
class PatternSlot
{
public:
    /** Where writes that change the slot are marked (the processor's unsaved changes); nowhere until set. */
    void reportChangesTo (UnsavedChanges* changes) noexcept { unsaved = changes; }

    Step getStep (int row, int col) const noexcept { return loadStep (steps[(size_t) row][(size_t) col]); }

    void setStep (int row, int col, const Step& v) noexcept
    {
        auto& s = steps[(size_t) row][(size_t) col];
        // A drag paints the steps it crosses again and again; only a new value is a change.
        if (loadStep (s) == v)
            return;
        storeStep (s, v);
        stepsChanged();
    }

    /** All steps at once, each read like getStep. Walking the rows in order saves the per-step index checks of a
        sanitizer build, where a host save reads all 32 slots. */
    void readSteps (std::array<std::array<Step, maxSteps>, patternRows>& out) const noexcept
    {
        auto outRow = out.begin();
        for (const auto& row : steps)
        {
            auto outStep = (outRow++)->begin();
            for (const auto& s : row)
                *outStep++ = loadStep (s);
        }
    }

    /** All steps at once, each written like setStep. Steps that already hold the value are left alone, and when
        none changed the revision stays: restoring a state rewrites every slot it holds, mostly unchanged. */
    void writeSteps (const std::array<std::array<Step, maxSteps>, patternRows>& in) noexcept
    {
        bool changed = false;
        auto inRow = in.begin();
        for (auto& row : steps)
        {
            // A row at a time: its bytes compare in one go (Step has no padding).
            std::array<Step, maxSteps> current;
            auto currentStep = current.begin();
            for (const auto& s : row)
                *currentStep++ = loadStep (s);
            if (std::memcmp (current.data(), inRow->data(), sizeof (current)) != 0)
            {
                auto inStep = inRow->begin();
                for (auto& s : row)
                    storeStep (s, *inStep++);
                changed = true;
            }
            ++inRow;
        }
        if (changed)
            stepsChanged();
    }

    /** Moves on after every write that changes steps, once the write is done; reading it before the steps tells
        whether they may differ from the last time it was read so. */
    uint64_t stepsRevision() const noexcept { return revision.load (std::memory_order_acquire); }

    uint8_t getVelocity (int row, int col) const noexcept { return load (steps[(size_t) row][(size_t) col].velocity); }

    /** Live recording swaps a velocity in while the editor may be writing the same step. */
    uint8_t exchangeVelocity (int row, int col, uint8_t v) noexcept
    {
        const auto previous = std::atomic_ref<uint8_t> (steps[(size_t) row][(size_t) col].velocity)
                                  .exchange (v, std::memory_order_relaxed);
        if (previous != v)
            stepsChanged();
        return previous;
    }

    /** Live recording: a hit that always plays, stored field by field so the step's flam, tune and decay stay as
        the editor left them. */
    void writeRecordedHit (int row, int col, uint8_t velocity) noexcept
    {
        auto& s = steps[(size_t) row][(size_t) col];
        std::atomic_ref<uint8_t> (s.velocity).exchange (velocity, std::memory_order_relaxed);
        std::atomic_ref<uint8_t> (s.condition).exchange (0, std::memory_order_relaxed);
        std::atomic_ref<uint8_t> (s.probability).exchange (100, std::memory_order_relaxed);
        stepsChanged();
    }

    // Writers outside the audio thread go through these: they clamp, and mark the project changed when the value is
    // new. Readers read the atomics below.
    void setLength (int value) noexcept { storeField (length, std::clamp (value, 1, maxSteps)); }
    void setStepSize (int value) noexcept { storeField (stepSize, std::clamp (value, 0, maxStepSize)); }
    void setSwing (int value) noexcept { storeField (swing, std::clamp (value, minSwing, maxSwing)); }

    /** The caller holds BexilProcessor::sharedStateLock. */
    void setName (const juce::String& newName)
    {
        if (name == newName)
            return;
        name = newName;
        markChanged();
    }

    std::atomic<int32_t> length { 16 };
    std::atomic<int32_t> stepSize { 0 };
    std::atomic<int32_t> swing { 50 };
    juce::String name; // guarded by BexilProcessor::sharedStateLock; written through setName

private:
    template <typename T>
    static T load (const T& byte) noexcept
    {
        return std::atomic_ref<T> (const_cast<T&> (byte)).load (std::memory_order_relaxed);
    }

    template <typename T>
    static void store (T& byte, T v) noexcept
    {
        std::atomic_ref<T> (byte).store (v, std::memory_order_relaxed);
    }

    static Step loadStep (const Step& s) noexcept
    {
        return { load (s.velocity), load (s.repeat), load (s.probability), load (s.condition), load (s.tuneOffset),
                 load (s.decayOffset) };
    }

    void stepsChanged() noexcept
    {
        revision.fetch_add (1, std::memory_order_release);
        markChanged();
    }

    void markChanged() noexcept
    {
        if (unsaved != nullptr)
            unsaved->mark();
    }

    void storeField (std::atomic<int32_t>& field, int32_t value) noexcept
    {
        if (field.exchange (value) != value)
            markChanged();
    }

    static void storeStep (Step& s, const Step& v) noexcept
    {
        store (s.velocity, v.velocity);
        store (s.repeat, v.repeat);
        store (s.probability, v.probability);
        store (s.condition, v.condition);
        store (s.tuneOffset, v.tuneOffset);
        store (s.decayOffset, v.decayOffset);
    }

    std::array<std::array<Step, maxSteps>, patternRows> steps {};
    std::atomic<uint64_t> revision { 0 };
    UnsavedChanges* unsaved = nullptr;
    static_assert (std::atomic<uint64_t>::is_always_lock_free); // live recording moves it on the audio thread
};

} // namespace bexil
