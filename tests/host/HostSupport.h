#pragma once

// What the host tests share: loading the built bundle the way a host does, and a transport under the test's control.

#include "tests/host/XWindows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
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
    juce::int64 samples = 0;
    double movesAt = 0.0; // when above 0, the position moves at this tempo whatever tempo is reported

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples); // JUCE's VST3 hosting asserts that hosts give it
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    void advance (int numSamples, double sampleRate)
    {
        ppq += numSamples * (movesAt > 0.0 ? movesAt : tempo) / 60.0 / sampleRate;
        samples += numSamples;
    }
};

// A VST3 host keeps the component's own state stream as base-64 text in its wrapper; the plug-in's blob opens that
// stream, and JUCE's wrapper appends its private data after it.
inline juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stream;
    if (auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = wrapper->getChildByName ("IComponent"))
            stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

/** The plug-in's own blob: magic, length, text, zero byte. */
inline juce::MemoryBlock bexilBlob (const juce::MemoryBlock& hostState)
{
    const auto stream = componentStream (hostState);
    if (stream.getSize() < 9)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (stream.getData()) + 4);
    const auto size = std::min ((size_t) length + 9, stream.getSize());
    return { stream.getData(), size };
}

inline std::unique_ptr<juce::XmlElement> bexilXml (const juce::MemoryBlock& hostState)
{
    const auto blob = bexilBlob (hostState);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

/** Makes X errors harmless for the rest of the process, as hosts do (tests/host/XErrors.cpp). */
void ignoreXErrors();

/** A mouse under the test's control: real pointer events through the X server's test extension, which reach the
    plug-in's own window as a user's clicks do (tests/host/XPointer.cpp). False when the server has no such
    extension. Screen coordinates; button 1 is the left one. */
bool movePointer (int x, int y);
bool setButton (int button, bool down);

} // namespace bexil::hosttest
