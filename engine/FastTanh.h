#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace bexil
{
namespace detail
{

// e^y for |y| <= 18.2 to a relative error below 1e-14: y = k ln2/4 + r with |r| <= ln2/8, a degree-8 Taylor
// series for e^r and 2^(k/4) from a table and the exponent bits. No library call and no errno.
inline double expForTanh (double y)
{
    constexpr double shifter = 0x1.8p52; // adding it rounds to an integer held in the low mantissa bits
    constexpr double quartersPerUnit = 0x1.71547652b82fep+2; // 4 / ln 2
    constexpr double quarterLn2 = 0x1.62e42fefa39efp-3;      // ln 2 / 4
    static constexpr double quarterPowers[4] = {0x1.0000000000000p+0, 0x1.306fe0a31b715p+0, 0x1.6a09e667f3bcdp+0,
                                                0x1.ae89f995ad3adp+0}; // 2^(j/4)

    const double shifted = y * quartersPerUnit + shifter;
    const auto k = static_cast<int32_t> (static_cast<uint32_t> (std::bit_cast<uint64_t> (shifted)));
    const double kd = shifted - shifter;
    const double r = y - kd * quarterLn2;

    double p = 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;

    const double scale = std::bit_cast<double> (static_cast<uint64_t> (1023 + (k >> 2)) << 52);
    return p * quarterPowers[k & 3] * scale;
}

} // namespace detail

// Hyperbolic tangent of a float, rounded to the same float as the exact tanh. Every drum voice and every pad's drive
// saturates each sample, so this avoids the C library where it can prove the result.
inline float fastTanh (float x)
{
    const double d = x;
    const double magnitude = std::abs (d);
    if (magnitude < 0.01)
    {
        // Near zero e^2x - 1 would cancel; the series is exact there to far below float precision.
        const double d2 = d * d;
        return static_cast<float> (d * (1.0 - d2 * (1.0 / 3.0 - d2 * (2.0 / 15.0))));
    }
    if (magnitude > 9.1)
        return x > 0.0f ? 1.0f : -1.0f; // 1 - tanh is below half a float step under 1 from 9.1 on

    // With the quick exponential the quotient is within 3e-13 of tanh (the subtraction magnifies the exponential's
    // error at most 51 times from 0.01 on). When the float rounding is the same across a band far wider than
    // that, the result is the float of the exact tanh; otherwise, about once in ten thousand, the library's
    // exponential decides.
    const double quick = detail::expForTanh (2.0 * d);
    const double q = (quick - 1.0) / (quick + 1.0);
    const float low = static_cast<float> (q * (1.0 - 4.0e-12));
    if (low == static_cast<float> (q * (1.0 + 4.0e-12)))
        return low;

    const double e = std::exp (2.0 * d);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

} // namespace bexil
