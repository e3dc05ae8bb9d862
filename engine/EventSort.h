#pragma once

#include "engine/TriggerEvent.h"

#include <cstddef>

namespace bexil
{

/** Sorts events by sample offset, keeping the order of production among equal offsets.

    The standard library's stable sort takes a temporary buffer from the heap on every call, which the audio thread
    must not do; this one never allocates. Short lists, the usual case, are insertion-sorted in place. Longer ones are
    merge-sorted through the caller's scratch space, which must hold at least count events. */
inline void stableSortEvents (TriggerEvent* events, size_t count, TriggerEvent* scratch) noexcept
{
    constexpr size_t run = 32;

    auto insertionSort = [] (TriggerEvent* first, size_t n)
    {
        for (size_t i = 1; i < n; ++i)
        {
            if (first[i - 1].sample <= first[i].sample)
                continue;
            const TriggerEvent moving = first[i];
            size_t j = i;
            while (j > 0 && first[j - 1].sample > moving.sample)
            {
                first[j] = first[j - 1];
                --j;
            }
            first[j] = moving;
        }
    };

    if (count <= run)
    {
        insertionSort (events, count);
        return;
    }

    for (size_t start = 0; start < count; start += run)
        insertionSort (events + start, start + run < count ? run : count - start);

    // Bottom-up merges, swapping the roles of the two buffers on every pass.
    TriggerEvent* from = events;
    TriggerEvent* to = scratch;
    for (size_t width = run; width < count; width *= 2)
    {
        for (size_t lo = 0; lo < count; lo += 2 * width)
        {
            const size_t mid = lo + width < count ? lo + width : count;
            const size_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = from[j].sample < from[i].sample ? from[j++] : from[i++]; // left wins ties: stable
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        TriggerEvent* swap = from;
        from = to;
        to = swap;
    }

    if (from != events)
        for (size_t i = 0; i < count; ++i)
            events[i] = from[i];
}

} // namespace bexil
