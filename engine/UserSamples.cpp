#include "engine/UserSamples.h"

#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Parameters.h"
#include "engine/PcmFileCheck.h"
#include "engine/Samples.h"
#include "platform/Mp3Format.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace bexil
{
namespace
{

bool attempt (std::atomic<int32_t>& lock) noexcept
{
    int32_t expected = 0;
    return lock.compare_exchange_strong (expected, 1);
}

constexpr int readChunkFrames = 4096;

constexpr int sourceAnalog = 0;
constexpr int sourceSample = 1;

using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

// WAV and AIFF headers are checked by our own walk before JUCE's reader parses them; what that reader then reports
// has to agree with the walk, and it yields no more frames than the file's bytes hold.
std::unique_ptr<juce::AudioFormatReader> openChecked (juce::AudioFormat& format, const StreamOpener& open,
                                                      std::optional<PcmFileLayout> (*check) (juce::InputStream&))
{
    auto stream = open();
    if (stream == nullptr)
        return {};
    std::optional<PcmFileLayout> layout;
    if (check != nullptr && !(layout = check (*stream)))
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.get(), false));
    if (reader == nullptr)
        return {};
    stream.release(); // the reader owns it now

    if (layout)
    {
        if (reader->numChannels != layout->channels || reader->sampleRate != layout->sampleRate ||
            reader->bitsPerSample != layout->bitsPerSample)
            return {};
        reader->lengthInSamples = std::clamp<juce::int64> (reader->lengthInSamples, 0, layout->frames);
    }
    return reader;
}

// `named` picks the reader by its extension; `open` gives its bytes.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& named, const StreamOpener& open)
{
    // The order decides which reader gets a file first. MP3 takes the place a platform media reader would have;
    // other media extensions have no reader here and so are refused.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    Mp3AudioFormat mp3;
    const struct
    {
        juce::AudioFormat& format;
        std::optional<PcmFileLayout> (*check) (juce::InputStream&);
    } formats[] = {{wav, checkWavFile}, {aiff, checkAiffFile}, {flac, nullptr}, {ogg, nullptr}, {mp3, nullptr}};

    for (const auto& f : formats)
        if (f.format.canHandleFile (named))
            if (auto reader = openChecked (f.format, open, f.check))
                return reader;
    return {};
}

// Reads `frames` frames in fixed-size chunks and averages the channels, so memory beyond the result stays small
// whatever the file claims. Values that are not finite become silence.
std::vector<float> readMono (juce::AudioFormatReader& reader, int frames)
{
    const int channels = (int) reader.numChannels;
    std::vector<float> mono ((size_t) frames, 0.0f);
    juce::AudioBuffer<float> chunk (channels, readChunkFrames);
    const double scale = 1.0 / channels;

    for (int start = 0; start < frames; start += readChunkFrames)
    {
        const int count = std::min (readChunkFrames, frames - start);
        chunk.clear();
        reader.read (chunk.getArrayOfWritePointers(), channels, start, count);
        for (int i = 0; i < count; ++i)
        {
            // Summed in double: channels near the float limit must not add up to infinity.
            double sum = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float v = chunk.getSample (ch, i);
                sum += std::isfinite (v) ? v : 0.0f;
            }
            mono[(size_t) (start + i)] = (float) (sum * scale);
        }
    }
    return mono;
}

void applySampleParameters (BexilProcessor& processor, int pad)
{
    setParameterValue (processor.parameters, padParamId (pad, "smp"), (float) userSampleChoice);
    if ((int) std::lround (processor.padParamValue (pad, "src")) == sourceAnalog)
        setParameterValue (processor.parameters, padParamId (pad, "src"), (float) sourceSample);
}

} // namespace

void lockUserSamples (std::atomic<int32_t>& lock) noexcept
{
    if (attempt (lock))
        return;
    for (int i = 0; i < 20; ++i)
        if (attempt (lock))
            return;
    for (;;)
    {
        std::this_thread::yield();
        if (attempt (lock))
            return;
    }
}

void unlockUserSamples (std::atomic<int32_t>& lock) noexcept
{
    lock.exchange (0);
}

bool tryLockUserSamples (std::atomic<int32_t>& lock) noexcept
{
    return attempt (lock);
}

bool takeUserSamplesForAudio (BexilProcessor& processor) noexcept
{
    if (!tryLockUserSamples (processor.userSampleLock))
        return false;
    // Dropping last block's references never frees anything: sampleKeepAlive still holds every installed sample.
    // Only changed references are copied, which spares two atomic counts per pad in the usual block.
    for (size_t pad = 0; pad < processor.userSamples.size(); ++pad)
        if (processor.audioUserSamples[pad] != processor.userSamples[pad])
            processor.audioUserSamples[pad] = processor.userSamples[pad];
    unlockUserSamples (processor.userSampleLock);
    return true;
}

