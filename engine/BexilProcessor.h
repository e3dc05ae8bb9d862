#pragma once

#include "engine/Chain.h"
#include "engine/PadEngine.h"
#include "engine/Parameters.h"
#include "engine/Pattern.h"
#include "engine/RenderState.h"
#include "engine/SampleData.h"
#include "engine/TriggerEvent.h"
#include "engine/UnsavedChanges.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace bexil
{

struct BeatDef;
enum class SaveOutcome : int;

/** How the processor is hosted; decides which output buses exist. */
enum class HostKind
{
    detect,     // ask JUCE which wrapper is creating us
    plugin,     // a plug-in format: "Main" plus twelve per-pad buses
    standalone, // the standalone app: "Main" only
};

/** True when the standalone app wrapper is creating or running the processor. Valid before the processor exists,
    since the buses have to be declared before the base class is constructed. */
bool runningAsStandalone();

class BexilProcessor : public juce::AudioProcessor
{
public:
    explicit BexilProcessor (HostKind kind = HostKind::detect);
    ~BexilProcessor() override;

    static BusesProperties makeBusesProperties (bool standalone);
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    const juce::String getName() const override { return "Bexil"; }
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 validators reject a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** setStateInformation with its outcome: false when the data is not a host state of ours and nothing changed. */
    bool restoreState (const void* data, int sizeInBytes);
    /** The same for a state already read (readStateXml); what is unsafe in it is dropped from the element. */
    bool restoreState (juce::XmlElement& stateXml);

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    //==============================================================================
    // Routing
    bool outputBusUsable (int bus) const;
    void setPadOutput (int pad, int out);
    void routeAllPadsToOwnOutputs();
    void routeAllPadsToMain();

    // Parameters
    std::atomic<float>* padParamRef (int pad, const juce::String& name) const;
    float padParamValue (int pad, const juce::String& name) const;

    // Patterns (message thread and the host's state thread)
    Pattern readLivePattern (int slot) const;
    /** Appends the slot's text as patternToText writes readLivePattern's copy, and gives its name; the steps' part
        of the text is kept and reused while they stay unchanged. */
    void appendLivePatternText (int slot, std::string& text, juce::String& name);
    void writeLivePattern (int slot, const Pattern& pattern);
    bool pastePattern (int slot);
    void pushPatternUndo (int slot);
    bool undoPatternEdit();
    void selectPattern (int slot);
    double patternBeats (int slot) const;
    bool patternHasFillSteps (int slot) const;

    // Chain
    void setChain (const std::vector<ChainSlot>& chain);
    std::vector<ChainSlot> getChain() const;
    ChainPosition chainSlotAt (double beat) const;
    bool chainActive() const;

    // Samples
    SampleRef getUserSample (int pad) const;
    bool setUserSample (int pad, SampleRef sample);
    void clearUserSample (int pad);
    bool loadUserSampleFile (int pad, const juce::File& file, juce::String* error);

    // Kit (message thread and the host's state thread)
    /** Names the current kit; a label only, nothing is applied. */
    void setKitName (const juce::String& name);

    // Kit and beat files (message thread). A save never replaces a kit or beat saved under another name.
    SaveOutcome saveKitFile (const juce::String& name);
    bool loadKitFile (const juce::File& file);
    SaveOutcome saveBeatFile (const juce::String& name, int slot);
    bool loadBeatFile (const juce::File& file, int slot);
    void loadFactoryBeat (const BeatDef& beat, int slot);

    // Editor pad hits (message thread)
    void pushUiTrigger (int pad, int velocity);

    /** Message thread, from hostChangeTimer: tells the host that the project has changes it has not saved when
        anything it does not see for itself changed since it was last told, at most once per
        UnsavedChanges::minIntervalMs. */
    void tellHostOfUnsavedChanges (juce::uint32 nowMs);

    // Render loop (audio thread)
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void drainUiTriggers (int start, int count);
    void snapshotPadSettings();
    void renderPads (int upTo);
    /** A continuing block whose host position is a little off our count, or that goes at another pace than the last:
        follow it, losing and repeating nothing. */
    void startDriftingBlock (double hostPosition);
    /** A continuing block of a host whose position moves at another pace than its reported tempo: the block's pace. */
    void followHostPace (double hostPosition, int numSamples, double tolerance);

    // Sequencer (audio thread)
    void advanceSequencer (int firstSample, int endSample);
    void schedulePatternSteps (const PatternStretch& stretch, const SequencerRange& range);
    void emitStepHit (const SequencerRange& range, double beat, int pad, float gain, const Step& step, float accent);
    bool fillActiveAt (double beat, double patternStart) const;

    // MIDI input and live recording (audio thread)
    void handleMidiInput (const juce::MidiMessage& message, int sampleOffset);
    void queuePadHit (int pad, float gain, float accent, int sampleOffset, int velocity);
    void recordHit (int pad, int velocity, int sampleOffset);

    /** Tests set this to see every hit the render loop plays; null otherwise. */
    EventObserver* eventObserver = nullptr;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    /** Guards what only non-audio threads share (kit name, undo stack, clipboard, pattern names): the editor on the
        message thread and the host's state thread. The audio thread never takes it. */
    juce::CriticalSection sharedStateLock;

    juce::String kitName { "Bexil Classic" };

    /** Marked by every change of what a saved project holds besides the parameters, from any thread. */
    UnsavedChanges unsavedChanges;

    // Requests from the editor
    std::atomic<bool> clockRunRequested { false };
    std::atomic<bool> recordEnabled { false };
    std::atomic<bool> fillHeldByKey { false };
    std::atomic<bool> fillRequested { false };

    // Status published by the audio thread once per block
    std::atomic<bool> statusFillPending { false };
    std::atomic<int32_t> statusStep { -1 };
    std::atomic<bool> statusPlaying { false };
    std::atomic<bool> statusFillActive { false };
    std::atomic<bool> statusRunning { false };
    std::array<std::atomic<float>, 2> masterPeak {};
    std::array<std::atomic<float>, numPads> padPeak {};
    std::atomic<double> statusBpm { 120.0 };
    std::atomic<int32_t> statusBar { 0 };
    std::atomic<int32_t> statusChainSlot { -1 };
    std::atomic<int32_t> statusChainRepeat { 0 };
    std::atomic<bool> statusChainFinished { false };
    /** Hits dropped because a block brought more than the event list holds (see sizeEventList). */
    std::atomic<int64_t> droppedHits { 0 };

    std::array<PatternSlot, numPatterns> patterns;

    std::vector<SampleRef> factorySampleData;
    mutable std::atomic<int32_t> userSampleLock { 0 }; // getUserSample takes it on a const processor
    std::array<SampleRef, numPads> userSamples;
    std::array<SampleRef, numPads> audioUserSamples;
    std::vector<SampleRef> sampleKeepAlive;

    std::array<PadEngine, numPads> padEngines;
    std::array<PadSettings, numPads> padSettings;
    PadScratch padScratch;

    std::vector<TriggerEvent> events;
    size_t eventLimit = 0; // the audio thread never lets events grow past this (its reserved capacity)

    std::atomic<int32_t> currentPatternIndex { 0 };
    std::atomic<int32_t> queuedPatternIndex { -1 };

    // Transport, audio thread only
    double sampleRate = 48000.0;
    double beatsPerSample = 0.0;
    double blockStartBeat = 0.0;
    double expectedNextBeat = 0.0;
    double ownClockBeat = 0.0;
    double patternStartBeat = 0.0;
    double bpm = 120.0;
    // Read by the clip builders on the message thread.
    std::atomic<int32_t> timeSigNumerator { 4 };
    std::atomic<int32_t> timeSigDenominator { 4 };
    bool wasPlaying = false;
    bool playing = false;
    bool hostPlaying = false;
    bool justStarted = false;
    std::atomic<uint32_t> heldPatternNotes { 0 };
    bool fillNoteHeld = false;
    bool fillRequestLatched = false;
    double fillWindowStart = -1.0e18;
    double fillWindowEnd = -1.0e18;
    int32_t startCounter = 1;
    std::array<int64_t, numPads> recordedStep {};
    std::array<double, numPads> recordedPassStart {};

    std::array<std::atomic<int32_t>, maxChainSlots> chainWords {};
    std::atomic<int32_t> chainCount { 0 };

    float glueEnvelope = 0.0f;
    float glueGain = 1.0f;

    juce::AbstractFifo uiHitQueue { 256 };
    std::array<UiPadHit, 256> uiHits {};

    struct UndoEntry
    {
        int32_t slot = 0;
        Pattern pattern;
    };
    std::vector<UndoEntry> undoStack; // guarded by sharedStateLock
    Pattern clipboard;                // guarded by sharedStateLock
    bool clipboardValid = false;      // guarded by sharedStateLock

    // Host state: each pad's user sample as saved text, reused while that same sample stays on the pad.
    struct StoredSampleText
    {
        std::weak_ptr<const SampleData> sample;
        juce::String pcm;
    };
    std::array<StoredSampleText, numPads> storedSampleText; // guarded by sharedStateLock

    // Host state: each pattern slot's steps as saved text, and the slot's steps revision it was made at.
    struct StoredStepsText
    {
        bool valid = false;
        uint64_t revision = 0;
        std::string text;
    };
    std::array<StoredStepsText, numPatterns> storedStepsText; // guarded by sharedStateLock

    std::array<PadParamRefs, numPads> padParams {};
    std::array<std::atomic<float>*, numGlobalParams> globalParams {};

    float clickPhase = 0.0f;
    float clickEnvelope = 0.0f;
    float clickFrequency = 1500.0f;

    /** Calls tellHostOfUnsavedChanges every 33 ms on the message thread, with or without an editor open (hits
        recorded from MIDI come with none). It runs only inside a plug-in wrapper: the standalone app has no host
        to tell, and tests and fuzz targets start no timer thread. */
    class HostChangeTimer final : public juce::Timer
    {
    public:
        static constexpr int intervalMs = 33;
        explicit HostChangeTimer (BexilProcessor& p) : processor (p) {}
        void timerCallback() override;

    private:
        BexilProcessor& processor;
    };

    /** Marks unsavedChanges when a parameter that hosts do not list changes its value. A host lists only the
        parameters it may automate; the per-pad outputs are not, so it never hears of their changes as edits. */
    class UnlistedParameterWatch final : private juce::AudioProcessorParameter::Listener
    {
    public:
        UnlistedParameterWatch (juce::AudioProcessor& processor, UnsavedChanges& changes);
        ~UnlistedParameterWatch() override;

        UnlistedParameterWatch (const UnlistedParameterWatch&) = delete;
        UnlistedParameterWatch& operator= (const UnlistedParameterWatch&) = delete;

    private:
        // Any thread: a host may set a parameter from its audio thread.
        void parameterValueChanged (int index, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        UnsavedChanges& changes;
        std::vector<juce::RangedAudioParameter*> watched;
        std::unique_ptr<std::atomic<float>[]> lastValues; // per watched parameter, its plain value
    };

private:
    void appendEvent (const TriggerEvent& event);
    /** Allocates the block's event list and its sort space for the most hits a block of this size can hold. */
    void sizeEventList (int maximumBlockSize);
    void handleMidiBytes (const juce::uint8* data, int size, int sampleOffset);
    void selectPatternByNote (int note, int sampleOffset);

    RenderState render;

    UnlistedParameterWatch unlistedParameters { *this, unsavedChanges };

public:
    // Last, so that it stops before anything it reads goes.
    HostChangeTimer hostChangeTimer { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BexilProcessor)
};

} // namespace bexil
