#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace bexil
{
namespace detail
{

// e^y for |y| <= 18.2 to a relative error below 1e-14: y = k ln2/16 + r with |r| <= ln2/32, a degree-6 Taylor
// series for e^r, evaluated in pairs to keep the chain of dependent operations short, and 2^(k/16) from a table and
// the exponent bits. No library call and no errno.
inline double expForTanh (double y)
{
    constexpr double shifter = 0x1.8p52; // adding it rounds to an integer held in the low mantissa bits
    constexpr double stepsPerUnit = 0x1.71547652b82fep+4; // 16 / ln 2
    constexpr double stepLn2 = 0x1.62e42fefa39efp-5;      // ln 2 / 16
    static constexpr double stepPowers[16] = {
        0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
        0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
        0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
        0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0}; // 2^(j/16)

    const double shifted = y * stepsPerUnit + shifter;
    const auto k = static_cast<int32_t> (static_cast<uint32_t> (std::bit_cast<uint64_t> (shifted)));
    const double kd = shifted - shifter;
    const double r = y - kd * stepLn2;

    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double low = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
    const double high = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0);
    const double p = low + r4 * high;

    const double scale = std::bit_cast<double> (static_cast<uint64_t> (1023 + (k >> 4)) << 52);
    return p * stepPowers[k & 15] * scale;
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
