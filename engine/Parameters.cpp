/*
 * Builds the plugin's parameters and the text the host and editor show for them. Each pad gets a
 * group of parameters whose ids take the form "p<pad>_<name>"; the global parameters follow,
 * outside any group. Display functions turn plain values into short labels, and the parsing
 * functions turn typed text back into values. Parsing rests on readNumberText, which reads numbers
 * the same way under any user locale. setParameterValue lets other code set a parameter from a
 * plain value instead of a normalised one.
 */
#include "engine/Parameters.h"

#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"

#include <cmath>
#include <limits>
#include <locale.h>
#include <string>

namespace bexil
{

namespace
{
// Three name tables, each indexed by pad number. The pad index goes through clampPad before any
// lookup.
const char* const voiceNames[numPads] = { "Kick",     "Snare",   "Rim Shot", "Hand Clap", "Closed Hat", "Open Hat",
                                          "Low Tom",  "Mid Tom", "High Tom", "Cymbal",    "Cowbell",    "Percussion" };
const char* const voiceShortNames[numPads] = { "KICK",   "SNARE",   "RIM",    "CLAP",   "C.HAT",   "O.HAT",
                                               "LO TOM", "MID TOM", "HI TOM", "CYMBAL", "COWBELL", "PERC" };
// Used for the output bus labels, where bus n stands for pad n - 1.
const char* const busShortNames[numPads] = { "Kick",    "Snare",   "Rim",      "Clap",   "Closed Hat", "Open Hat",
                                             "Low Tom", "Mid Tom", "High Tom", "Cymbal", "Cowbell",    "Perc" };

juce::String oneDecimal (float v) { return juce::String (v, 1); }

// Everything after an optional sign and leading blanks up to the first character that is not part of a number.
float leadingNumber (const juce::String& text) { return (float) readNumberText (text.trim()); }
} // namespace

// Skips leading blanks (space and \t to \r) and one sign, then reads "nan" or "inf" in any case,
// or else digits with at most one point and an optional exponent. The collected text is then
// parsed with strtod_l in the C locale, so '.' is always the decimal mark. Example: "  -1.5e3 dB"
// gives "-1.5e3", which is -1500. Text with no digit, such as "-", "." or "abc", gives 0. An 'e'
// with no digits after it is dropped, so "3e" gives 3.
double readNumberText (const juce::String& text)
{
    const char* p = text.toRawUTF8();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    std::string number;
    if (*p == '-' || *p == '+')
    {
        if (*p == '-')
            number += '-';
        ++p;
    }

    // ORing with 0x20 lowercases ASCII letters, so "NaN" and "INF" match. A string that ends early
    // fails the match, because its terminator becomes 0x20, which equals no letter.
    const auto startsWithWord = [&p] (const char* word)
    {
        for (size_t i = 0; word[i] != 0; ++i)
            if ((p[i] | 0x20) != word[i])
                return false;
        return true;
    };
    if (startsWithWord ("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord ("inf"))
        return number.empty() ? HUGE_VAL : -HUGE_VAL;

    bool digits = false;
    for (bool point = false; (*p >= '0' && *p <= '9') || (*p == '.' && ! point); ++p)
    {
        point = point || *p == '.';
        digits = digits || *p != '.';
        number += *p;
    }
    if (! digits)
        return 0.0;

    if ((*p == 'e' || *p == 'E'))
    {
        const char* q = p + 1;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;

        // Past a few hundred the exponent only decides between infinity and zero.
        int exponent = 0;
        bool exponentDigits = false;
        for (; *q >= '0' && *q <= '9'; ++q, exponentDigits = true)
            exponent = std::min (exponent * 10 + (*q - '0'), 100000);

        if (exponentDigits)
            number += (negative ? "e-" : "e") + std::to_string (exponent);
    }

    // Created once, on the first call, and reused by every later call.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (number.c_str(), nullptr, cLocale);
}

// Ids of the global parameters, numGlobalParams of them; these are the same ids
// createParameterLayout registers.
const std::array<const char*, numGlobalParams> globalParamIds = { "vol",   "comp",  "accent",   "flam",
                                                                  "human", "plays", "autofill", "tempo",
                                                                  "click", "clickvol", "chain", "chainloop" };

juce::String voiceName (int pad) { return voiceNames[clampPad (pad)]; }
juce::String voiceShortName (int pad) { return voiceShortNames[clampPad (pad)]; }
juce::String busShortName (int pad) { return busShortNames[clampPad (pad)]; }

// Bus 0, and any number outside 1..numPads, is "Main". Pad buses show their number counted from 1,
// with Main as 1, so bus 1 reads "2 Kick".
juce::String outputBusName (int bus)
{
    if (bus < 1 || bus > numPads)
        return "Main";
    return juce::String (bus + 1) + " " + busShortNames[bus - 1];
}

// The choice index equals the bus number, so choice 0 is Main.
juce::StringArray outputBusNames()
{
    juce::StringArray names;
    for (int bus = 0; bus < numOutputBuses; ++bus)
        names.add (outputBusName (bus));
    return names;
}

// For example, pad 3 and "tune" give "p3_tune".
juce::String padParamId (int pad, const juce::String& name) { return "p" + juce::String (pad) + "_" + name; }

const juce::StringArray& sourceChoices()
{
    static const juce::StringArray list { "Analog", "Sample", "Layer" };
    return list;
}

const juce::StringArray& kickModelChoices()
{
    static const juce::StringArray list { "Boom", "Punch", "Sub" };
    return list;
}

const juce::StringArray& percModelChoices()
{
    static const juce::StringArray list { "Clave", "Conga", "Shaker", "Tambourine" };
    return list;
}

const juce::StringArray& playsChoices()
{
    static const juce::StringArray list { "Always", "From clips" };
    return list;
}

const juce::StringArray& autoFillChoices()
{
    static const juce::StringArray list { "Off", "Every 2 bars", "Every 4 bars", "Every 8 bars", "Every 16 bars" };
    return list;
}

// Factory samples come first, in table order, and "User sample" comes last. The user choice's
// index therefore equals the number of factory rows.
juce::StringArray sampleChoiceNames()
{
    juce::StringArray names;
    for (const auto& row : factorySamples)
        names.add (juce::String (row.displayName.data(), row.displayName.size()));
    names.add ("User sample");
    return names;
}

// A unit value shown as a whole percent: 0.456 shows as "46".
juce::String percentText (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)); }

// Only positive values get a "+"; negative values carry their own minus, and 0 shows as "0.0 st".
juce::String semitoneText (float v, int) { return (v > 0.0f ? "+" : "") + oneDecimal (v) + " st"; }

juce::String decibelText (float v, int)
{
    // The level range bottoms out at -40 dB, so the lowest setting reads as silence.
    if (v <= -39.9f)
        return "-inf";
    return oneDecimal (v) + " dB";
}

juce::String panText (float v, int)
{
    // Values within 0.01 of zero show as "C". Otherwise the side letter comes first: -0.25 shows
    // as "L25".
    if (std::abs (v) < 0.01f)
        return "C";
    return juce::String (v < 0.0f ? "L" : "R") + juce::String (juce::roundToInt (std::abs (v) * 100.0f));
}

juce::String plusDecibelText (float v, int) { return "+" + oneDecimal (v) + " dB"; }

juce::String msText (float v, int) { return juce::String (v) + " ms"; }

juce::String bpmText (float v, int) { return oneDecimal (v) + " BPM"; }

// Reverses percentText: "46%" gives 0.46.
float percentFromText (const juce::String& text) { return leadingNumber (text) / 100.0f; }

// Reverses panText: "L25" gives -0.25 and "r40" gives 0.4. Any text starting with C, and empty
// text, gives centre. A lone "L" or "R" also gives 0, because leadingNumber of an empty string is
// 0.
float panFromText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.startsWithIgnoreCase ("C"))
        return 0.0f;
    if (t.startsWithIgnoreCase ("L"))
        return -leadingNumber (t.substring (1)) / 100.0f;
    if (t.startsWithIgnoreCase ("R"))
        return leadingNumber (t.substring (1)) / 100.0f;
    // A bare number is taken as the plain value, -1 (left) to 1 (right).
    return leadingNumber (t);
}

