/*
 * Decodes the embedded factory WAV files into mono SampleData objects, and finds factory rows by
 * display name or by pad category. Every row comes from factorySamples. decodeFactorySample turns
 * one row's embedded bytes into frames, and decodeAll does that for every row in table order.
 * sharedFactorySamples keeps the result in a function-local static, so each process decodes the
 * rows once, and loadFactorySamples hands that list to a processor. Both lookups fall back to
 * index 0 when no row matches, so callers always get a usable index.
 */
#include "engine/Samples.h"

#include "engine/BexilProcessor.h"
#include "engine/EmbeddedResources.h"
#include "engine/FactorySampleTable.h"
#include "engine/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace bexil
{
namespace
{

juce::String toString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

// The embedded files are our own and short; anything claiming more than this is not one of them.
constexpr juce::int64 maxFactoryFrames = 44100 * 30;

// Builds the list in table order, so a row's index in factorySamples is also its index in the
// decoded list.
std::vector<SampleRef> decodeAll()
{
    std::vector<SampleRef> all;
    all.reserve (factorySamples.size());
    for (int i = 0; i < numFactorySamples; ++i)
        all.push_back (decodeFactorySample (i));
    return all;
}

} // namespace

int findFactorySample (const juce::String& displayName)
{
    for (int i = 0; i < numFactorySamples; ++i)
        if (displayName == toString (factorySamples[(size_t) i].displayName))
            return i;
    // A name that no row has maps to row 0 rather than to an error value.
    return 0;
}

int defaultFactorySample (int pad)
{
    // The pad is clamped first, so any int gives a category to match against the rows.
    const auto category = voiceShortName (clampPad (pad));
    for (int i = 0; i < numFactorySamples; ++i)
        if (category == toString (factorySamples[(size_t) i].category))
            return i;
    return 0;
}

SampleRef decodeFactorySample (int index)
{
    auto data = std::make_shared<SampleData>();
    // An index outside the table yields an empty SampleData with no name. It returns before the
    // silence fallback and markFinite below.
    if (index < 0 || index >= numFactorySamples)
        return data;

    const auto& row = factorySamples[(size_t) index];
    data->name = toString (row.displayName);

    int size = 0;
    const std::string resourceName (row.resourceName);
    if (const char* bytes = findEmbeddedResource (resourceName.c_str(), size); bytes != nullptr && size > 0)
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryInputStream> (bytes, (size_t) size, false);
        // If no reader is made, the stream is still owned by its unique_ptr and is freed here.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), false));
        if (reader != nullptr)
        {
            stream.release(); // the reader owns it now
            const auto frames = reader->lengthInSamples;
            // Files that are empty, have no channels or run longer than maxFactoryFrames
            // (1,323,000 frames) are skipped and fall through to the silence fallback.
            if (frames > 0 && frames <= maxFactoryFrames && reader->numChannels > 0)
            {
                juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) frames);
                buffer.clear();
                reader->read (&buffer, 0, (int) frames, 0, true, true);
                // Only channel 0 is kept, so a stereo file keeps its left channel.
                data->samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + frames);
                data->sampleRate = reader->sampleRate;
            }
        }
    }

    if (data->samples.empty())
        data->samples.assign (16, 0.0f);
    data->markFinite();
    return data;
}

const std::vector<SampleRef>& sharedFactorySamples()
{
    // A function-local static is initialised once even when several threads call at the same time.
    // Every later call returns the same list without decoding again.
    static const std::vector<SampleRef> all = decodeAll();
    return all;
}

void loadFactorySamples (BexilProcessor& processor)
{
    processor.factorySampleData = sharedFactorySamples();
}

} // namespace bexil
