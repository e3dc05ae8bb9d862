#include "engine/Samples.h"

#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Parameters.h"

namespace bexil
{

int findFactorySample (const juce::String& displayName)
{
    for (int i = 0; i < numFactorySamples; ++i)
        if (displayName == juce::String (factorySamples[(size_t) i].displayName.data(),
                                         factorySamples[(size_t) i].displayName.size()))
            return i;
    return 0;
}

int defaultFactorySample (int pad)
{
    const auto category = voiceShortName (pad);
    for (int i = 0; i < numFactorySamples; ++i)
        if (category == juce::String (factorySamples[(size_t) i].category.data(),
                                      factorySamples[(size_t) i].category.size()))
            return i;
    return 0;
}

void loadFactorySamples (BexilProcessor& processor)
{
    // Silence under every name until the generated set is embedded.
    processor.factorySampleData.clear();
    for (const auto& row : factorySamples)
    {
        auto data = std::make_shared<SampleData>();
        data->samples.assign (16, 0.0f);
        data->name = juce::String (row.displayName.data(), row.displayName.size());
        processor.factorySampleData.push_back (std::move (data));
    }
}

bool BexilProcessor::setUserSample (int, SampleRef) { return false; }
void BexilProcessor::clearUserSample (int) {}
SampleRef BexilProcessor::getUserSample (int) const { return {}; }
bool BexilProcessor::loadUserSampleFile (int, const juce::File&, juce::String* error)
{
    if (error != nullptr)
        *error = "Can't read that file";
    return false;
}

} // namespace bexil
