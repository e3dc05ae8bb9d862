#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace bexil
{

/** The editor's millisecond clock (message hold, pad flashes, blinking): JUCE's millisecond counter unless a test has
    put its own clock in place. Message thread only. */
juce::uint32 millisecondCounter();

/** Replaces the clock; an empty function restores JUCE's counter. For tests. */
void setMillisecondClock (std::function<juce::uint32()> clock);

/** True while `now` has not yet reached `deadline` on a wrapping 32-bit millisecond counter. The counter wraps after
    49.7 days of uptime, so deadlines are compared by signed difference, never by plain less-than. */
inline bool clockBefore (juce::uint32 now, juce::uint32 deadline) noexcept
{
    return (juce::int32) (now - deadline) < 0;
}

} // namespace bexil
