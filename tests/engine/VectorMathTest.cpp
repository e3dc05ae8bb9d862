#include "engine/VectorMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace bexil
{
namespace
{

float sineOf (float x)
{
    return vectorSine (Floats4{x, x, x, x})[0];
}

float tanhOf (float x)
{
    return vectorTanh (Floats4{x, x, x, x})[0];
}

TEST (VectorMath, SineStaysWithinItsBoundOverTheWholeArgumentRange)
{
    // Every 1009th float from 0 to just past 2 pi, and the ends, where the reduction changes k.
    double worst = 0.0;
    auto check = [&worst] (float x) { worst = std::max (worst, std::abs (sineOf (x) - std::sin ((double) x))); };
    const uint32_t last = std::bit_cast<uint32_t> (6.2831863f);
    for (uint32_t bits = 0; bits <= last; bits += 1009)
        check (std::bit_cast<float> (bits));
    for (float x :
         {0.0f, 1.5707963f, 1.5707964f, 3.1415925f, 3.1415927f, 4.712389f, 4.7123890f, 6.2831855f, 6.2831864f})
        check (x);
    EXPECT_LE (worst, 1.3e-7);
}

TEST (VectorMath, TanhStaysWithinItsRelativeBoundAndIsOdd)
{
    // Every 1009th float from 1e-30 to 20, both signs: the series near 0, every power of two the reduction takes,
    // and the limit at 9.1.
    double worst = 0.0;
    const uint32_t first = std::bit_cast<uint32_t> (1.0e-30f), last = std::bit_cast<uint32_t> (20.0f);
    for (uint32_t bits = first; bits <= last; bits += 1009)
    {
        const float x = std::bit_cast<float> (bits);
        const double exact = std::tanh ((double) x);
        worst = std::max (worst, std::abs (tanhOf (x) - exact) / exact);
        ASSERT_EQ (tanhOf (-x), -tanhOf (x)) << x;
    }
    EXPECT_LE (worst, 2.0e-7);

    EXPECT_EQ (std::bit_cast<uint32_t> (tanhOf (0.0f)), 0u);
    EXPECT_EQ (std::bit_cast<uint32_t> (tanhOf (-0.0f)), 0x80000000u);
    EXPECT_EQ (tanhOf (1.0e6f), 1.0f);
    EXPECT_EQ (tanhOf (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (tanhOf (std::numeric_limits<float>::quiet_NaN())));
}

TEST (VectorMath, ALaneHasTheSameValueWhateverItsNeighboursAndTheVectorWidth)
{
    // The voices work out a sample four or eight at a time depending on which samples are needed.
    // Read at run time, so that no value is the compiler's own folding of the arithmetic.
    static volatile float inputs[8] = {0.1f, 2.5f, 6.0f, 3.2f, -0.7f, 4.4f, 9.5f, 1.0e-20f};
    Floats8 wide = {};
    for (int lane = 0; lane < 8; ++lane)
        wide[lane] = inputs[lane];
    const Floats8 sines = vectorSine (wide), tanhs = vectorTanh (wide);
    for (int lane = 0; lane < 8; ++lane)
    {
        const float x = wide[lane];
        if (x >= 0.0f && x <= 6.2831864f)
        {
            EXPECT_EQ (sines[lane], sineOf (x)) << lane;
        }
        EXPECT_EQ (tanhs[lane], tanhOf (x)) << lane;
        EXPECT_EQ (tanhs[lane], vectorTanh (Floats4{x, 5.0f, -1.0f, 0.0f})[0]) << lane;
    }
}

} // namespace
} // namespace bexil
