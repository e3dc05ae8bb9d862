#pragma once

// What the host tests share: loading the built bundle the way a host does, and a transport under the test's control.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace bexil::hosttest
{

inline juce::String bundlePath() { return juce::File (BEXIL_VST3_BUNDLE).getFullPathName(); }

/** A fresh instance of the built plug-in, or null with the reason in error. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBexil (double rate = 48000.0, int blockSize = 512,
                                                            juce::String* error = nullptr)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath());
    if (found.isEmpty())
    {
        if (error != nullptr)
            *error = "no plug-in found in " + bundlePath();
        return {};
    }
    juce::String message;
    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, message);
    if (error != nullptr)
        *error = message;
    return instance;
}

/** The host's transport: 4/4 at a fixed tempo, moved on by the test after every block it plays. */
class HostTransport : public juce::AudioPlayHead
{
public:
    bool playing = false;
    double ppq = 0.0;
    double tempo = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    void advance (int numSamples, double sampleRate) { ppq += numSamples * tempo / 60.0 / sampleRate; }
};

} // namespace bexil::hosttest
