#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace bexil
{

// The rates a stored user sample may have. Outside them a sample would play as a stuck or meaningless voice.
inline constexpr double minStoredSampleRate = 1000.0;
inline constexpr double maxStoredSampleRate = 768000.0;

/** The most PCM a stored user sample may claim: 10 seconds of 16-bit mono at the highest rate. */
inline constexpr std::size_t maxStoredPcmBytes = 10 * 768000 * 2;

/** True for a rate a stored user sample may have (finite, 1 kHz .. 768 kHz). */
bool isStorableSampleRate (double rate) noexcept;

/** The samples as 16-bit little-endian PCM (each value x 32767, rounded to nearest and clamped; NaN as 0) in
    JUCE's base-64 text: the decimal byte count, ".", then one character per 6 bits, low bits first, from the
    alphabet ".A-Za-z0-9+". Identical to juce::MemoryBlock::toBase64Encoding of those bytes. */
juce::String samplesToPcmText (const std::vector<float>& samples);

/** Reads such text back into samples (each 16-bit value / 32767; an odd last byte is ignored). Characters outside
    JUCE's base-64 range are skipped as JUCE does. Returns nothing when there is no ".", when the byte count is
    negative, above maxBytes, or more than the characters after the "." can carry: the count is checked before
    anything is allocated. */
std::optional<std::vector<float>> samplesFromPcmText (const juce::String& text,
                                                      std::size_t maxBytes = maxStoredPcmBytes);

} // namespace bexil
