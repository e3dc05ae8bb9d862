#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace bexil
{

inline constexpr int numPads = 12;
inline constexpr int numOutputBuses = 13; // "Main" plus one stereo bus per pad

enum SourceMode
{
    sourceAnalog = 0,
    sourceSample = 1,
    sourceLayer = 2
};

/** Clamps an index from outside to the pad range. */
constexpr int clampPad (int pad) noexcept { return pad < 0 ? 0 : (pad > numPads - 1 ? numPads - 1 : pad); }

juce::String voiceName (int pad);
juce::String voiceShortName (int pad);
/** Short pad names used by bus names ("Kick" .. "Perc"). */
juce::String busShortName (int pad);

juce::String outputBusName (int bus);
juce::StringArray outputBusNames();

constexpr bool padHasModel (int pad) noexcept { return pad == 0 || pad == 11; }
constexpr bool padHasSweep (int pad) noexcept { return pad == 0 || pad == 6 || pad == 7 || pad == 8 || pad == 11; }

juce::String padParamId (int pad, const juce::String& name);

/** The number a text starts with, read as juce::String::getDoubleValue reads it (blanks, a sign, "nan" or "inf", else
    decimal digits with one optional point and an optional exponent, in the C locale whatever the host's locale is;
    no digits read as 0), but without its signed overflow on a long exponent: text from a host, a project or a file
    can hold one. */
double readNumberText (const juce::String& text);

const juce::StringArray& sourceChoices();
const juce::StringArray& kickModelChoices();
const juce::StringArray& percModelChoices();
const juce::StringArray& playsChoices();
const juce::StringArray& autoFillChoices();
juce::StringArray sampleChoiceNames();

juce::String percentText (float v, int maxLength = 0);
juce::String semitoneText (float v, int maxLength = 0);
juce::String decibelText (float v, int maxLength = 0);
juce::String panText (float v, int maxLength = 0);
juce::String plusDecibelText (float v, int maxLength = 0);
juce::String msText (float v, int maxLength = 0);
juce::String bpmText (float v, int maxLength = 0);

/** Reads back what percentText and panText print, so a host's text entry lands on the shown value. */
float percentFromText (const juce::String& text);
float panFromText (const juce::String& text);

/** Sets a parameter from a plain value and tells the host. Unknown IDs and non-finite values change nothing. */
void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Raw value pointers of one pad's parameters, read by the audio thread without any lookup. */
struct PadParamRefs
{
    std::atomic<float>* src = nullptr;
    std::atomic<float>* tune = nullptr;
    std::atomic<float>* decay = nullptr;
    std::atomic<float>* tone = nullptr;
    std::atomic<float>* snap = nullptr;
    std::atomic<float>* smp = nullptr;
    std::atomic<float>* stune = nullptr;
    std::atomic<float>* sdecay = nullptr;
    std::atomic<float>* rev = nullptr;
    std::atomic<float>* blend = nullptr;
    std::atomic<float>* level = nullptr;
    std::atomic<float>* pan = nullptr;
    std::atomic<float>* drive = nullptr;
    std::atomic<float>* grit = nullptr;
    std::atomic<float>* mute = nullptr;
    std::atomic<float>* solo = nullptr;
    std::atomic<float>* model = nullptr;
    std::atomic<float>* sweep = nullptr;
    std::atomic<float>* out = nullptr;
};

/** Order of BexilProcessor::globalParams (differs from the layout order). */
enum GlobalParam
{
    gpVol = 0,
    gpComp,
    gpAccent,
    gpFlam,
    gpHuman,
    gpPlays,
    gpAutofill,
    gpTempo,
    gpClick,
    gpClickVol,
    gpChain,
    gpChainLoop,
    numGlobalParams
};

extern const std::array<const char*, numGlobalParams> globalParamIds;

} // namespace bexil
