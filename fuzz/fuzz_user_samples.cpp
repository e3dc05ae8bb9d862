// Feeds arbitrary bytes to the user-sample loader as a file of each type it reads. No reader may crash, hang or
// allocate without bound, and whatever loads must be within the loader's limits.

#include "engine/PcmFileCheck.h"
#include "engine/UserSamples.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

void check (const bexil::UserSampleFile& result, bool pcm, size_t size)
{
    if (result.status != bexil::UserSampleFile::Status::ok)
    {
        require (result.sample == nullptr);
        return;
    }
    require (result.sample != nullptr);
    const auto& sample = *result.sample;
    require (sample.sampleRate >= bexil::minFileRate && sample.sampleRate <= bexil::maxFileRate);
    require (sample.samples.size() >= (size_t) bexil::minUserSampleFrames);
    require ((double) sample.samples.size() <= sample.sampleRate * bexil::maxUserSampleSeconds);
    // Uncompressed audio holds at least one byte per frame.
    require (!pcm || sample.samples.size() <= size);
    for (float v : sample.samples)
        require (std::isfinite (v));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const struct
    {
        const char* name;
        bool pcm;
    } files[] = {
        {"fuzz.wav", true}, {"fuzz.aiff", true}, {"fuzz.flac", false}, {"fuzz.ogg", false}, {"fuzz.mp3", false}};

    for (const auto& f : files)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (f.name);
        check (bexil::readUserSampleBytes (file, data, size), f.pcm, size);
    }
    return 0;
}
