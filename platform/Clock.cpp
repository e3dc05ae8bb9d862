/*
 * Serves the millisecond counter from an installed function when one is set, else from JUCE's
 * counter.
 */
#include "platform/Clock.h"

namespace bexil
{
namespace
{
std::function<juce::uint32()>& clockOverride()
{
    static std::function<juce::uint32()> clock;
    return clock;
}
} // namespace

juce::uint32 millisecondCounter()
{
    // An empty std::function converts to false.
    if (auto& clock = clockOverride())
        return clock();
    return juce::Time::getMillisecondCounter();
}

void setMillisecondClock (std::function<juce::uint32()> clock)
{
    clockOverride() = std::move (clock);
}

} // namespace bexil
