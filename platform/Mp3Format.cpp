#include "platform/Mp3Format.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace bexil
{
namespace
{

constexpr int bufferFrames = 4096;

class Mp3Reader final : public juce::AudioFormatReader
{
public:
    explicit Mp3Reader (juce::InputStream* source) : AudioFormatReader (source, "MP3 file") {}

    ~Mp3Reader() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    bool open()
    {
        int error = MPG123_OK;
        handle = mpg123_new (nullptr, &error);
        if (handle == nullptr)
            return false;

        // The library's own defaults stay: they include gapless decoding, which drops the encoder's delay and end
        // padding that a LAME/Xing/Info header declares, so a drum hit starts on its first frame instead of some
        // 1100 frames late. A file without such a header decodes whole. A stream whose format changes half way
        // ends there instead of switching under the reader.
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0);
        mpg123_format_none (handle);
        mpg123_format2 (handle, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_replace_reader_handle (handle, readFrom, seekIn, nullptr);
        if (mpg123_open_handle (handle, this) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32 ||
            channels < 1 || channels > 2 || rate <= 0)
            return false;

        // Counting the frames reads every frame header once, but no Xing or VBRI header can then claim a length the
        // file does not have.
        if (mpg123_scan (handle) != MPG123_OK)
            return false;
        const auto length = mpg123_length (handle);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = (juce::int64) length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        decoded.resize ((size_t) (bufferFrames * channels));
        return true;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        auto* const* dest = reinterpret_cast<float* const*> (destSamples);
        const int channels = std::min (numDestChannels, (int) numChannels);

        if (startSampleInFile != position)
        {
            position = (juce::int64) mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            if (position != startSampleInFile)
                return fail (dest, channels, startOffsetInDestBuffer, numSamples);
        }

        const auto frameBytes = sizeof (float) * numChannels;
        while (numSamples > 0)
        {
            size_t got = 0;
            const auto wanted = (size_t) std::min (numSamples, bufferFrames) * frameBytes;
            const int status = mpg123_read (handle, decoded.data(), wanted, &got);
            const int frames = (int) (got / frameBytes);

            for (int ch = 0; ch < channels; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < frames; ++i)
                        dest[ch][startOffsetInDestBuffer + i] = decoded[(size_t) (i * (int) numChannels + ch)];

            position += frames;
            startOffsetInDestBuffer += frames;
            numSamples -= frames;

            // Anything but plain progress ends the stream: errors, its end, or a format we did not open with.
            if (numSamples > 0 && (frames == 0 || status != MPG123_OK))
                return fail (dest, channels, startOffsetInDestBuffer, numSamples);
        }
        return true;
    }

private:
    bool fail (float* const* dest, int channels, int offset, int count)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (dest[ch] != nullptr)
                std::fill_n (dest[ch] + offset, count, 0.0f);
        position = -1; // the decoder's place is unknown: the next read seeks
        return false;
    }

    static mpg123_ssize_t readFrom (void* self, void* buffer, size_t bytes)
    {
        auto& in = *static_cast<Mp3Reader*> (self)->input;
        return (mpg123_ssize_t) in.read (buffer, (int) std::min (bytes, (size_t) INT_MAX));
    }

    static off_t seekIn (void* self, off_t offset, int whence)
    {
        auto& in = *static_cast<Mp3Reader*> (self)->input;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in.getPosition();
        else if (whence == SEEK_END)
            target += in.getTotalLength();
        else if (whence != SEEK_SET)
            return -1;
        if (target < 0 || !in.setPosition (target))
            return -1;
        return (off_t) in.getPosition();
    }

    mpg123_handle* handle = nullptr;
    juce::int64 position = 0;
    std::vector<float> decoded;
};

} // namespace

Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat ("MP3 file", ".mp3") {}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mp3Reader> (source);
    if (reader->open())
        return reader.release();
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

} // namespace bexil
