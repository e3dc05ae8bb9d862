#pragma once

#include "engine/AnalogVoice.h"
#include "engine/SampleData.h"
#include "engine/Svf.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace bexil
{

// Tone shaping of a pad's sample part.
enum VoiceTone : int32_t
{
    toneNone = 0,
    toneDarken = 1,
    toneBrighten = 2
};

// One pad's sound for the current block, read by every hit and render of that block.
struct PadSettings
{
    int32_t source = 0; // SourceMode: analog, sample or layer
    float tune = 0.0f;  // semitones
    float decay = 0.5f;
    float tone = 0.5f;
    float snap = 0.5f;
    int32_t model = 0;
    float sweep = 0.5f;
    SampleRef sample;        // may be empty
    float sampleTune = 0.0f; // semitones
    float sampleDecay = 1.0f;
    float blend = 0.5f;
    bool reverse = false;
    float levelGain = 1.0f;
    float pan = 0.0f;
    float drive = 0.0f;
    float grit = 0.0f;
    bool audible = true;
};

// One sounding hit: an analog part and a sample-playback part that share a release.
struct PadVoice
{
    AnalogVoice analog;
    SampleRef sample; // kept until the voice stops or is restarted
    double position = 0.0;
    double step = 1.0; // positive; applied backwards when reversed
    float sampleGain = 0.0f;
    float envLevel = 0.0f;
    float envCoef = 1.0f;
    float fadeLevel = 1.0f;
    float fadeStep = 0.0f;
    bool playing = false;
    bool reversed = false;
    float releaseLevel = 0.0f;
    float releaseRate = 0.0f; // 0: no release running
    float analogMix = 1.0f;
    float sampleMix = 0.0f;
    SvfState toneFilters[2];
    int32_t toneMode = toneNone;
    float toneAmount = 0.0f;
};

// One pad: two alternating voices, the pad's effects, and the meter history the editor reads.
struct PadEngine
{
    static constexpr int ringSize = 1024;

    // Written on the audio thread, read by the editor's scope and pad flashes without a lock.
    std::atomic<float> peakRing[ringSize]{};
    std::atomic<int32_t> ringIndex{0};
    std::atomic<int32_t> triggerCount{0};

    PadVoice voices[2];
    int32_t currentVoice = 0;
    int32_t voiceType = 0;
    float sampleRate = 48000.0f;
    uint32_t noise = 0x12345678u;
    SvfState crushFilters[2];
    float crushPhase = 0.0f;
    float crushHeld = 0.0f;
    float crushRate = 26000.0f;
    float crushLevels = 127.0f;
    // The settings the derived values below were computed for (NaN: none yet). Hits split blocks into many short
    // renders, and the settings rarely change between them.
    float gritFor = std::numeric_limits<float>::quiet_NaN();
    float gritRateFor = std::numeric_limits<float>::quiet_NaN();
    float driveFor = std::numeric_limits<float>::quiet_NaN();
    float driveGain = 1.0f;
    float driveNorm = 1.0f;
    float panFor = std::numeric_limits<float>::quiet_NaN();
    float levelGainFor = std::numeric_limits<float>::quiet_NaN();
    float targetL = 0.0f;
    float targetR = 0.0f;
    // Output of the crusher's curve per quantisation step, filled as steps come up; valid for crushCurveLevels.
    float crushCurve[128]{};
    bool crushCurveKnown[128]{};
    float crushCurveLevels = 0.0f;
    float gainL = 0.0f;
    float gainR = 0.0f;
    float gate = 1.0f;
    bool firstBlock = true;
    float peakAcc = 0.0f;
    float peakHeld = 0.0f;
    int32_t peakCount = 0;
};

// Readies an engine for a host sample rate; the pad index is the voice type. Keeps the meter history.
void prepareEngine (PadEngine& engine, float sampleRate, int voiceType);

// Starts a hit. gain is linear, the offsets come from the step (or 0), accent is 1 or 0.
void triggerPad (PadEngine& engine, const PadSettings& settings, float gain, float tuneOffset, float decayOffset,
                 float accent);

// The working memory of a render call, too large for an audio thread's stack: whoever renders keeps one, made before
// rendering starts, and lends it to one call at a time.
class PadScratch
{
public:
    PadScratch();
    ~PadScratch();
    PadScratch (const PadScratch&) = delete;
    PadScratch& operator= (const PadScratch&) = delete;

    struct Buffers;
    const std::unique_ptr<Buffers> buffers;
};

// Renders count samples of the pad and adds them into left and right; peak gets the stretch's largest meter value.
void renderPad (PadScratch& scratch, PadEngine& engine, const PadSettings& settings, float* left, float* right,
                int count, float& peak);

// renderPad for padCount pads at once, each into its own left and right (pads may share them; each sample then
// receives the pads in their order) and peak. Side by side the pads' sequential filters run several at a time.
void renderPadGroup (PadScratch& scratch, PadEngine* const* engines, const PadSettings* const* settings,
                     float* const* lefts, float* const* rights, int padCount, int count, float* peaks);

void stopSampleVoice (PadVoice& voice);

} // namespace bexil
