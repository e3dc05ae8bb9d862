#include "engine/EventSort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bexil::test
{
namespace
{

TEST (EventSort, SortsBySampleAndKeepsTheOrderOfEqualSamples)
{
    // Sizes around the insertion-sort limit and the merge widths, with many ties so that stability shows.
    std::mt19937 random (7);
    for (size_t count : std::initializer_list<size_t> { 0, 1, 2, 31, 32, 33, 64, 65, 100, 1000, 4097 })
    {
        std::vector<TriggerEvent> events (count);
        for (size_t i = 0; i < count; ++i)
        {
            events[i].sample = (int32_t) (random() % 40);
            events[i].pad = (int32_t) i; // the order of production
        }
        auto expected = events;
        std::stable_sort (expected.begin(), expected.end(),
                          [] (const TriggerEvent& a, const TriggerEvent& b) { return a.sample < b.sample; });

        std::vector<TriggerEvent> scratch (count);
        stableSortEvents (events.data(), events.size(), scratch.data());
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_EQ (events[i].sample, expected[i].sample) << count << " at " << i;
            ASSERT_EQ (events[i].pad, expected[i].pad) << count << " at " << i;
        }
    }
}

} // namespace
} // namespace bexil::test
