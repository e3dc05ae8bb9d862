#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace bexil
{

// Mono audio of one factory or user sample. Immutable once it has been shared with the audio
// thread: replacing a sample always installs a new object, so readers never need a lock.
struct SampleData
{
    std::vector<float> samples;
    double sampleRate = 44100.0;
    juce::String name;
    juce::String path;
};

using SampleRef = std::shared_ptr<const SampleData>;

} // namespace bexil
