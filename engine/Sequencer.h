#pragma once

#include <array>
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

} // namespace bexil
