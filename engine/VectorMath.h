#pragma once

#include "engine/Floats4.h"

#include <cstdint>

namespace bexil
{

// Sine and hyperbolic tangent for a vector of floats (any of the compiler's vector types of float), in float
// arithmetic and with the same operations in every lane: a lane's value depends neither on the lanes beside it nor on
// the width of the vector. Within a few float steps of the exact functions, with no branch and no library call.

// sin x for 0 <= x <= 2 pi + 1e-6, within 1.3e-7. x = k pi + r with |r| <= pi / 2 and k one of 0, 1, 2: k times the
// float nearest pi is exact and so is x minus that (the two lie within a factor of two of each other), so r carries
// only the rounding of the subtraction of pi's low part. Then the Taylor series of sin r to degree 13, whose
// remainder there is below 7e-10.
template <typename Vec> inline Vec vectorSine (Vec x)
{
    using Bits = BitsOf<Vec>;
    constexpr float floatShifter = 0x1.8p23f;              // adding it rounds a float below 2^22 to an integer
    constexpr float piHigh = 0x1.921fb6p+1f;               // the float nearest pi
    constexpr float piLow = -0x1.777a5cp-24f;              // pi - piHigh
    const Vec shifted = x * 0x1.45f306p-2f + floatShifter; // x / pi, rounded to an integer
    const Vec k = shifted - floatShifter;
    const Vec r = (x - k * piHigh) - k * piLow;
    const Bits oddK = (Bits) shifted << 31u; // sin x = (-1)^k sin r
    const Vec r2 = r * r;
    Vec p = r2 * (1.0f / 6227020800.0f) - 1.0f / 39916800.0f;
    p = p * r2 + 1.0f / 362880.0f;
    p = p * r2 - 1.0f / 5040.0f;
    p = p * r2 + 1.0f / 120.0f;
    p = p * r2 - 1.0f / 6.0f;
    const Vec sine = r + r * r2 * p;
    return (Vec) ((Bits) sine ^ oddK);
}

// tanh x within 2e-7 (relative), odd; a NaN stays a NaN. tanh |x| = m / (m + 2) with m = e^2|x| - 1 = 2^k (e^r - 1) +
// 2^k - 1, where 2|x| = k ln 2 + r and |r| <= ln 2 / 2, and e^r - 1 is its Taylor series to degree 7: in this form
// nothing cancels, near 0 either. From 9.1 on tanh rounds to 1.
template <typename Vec> inline Vec vectorTanh (Vec x)
{
    using Bits = BitsOf<Vec>;
    constexpr float floatShifter = 0x1.8p23f;
    constexpr uint32_t floatShifterBits = 0x4b400000u;
    constexpr float ln2High = 0x1.62e4p-1f;   // k ln2High is exact for every k here
    constexpr float ln2Low = 0x1.7f7d1cp-20f; // ln 2 - ln2High
    const Bits sign = (Bits) x & 0x80000000u;
    Vec magnitude = (Vec) ((Bits) x & 0x7fffffffu);
    magnitude = magnitude > 9.1f ? 9.1f : magnitude;
    const Vec y = magnitude + magnitude;
    const Vec shifted = y * 0x1.715476p+0f + floatShifter; // y / ln 2, rounded to an integer
    const Vec k = shifted - floatShifter;
    const Vec r = (y - k * ln2High) - k * ln2Low;
    Vec p = r * (1.0f / 5040.0f) + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    const Vec expm1R = r + r * r * p;
    const Vec scale = (Vec) (((Bits) shifted - floatShifterBits + 127u) << 23u); // 2^k
    const Vec m = scale * expm1R + (scale - 1.0f);
    return (Vec) ((Bits) (m / (m + 2.0f)) | sign);
}

} // namespace bexil
