#include "engine/BexilProcessor.h"

#include "engine/FactoryBeats.h"
#include "engine/FactoryKits.h"
#include "engine/Samples.h"
#include "platform/JackMessages.h"

#if ! BEXIL_CORE_ONLY
    #include "editor/BexilEditor.h" // the one place the engine meets the editor: createEditor
#endif

#include <cmath>

namespace bexil
{

bool runningAsStandalone()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

juce::AudioProcessor::BusesProperties BexilProcessor::makeBusesProperties (bool standalone)
{
    BusesProperties buses;
    buses = buses.withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    if (! standalone)
        for (int bus = 1; bus < numOutputBuses; ++bus)
            buses = buses.withOutput (outputBusName (bus), juce::AudioChannelSet::stereo(), true);
    return buses;
}

juce::AudioProcessorValueTreeState::ParameterLayout BexilProcessor::createLayout() { return createParameterLayout(); }

// The beats a fresh instance offers in A1..A8, so it plays something at once.
static const char* const startupBeats[] = { "Rap '84",  "Electro Funk",   "New Wave", "Post-Punk",
                                             "Darkwave", "Synthpop Drive", "House",    "Lofi Head-Nod" };

static bool wantsStandaloneBuses (HostKind kind)
{
    return kind == HostKind::standalone || (kind == HostKind::detect && runningAsStandalone());
}

BexilProcessor::BexilProcessor (HostKind kind)
    : juce::AudioProcessor (makeBusesProperties (wantsStandaloneBuses (kind))),
      parameters (*this, nullptr, "PARAMS", createLayout())
{
    using Field = std::atomic<float>* PadParamRefs::*;
    static const std::pair<const char*, Field> padFields[] = {
        { "src", &PadParamRefs::src },       { "tune", &PadParamRefs::tune },   { "decay", &PadParamRefs::decay },
        { "tone", &PadParamRefs::tone },     { "snap", &PadParamRefs::snap },   { "smp", &PadParamRefs::smp },
        { "stune", &PadParamRefs::stune },   { "sdecay", &PadParamRefs::sdecay }, { "rev", &PadParamRefs::rev },
        { "blend", &PadParamRefs::blend },   { "level", &PadParamRefs::level }, { "pan", &PadParamRefs::pan },
        { "drive", &PadParamRefs::drive },   { "grit", &PadParamRefs::grit },   { "mute", &PadParamRefs::mute },
        { "solo", &PadParamRefs::solo },     { "model", &PadParamRefs::model }, { "sweep", &PadParamRefs::sweep },
        { "out", &PadParamRefs::out },
    };
    for (int pad = 0; pad < numPads; ++pad)
    {
        for (const auto& [name, field] : padFields)
            padParams[(size_t) pad].*field = padParamRef (pad, name);
        recordedStep[(size_t) pad] = -1;
        recordedPassStart[(size_t) pad] = 0.0;
    }
    for (size_t i = 0; i < globalParamIds.size(); ++i)
        globalParams[i] = parameters.getRawParameterValue (globalParamIds[i]);

    sizeEventList (0);
    loadFactorySamples (*this);

    for (auto& slot : patterns)
        slot.reportChangesTo (&unsavedChanges);

    applyKit (*this, factoryKits().front());
    for (int slot = 0; slot < (int) std::size (startupBeats); ++slot)
        writeLivePattern (slot, beatToPattern (findFactoryBeat (startupBeats[slot])));
    // What a fresh instance holds is no edit of the user's.
    unsavedChanges.forget();

    if (wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone
        && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        hostChangeTimer.startTimer (HostChangeTimer::intervalMs);
}

BexilProcessor::~BexilProcessor()
{
    if (! hostChangeTimer.isTimerRunning())
        return;

    // Inside a Linux host the message thread may be a thread of JUCE's own while the host deletes us from its own
    // thread: the timer stops with the message thread held between two messages, so no call is half way through.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread() || messages->currentThreadHasLockedMessageManager())
    {
        hostChangeTimer.stopTimer();
        return;
    }
    const juce::MessageManagerLock lock;
    hostChangeTimer.stopTimer();
}

void BexilProcessor::HostChangeTimer::timerCallback()
{
    processor.tellHostOfUnsavedChanges (juce::Time::getMillisecondCounter());
}

BexilProcessor::UnlistedParameterWatch::UnlistedParameterWatch (juce::AudioProcessor& processor, UnsavedChanges& c)
    : changes (c)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            ranged != nullptr && ! param->isAutomatable())
            watched.push_back (ranged);

