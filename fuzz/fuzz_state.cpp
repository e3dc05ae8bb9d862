// Feeds arbitrary bytes to the host state reader, then renders a block and saves again. Any crash, hang, unbounded
// allocation or non-finite output sample is a finding.

#include "engine/BexilProcessor.h"
#include "state/StateEnvelope.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

struct Harness
{
    Harness()
    {
        processor = std::make_unique<bexil::BexilProcessor> (bexil::HostKind::plugin);
        processor->setPlayHead (&playHead);
        processor->setRateAndBufferSizeDetails (48000.0, blockSize);
        processor->prepareToPlay (48000.0, blockSize);
        processor->getStateInformation (initialState);
        // Read once: restoring it again is then the restore alone.
        initialXml = bexil::readStateXml (initialState.getData(), (int) initialState.getSize());
        // Every input then starts from a restored initial state, the first one included.
        if (initialXml == nullptr || ! processor->restoreState (*initialXml))
            std::abort();
        block.setSize (processor->getTotalNumOutputChannels(), blockSize);
        startCounter = processor->startCounter;
        for (int note : { 36, 38, 37, 39, 42, 46, 41, 45, 48, 49, 56, 75 })
            notes.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), 0);
    }

    // Long enough for every voice to start and run through its first stretch of samples; the output is checked for
    // every sample of every bus. Longer blocks cost time in proportion and mostly run the same code again.
    static constexpr int blockSize = 64;
    juce::ScopedJuceInitialiser_GUI juceInit;
    PlayingHead playHead;
    std::unique_ptr<bexil::BexilProcessor> processor;
    juce::MemoryBlock initialState;
    std::unique_ptr<juce::XmlElement> initialXml;
    juce::MemoryBlock saved;
    bool atInitialState = true;
    bool initialStateChecked = false;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer notes;
    juce::MidiBuffer midi; // the processor empties it; refilled from notes, it keeps its storage
    int32_t startCounter = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness h;
    auto& p = *h.processor;

    // Every input starts from the same processor state, so a finding replays on its own. Restoring it costs more
    // than all else a run does, and most inputs are refused whole and change nothing, so it is restored only when
    // the previous run saved anything else: a save holds all that a restore sets.
    if (! h.atInitialState)
    {
        p.restoreState (*h.initialXml);
        h.atInitialState = true;
    }

    // Most inputs are not a state at all and are refused whole. They leave the initial state, whose render and save
    // depend on nothing else (all starts afresh below), so once one of them has been rendered and saved, the others
    // would repeat exactly that work.
    const bool restored = p.restoreState (data, (int) std::min (size, (size_t) INT_MAX));
    if (! restored && h.initialStateChecked)
        return 0;

    // Voices, filters, the transport and its run count start afresh too, as for the first block a host renders.
    p.prepareToPlay (48000.0, Harness::blockSize);
    p.startCounter = h.startCounter;

    h.midi.clear();
    h.midi.addEvents (h.notes, 0, -1, 0);
    h.block.clear();
    p.processBlock (h.block, h.midi);
    // x - x is zero for a finite sample and NaN for any other, so a single sum tells whether all were finite.
    float sum = 0.0f;
    for (int ch = 0; ch < h.block.getNumChannels(); ++ch)
    {
        const auto* samples = h.block.getReadPointer (ch);
        for (int i = 0; i < h.block.getNumSamples(); ++i)
            sum += samples[i] - samples[i];
    }
    if (! std::isfinite (sum))
        std::abort();

    p.getStateInformation (h.saved);
    h.atInitialState = h.saved == h.initialState;
    h.initialStateChecked = h.initialStateChecked || ! restored;
    return 0;
}
