#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace bexil
{

// Limits on what an audio file's header may claim before we believe it enough to allocate or decode.
inline constexpr unsigned int maxFileChannels = 64;
inline constexpr double minFileRate = 1000.0;
inline constexpr double maxFileRate = 768000.0;

/** What a WAV or AIFF header says once every value in it has been checked. */
struct PcmFileLayout
{
    unsigned int channels = 0;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    /** The frames that the file's bytes really hold, whatever its header claims. */
    juce::int64 frames = 0;
};

/** Walks a WAV (RIFF or RF64) or AIFF/AIFF-C file's chunks in the order JUCE's readers do, before they see it.
    Empty when the file is not of that kind, when any chunk but the sample data reaches past the end of the stream,
    or when the format is outside our limits; a sample data chunk cut short by the end of the stream only counts
    the frames it holds. Leaves the stream where it found it. */
std::optional<PcmFileLayout> checkWavFile (juce::InputStream& in);
std::optional<PcmFileLayout> checkAiffFile (juce::InputStream& in);

} // namespace bexil
