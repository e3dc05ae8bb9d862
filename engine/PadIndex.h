#pragma once

#include <cstddef>

namespace bexil::pads
{

/** Pad indexes (= voice types) by name, for the hand-written factory tables. */
enum PadIndex : std::size_t
{
    kick,
    snare,
    rim,
    clap,
    closedHat,
    openHat,
    lowTom,
    midTom,
    highTom,
    cymbal,
    cowbell,
    perc
};

} // namespace bexil::pads