void installUserSample (BexilProcessor& processor, int pad, SampleRef sample)
{
    if (pad < 0 || pad >= numPads || sample == nullptr)
        return;

    // Kept samples that only the keep-alive list still references can go: the audio thread gets references only
    // from userSamples under this lock and holds them in audioUserSamples and its voices, all of which count. They
    // are released after the lock is let go, here on this thread, never on the audio thread.
    std::vector<SampleRef> released;
    {
        UserSampleLockGuard guard (processor.userSampleLock);
        auto& kept = processor.sampleKeepAlive;
        for (auto& ref : kept)
            if (ref.use_count() == 1)
                released.push_back (std::move (ref));
        kept.erase (std::remove (kept.begin(), kept.end(), nullptr), kept.end());

        kept.push_back (sample);
        processor.userSamples[(size_t) pad] = std::move (sample);
    }
    processor.unsavedChanges.mark();
}

namespace
{
UserSampleFile readUserSample (const juce::File& file, const StreamOpener& open)
{
    UserSampleFile result;
    auto reader = openReader (file, open);
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > maxFileChannels ||
        !(reader->sampleRate >= minFileRate && reader->sampleRate <= maxFileRate))
        return result;

    // The rate checked here is the one kept: a stream may restate its format while it is decoded (FLAC does), and a
    // sample must not leave with a rate outside the limits.
    const double rate = reader->sampleRate;
    const auto cap = (juce::int64) (rate * maxUserSampleSeconds);
    const auto frames = std::min (std::max<juce::int64> (reader->lengthInSamples, 0), cap);
    if (frames < minUserSampleFrames)
    {
        result.status = UserSampleFile::Status::empty;
        return result;
    }

    auto data = std::make_shared<SampleData>();
    data->samples = readMono (*reader, (int) frames);
    data->sampleRate = rate;
    data->name = file.getFileNameWithoutExtension();
    data->path = file.getFullPathName();
    data->markFinite();
    result.status = UserSampleFile::Status::ok;
    result.sample = std::move (data);
    return result;
}
} // namespace

UserSampleFile readUserSampleFile (const juce::File& file)
{
    return readUserSample (file,
                           [&file]() -> std::unique_ptr<juce::InputStream>
                           {
                               auto stream = std::make_unique<juce::FileInputStream> (file);
                               if (!stream->openedOk())
                                   return {};
                               return stream;
                           });
}

UserSampleFile readUserSampleBytes (const juce::File& file, const void* data, size_t size)
{
    return readUserSample (file, [=] { return std::make_unique<juce::MemoryInputStream> (data, size, false); });
}

juce::String userSampleFileMessage (UserSampleFile::Status status)
{
    switch (status)
    {
        case UserSampleFile::Status::ok:
            return {};
        case UserSampleFile::Status::empty:
            return "That file is empty";
        case UserSampleFile::Status::unreadable:
            break;
    }
    return "Can't read that file";
}

//==============================================================================
SampleRef BexilProcessor::getUserSample (int pad) const
{
    UserSampleLockGuard guard (userSampleLock);
    return userSamples[(size_t) clampPad (pad)];
}

bool BexilProcessor::setUserSample (int pad, SampleRef sample)
{
    if (pad < 0 || pad >= numPads || sample == nullptr)
        return false;
    installUserSample (*this, pad, std::move (sample));
    applySampleParameters (*this, pad);
    return true;
}

void BexilProcessor::clearUserSample (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;
    {
        // The reference dropped here is still in sampleKeepAlive, so nothing is freed under the lock.
        UserSampleLockGuard guard (userSampleLock);
        if (userSamples[(size_t) pad] != nullptr)
            unsavedChanges.mark();
        userSamples[(size_t) pad].reset();
    }
    if ((int) std::lround (padParamValue (pad, "smp")) >= userSampleChoice)
        setParameterValue (parameters, padParamId (pad, "smp"), (float) defaultFactorySample (pad));
}

bool BexilProcessor::loadUserSampleFile (int pad, const juce::File& file, juce::String* error)
{
    auto loaded = readUserSampleFile (file);
    if (loaded.status != UserSampleFile::Status::ok)
    {
        if (error != nullptr)
            *error = userSampleFileMessage (loaded.status);
        return false;
    }
    if (pad < 0 || pad >= numPads)
        return false;
    installUserSample (*this, pad, std::move (loaded.sample));
    applySampleParameters (*this, pad);
    return true;
}

} // namespace bexil