    lastValues = std::make_unique<std::atomic<float>[]> (watched.size());
    for (size_t i = 0; i < watched.size(); ++i)
    {
        const auto& range = watched[i]->getNormalisableRange();
        lastValues[i].store (range.snapToLegalValue (range.convertFrom0to1 (watched[i]->getValue())));
        watched[i]->addListener (this);
    }
}

BexilProcessor::UnlistedParameterWatch::~UnlistedParameterWatch()
{
    for (auto* param : watched)
        param->removeListener (this);
}

void BexilProcessor::UnlistedParameterWatch::parameterValueChanged (int index, float newValue)
{
    for (size_t i = 0; i < watched.size(); ++i)
    {
        if (watched[i]->getParameterIndex() != index)
            continue;
        // Compared as plain values: the same choice reached from the host's double and from our float differs in
        // the last bits of its normalised form.
        const auto& range = watched[i]->getNormalisableRange();
        const float plain = range.snapToLegalValue (range.convertFrom0to1 (newValue));
        if (lastValues[i].exchange (plain) != plain)
            changes.mark();
        return;
    }
}

juce::AudioProcessorEditor* BexilProcessor::createEditor()
{
#if BEXIL_CORE_ONLY
    // The sanitizer and fuzz builds carry no editor code.
    return new juce::GenericAudioProcessorEditor (*this);
#else
    return new BexilEditor (*this);
#endif
}

void BexilProcessor::setKitName (const juce::String& name)
{
    const juce::ScopedLock lock (sharedStateLock);
    if (kitName == name)
        return;
    kitName = name;
    unsavedChanges.mark();
}

void BexilProcessor::tellHostOfUnsavedChanges (juce::uint32 nowMs)
{
    // JUCE's VST3 wrapper turns this into the host's "set dirty"; the call reaches host code, so never from the
    // audio thread, and not once per step of a drag.
    if (unsavedChanges.takeForHost (nowMs))
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void BexilProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sizeEventList (maximumBlockSize);

    // A host that reports no usable rate keeps the one we had rather than poisoning every envelope.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    for (int pad = 0; pad < numPads; ++pad)
        prepareEngine (padEngines[(size_t) pad], (float) sampleRate, pad);

    glueEnvelope = 0.0f;
    glueGain = 1.0f;
    wasPlaying = false;
}

void BexilProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { renderBlock (buffer, midi); }

bool BexilProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.outputBuses.isEmpty() || layout.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
    {
        const auto& set = layout.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }

    return layout.inputBuses.isEmpty() || layout.getMainInputChannelSet().isDisabled();
}

bool BexilProcessor::outputBusUsable (int bus) const
{
    if (bus == 0)
        return true;
    if (bus < 0 || bus >= getBusCount (false))
        return false;
    const auto* b = getBus (false, bus);
    return b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2;
}

void BexilProcessor::setPadOutput (int pad, int out)
{
    setParameterValue (parameters, padParamId (pad, "out"), (float) juce::jlimit (0, numPads, out));
}

void BexilProcessor::routeAllPadsToOwnOutputs()
{
    for (int pad = 0; pad < numPads; ++pad)
        setPadOutput (pad, pad + 1);
}

void BexilProcessor::routeAllPadsToMain()
{
    for (int pad = 0; pad < numPads; ++pad)
        setPadOutput (pad, 0);
}

std::atomic<float>* BexilProcessor::padParamRef (int pad, const juce::String& name) const
{
    return parameters.getRawParameterValue (padParamId (pad, name));
}

float BexilProcessor::padParamValue (int pad, const juce::String& name) const
{
    const auto* ref = padParamRef (pad, name);
    return ref != nullptr ? ref->load() : 0.0f;
}

} // namespace bexil

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The standalone app creates its processor before it opens its audio devices.
    if (bexil::runningAsStandalone())
        bexil::quietJackConnectionErrors();
    return new bexil::BexilProcessor();
}