// An unknown id, or a NaN or infinite value, is ignored. Otherwise the value is snapped to the
// range's interval and converted to 0..1 before the host is notified.
void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    auto* param = state.getParameter (id);
    if (param == nullptr || ! std::isfinite (plainValue))
        return;

    const auto range = state.getParameterRange (id);
    const auto snapped = range.snapToLegalValue (plainValue);
    param->setValueNotifyingHost (range.convertTo0to1 (snapped));
}

// Pad parameters are created in pad order. Each parameter is created with version 1 of its
// ParameterID.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Attributes = juce::AudioParameterFloatAttributes;
    using juce::NormalisableRange;
    using juce::ParameterID;

    const auto percentAttr = Attributes().withStringFromValueFunction (percentText).withValueFromStringFunction (
        percentFromText);
    const auto semitoneAttr = Attributes().withStringFromValueFunction (semitoneText);
    const auto decibelAttr = Attributes().withStringFromValueFunction (decibelText);
    const auto panAttr = Attributes().withStringFromValueFunction (panText).withValueFromStringFunction (panFromText);
    const auto samples = sampleChoiceNames();

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int pad = 0; pad < numPads; ++pad)
    {
        // Group id "pad<n>", shown with the pad's full name; "|" separates group names in the
        // host's path.
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("pad" + juce::String (pad), voiceName (pad),
                                                                           "|");
        // The full name puts the pad's name before the label, such as "Kick Tune".
        const auto id = [pad] (const char* suffix) { return ParameterID { padParamId (pad, suffix), 1 }; };
        const auto name = [pad] (const char* label) { return voiceName (pad) + " " + label; };

        auto addFloat = [&] (const char* suffix, const char* label, NormalisableRange<float> range, float def,
                             const Attributes& attr)
        {
            group->addChild (std::make_unique<juce::AudioParameterFloat> (id (suffix), name (label), range, def, attr));
        };
        auto addChoice = [&] (const char* suffix, const char* label, const juce::StringArray& choices, int def,
                              juce::AudioParameterChoiceAttributes attr = {})
        {
            group->addChild (
                std::make_unique<juce::AudioParameterChoice> (id (suffix), name (label), choices, def, attr));
        };
        auto addBool = [&] (const char* suffix, const char* label)
        { group->addChild (std::make_unique<juce::AudioParameterBool> (id (suffix), name (label), false)); };

        // Continuous and linear from 0 to 1. Semitones snap to hundredths across two octaves each
        // way.
        const NormalisableRange<float> unit (0.0f, 1.0f, 0.0f, 1.0f);
        const NormalisableRange<float> semitones (-24.0f, 24.0f, 0.01f, 1.0f);

        addChoice ("src", "Source", sourceChoices(), sourceAnalog);
        addFloat ("tune", "Tune", semitones, 0.0f, semitoneAttr);
        addFloat ("decay", "Decay", unit, 0.5f, percentAttr);
        addFloat ("tone", "Tone", unit, 0.5f, percentAttr);
        addFloat ("snap", "Snap", unit, 0.5f, percentAttr);
        // Each pad starts on its own factory sample, chosen by defaultFactorySample.
        addChoice ("smp", "Sample", samples, defaultFactorySample (pad));
        addFloat ("stune", "Sample Tune", semitones, 0.0f, semitoneAttr);
        addFloat ("sdecay", "Sample Decay", unit, 1.0f, percentAttr);
        addBool ("rev", "Reverse");
        addFloat ("blend", "Blend", unit, 0.5f, percentAttr);
        // Skew 2 gives more of the control's travel to the upper, louder end of -40..+6 dB.
        addFloat ("level", "Level", NormalisableRange<float> (-40.0f, 6.0f, 0.01f, 2.0f), 0.0f, decibelAttr);
        addFloat ("pan", "Pan", NormalisableRange<float> (-1.0f, 1.0f, 0.0f, 1.0f), 0.0f, panAttr);
        addFloat ("drive", "Drive", unit, 0.0f, percentAttr);
        addFloat ("grit", "Grit", unit, 0.0f, percentAttr);
        addBool ("mute", "Mute");
        addBool ("solo", "Solo");
        // Only the percussion pad (11) and the kick (0) get a Model parameter, each with its own
        // list of models.
        if (pad == 11)
            addChoice ("model", "Model", percModelChoices(), 0);
        else if (pad == 0)
            addChoice ("model", "Model", kickModelChoices(), 0);
        if (padHasSweep (pad))
            addFloat ("sweep", "Sweep", unit, 0.5f, percentAttr);
        // The output routing can be set but not automated.
        addChoice ("out", "Output", outputBusNames(), 0, juce::AudioParameterChoiceAttributes().withAutomatable (false));

        layout.add (std::move (group));
    }

    // Global parameters go straight into the layout, outside any group.
    auto globalFloat = [&] (const char* pid, const char* label, NormalisableRange<float> range, float def,
                            const Attributes& attr)
    { layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { pid, 1 }, label, range, def, attr)); };

    globalFloat ("vol", "Volume", { -24.0f, 6.0f, 0.01f, 1.0f }, 0.0f, decibelAttr);
    globalFloat ("comp", "Glue", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.2f, percentAttr);
    globalFloat ("accent", "Accent", { 0.0f, 12.0f, 0.1f, 1.0f }, 5.0f,
                 Attributes().withStringFromValueFunction (plusDecibelText));
    globalFloat ("flam", "Flam Time", { 5.0f, 60.0f, 0.1f, 1.0f }, 22.0f,
                 Attributes().withStringFromValueFunction (msText));
    globalFloat ("human", "Humanize", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentAttr);
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "plays", 1 }, "Plays", playsChoices(), 0));
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (ParameterID { "autofill", 1 }, "Auto Fill", autoFillChoices(), 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "click", 1 }, "Click", false));
    globalFloat ("clickvol", "Click Level", { -30.0f, 6.0f, 0.1f, 1.0f }, -8.0f, decibelAttr);
    globalFloat ("tempo", "Tempo", { 60.0f, 200.0f, 0.1f, 1.0f }, 120.0f,
                 Attributes().withStringFromValueFunction (bpmText));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "chain", 1 }, "Chain", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "chainloop", 1 }, "Chain Loop", true));

    return layout;
}

} // namespace bexil
