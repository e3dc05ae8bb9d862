#pragma once

#include <cstdint>

namespace bexil
{

/** One hit inside the current block. */
struct TriggerEvent
{
    int32_t sample = 0; // offset in the block
    int32_t pad = 0;
    float gain = 1.0f;        // linear
    float tuneOffset = 0.0f;  // semitones
    float decayOffset = 0.0f; // added to the pad's decay
    float accent = 0.0f;      // 1 accented, else 0
};

/** A pad hit from the editor, carried to the audio thread through a single-producer queue. */
struct UiPadHit
{
    int32_t pad = 0;
    int32_t velocity = 0;
};

} // namespace bexil
