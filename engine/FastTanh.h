#pragma once

#include <cmath>

namespace bexil
{

// Hyperbolic tangent of a float, computed through one double-precision exponential. Every drum voice and every
// pad's drive saturates each sample, and the C library's single-precision tanh costs about twice as much; in
// double precision this form rounds to the same float as the exact tanh.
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
    if (magnitude > 20.0)
        return x > 0.0f ? 1.0f : -1.0f; // also keeps the exponential from overflowing
    const double e = std::exp (2.0 * d);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

} // namespace bexil
