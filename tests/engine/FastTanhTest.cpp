#include "engine/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace bexil
{
namespace
{

TEST (FastTanh, RoundsLikeTheExactTanhAcrossTheFloatRange)
{
    // Every 997th positive float and its negative, from the smallest subnormal to the largest finite value.
    int64_t mismatches = 0;
    for (uint32_t bits = 1; bits < 0x7f800000u; bits += 997)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        for (float v : {x, -x})
            if (fastTanh (v) != static_cast<float> (std::tanh (static_cast<double> (v))))
                ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (FastTanh, RoundsLikeTheExactTanhDenselyWhereItComputesTheExponential)
{
    // Between 0.01 and 9.1 the result comes from a quick exponential unless the rounding is in doubt: every 61st
    // float there, both signs, and the floats on either side of the range ends.
    int64_t mismatches = 0;
    auto check = [&mismatches] (float v)
    {
        if (fastTanh (v) != static_cast<float> (std::tanh (static_cast<double> (v))))
            ++mismatches;
    };
    for (float edge : {0.01f, 9.1f})
        for (float v = std::nextafter (edge, 0.0f), n = 0; n < 5; ++n, v = std::nextafter (v, 100.0f))
        {
            check (v);
            check (-v);
        }
    uint32_t first;
    uint32_t last;
    const float low = 0.01f;
    const float high = 9.1f;
    std::memcpy (&first, &low, sizeof first);
    std::memcpy (&last, &high, sizeof last);
    for (uint32_t bits = first; bits <= last; bits += 61)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        check (x);
        check (-x);
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (FastTanh, SaturatesAtTheExtremes)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (1.0e30f), 1.0f);
    EXPECT_EQ (fastTanh (-1.0e30f), -1.0f);
    EXPECT_EQ (fastTanh (inf), 1.0f);
    EXPECT_EQ (fastTanh (-inf), -1.0f);
    EXPECT_EQ (fastTanh (0.01f), static_cast<float> (std::tanh (0.01f)));
    EXPECT_EQ (fastTanh (20.0f), 1.0f);
}

} // namespace
} // namespace bexil
