#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace bexil
{

/** Reads MP3 files (".mp3") through libmpg123, a decoder built for untrusted input, in place of JUCE's own MP3
    reader. The output is the sound the encoder was given, as 32-bit floats: a file whose LAME/Xing/Info header
    declares the encoder's delay and padding is trimmed of both, and one without such a header gives every decoded
    frame. The length comes from counting the file's frames (a header whose own count disagrees with them is not
    trusted for trimming either), never from a header's claim alone. Reading only. */
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

} // namespace bexil
