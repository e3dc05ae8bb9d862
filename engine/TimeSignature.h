#pragma once

#include <algorithm>

namespace bexil
{

// Hosts can send any numbers; these bounds keep bar arithmetic sane without refusing real signatures.
inline constexpr int maxTimeSigNumerator = 64;
inline constexpr int maxTimeSigDenominator = 64;

constexpr int clampNumerator (int n) noexcept { return std::clamp (n, 1, maxTimeSigNumerator); }
constexpr int clampDenominator (int d) noexcept { return std::clamp (d, 1, maxTimeSigDenominator); }

/** Length of one bar in beats (quarter notes): a 7/8 bar is 3.5 beats. Every bar computation uses this one. */
constexpr double barLengthBeats (int numerator, int denominator) noexcept
{
    return clampNumerator (numerator) * 4.0 / clampDenominator (denominator);
}

} // namespace bexil
