#pragma once

#include <cstdint>

namespace bexil::test
{

/** False in sanitizer builds, whose runtimes bring their own operator new: there nothing is counted. */
bool allocationCountingAvailable();

/** Counts every allocation and release that the current thread makes while it is alive (the test binary replaces the
    global operator new and delete to see them). Used to prove that the audio thread's work allocates nothing. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    int64_t allocations() const;
    int64_t releases() const;

private:
    int64_t allocationsBefore = 0;
    int64_t releasesBefore = 0;
    bool wasArmed = false;
};

} // namespace bexil::test
