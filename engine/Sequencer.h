#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace bexil
{

/** Mixes the bits of a 32-bit word (all arithmetic modulo 2^32). Probability draws and fill variants come from it,
    so they repeat exactly for the same inputs. */
constexpr uint32_t hashMix (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

/** One hit of the automatic fill: repeat 0 is a single hit, 2 or more a ratchet. */
struct FillHit
{
    int32_t pad = 0;
    int32_t repeat = 0;
    int32_t velocity = 0;
};

inline constexpr int fillVariants = 4;
inline constexpr int fillSections = 4;

/** The automatic fill's hits by variant (rows) and section of the fill segment (columns). */
inline constexpr std::array<std::array<FillHit, fillSections>, fillVariants> fillTable { {
    { { { 1, 0, 70 }, { 1, 0, 85 }, { 1, 0, 100 }, { 1, 0, 127 } } },
    { { { 8, 0, 100 }, { 8, 0, 90 }, { 7, 0, 100 }, { 6, 0, 127 } } },
    { { { 1, 0, 90 }, { 1, 0, 100 }, { 8, 0, 110 }, { 6, 0, 127 } } },
    { { { 1, 2, 70 }, { 1, 2, 85 }, { 1, 3, 100 }, { 1, 0, 127 } } },
} };

/** Period of the automatic fill in bars, by the "autofill" choice; 0 is off. */
inline constexpr std::array<int32_t, 5> autoFillBars { 0, 2, 4, 8, 16 };

/** The rows an automatic fill step silences (snare to high tom), so the table hit stands alone. */
constexpr bool rowSilencedByAutoFill (int row) noexcept { return row >= 1 && row <= 8; }

/** Gain of a step or editor pad hit of this velocity: a curve below the accent, the accent level from 120 up. */
inline float velocityGain (int velocity, float accentGain) noexcept
{
    if (velocity <= 0)
        return 0.0f;
    if (velocity >= 120)
        return accentGain;
    return std::pow ((float) velocity / 100.0f, 1.4f);
}

/** Relative gain of hit j of a ratchet of n hits: the roll rises from 0.7 to full level. */
constexpr float ratchetGain (int j, int n) noexcept { return 0.7f + 0.3f * (float) j / (float) (n - 1); }

} // namespace bexil
