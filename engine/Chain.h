#pragma once

#include <cstdint>
#include <vector>

namespace bexil
{

inline constexpr int maxChainSlots = 32;

struct ChainSlot
{
    int32_t pattern = 0; // 0..31
    int32_t repeats = 1; // 1..32
    bool fill = false;   // the slot's last bar plays as a fill

    bool operator== (const ChainSlot&) const = default;
};

/** Where the chain stands at one transport position. */
struct ChainPosition
{
    bool valid = false;
    bool finished = false;
    bool previousFill = false;
    int32_t slot = 0;
    int32_t repeat = 0;
    int32_t pattern = 0;
    int32_t repeats = 1;
    int32_t previousPattern = 0;
    bool fill = false;
    double start = 0.0;
    double end = 0.0;
    double patternBeats = 4.0; // one pass of the slot's pattern
};

/** Packs a slot into one word: pattern in bits 0..7, repeats in 8..15, fill in bit 16. Pattern and repeats are
    clamped to 0..31 and 1..32 first, so neither can spill into the next field. */
int32_t encodeChainWord (const ChainSlot& slot) noexcept;
/** Unpacks a word; pattern above 31 reads as 31, repeats 0 as 1 and above 32 as 32. */
ChainSlot decodeChainWord (int32_t word) noexcept;

} // namespace bexil
