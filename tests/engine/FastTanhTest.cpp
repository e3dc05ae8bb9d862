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
