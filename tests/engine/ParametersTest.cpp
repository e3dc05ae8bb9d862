/*
 * Checks the processor's host parameter layout against a table built separately in expectedSpecs,
 * entry by entry: id, name, range, default and JUCE parameter class. The remaining tests cover the
 * per-pad groups and choice labels, value-to-text and text-to-value conversion, the free number
 * reader, and the cached raw-value pointers in padParams and globalParams. They also cover
 * setParameterValue's snapping, clamping and rejection, and the name helpers' index clamping.
 * TEST_F cases need the processor from ProcessorFixture, while the plain TEST cases call the
 * helper functions directly.
 */
#include "tests/support/ProcessorFixture.h"

namespace bexil::test
{
namespace
{

// Chooses which JUCE parameter class the layout test expects to reach through dynamic_cast.
enum class Kind
{
    floatParam,
    choice,
    boolean
};

// One expected parameter, where start, end, interval and skew mirror the NormalisableRange fields
// and def is the plain, not normalised, default. numChoices is compared only for choice kinds.
struct Spec
{
    juce::String id;
    juce::String name;
    Kind kind;
    float start, end, interval, skew, def;
    int numChoices;
};

// The full host-visible list, built independently of the layout code.
std::vector<Spec> expectedSpecs()
{
    // Index order is pad order: pad n takes voices[n] as the prefix of its names, so pad 3's decay
    // is shown as "Hand Clap Decay".
    const char* voices[] = { "Kick",    "Snare",   "Rim Shot", "Hand Clap", "Closed Hat", "Open Hat",
                             "Low Tom", "Mid Tom", "High Tom", "Cymbal",    "Cowbell",    "Percussion" };
    // Default index into the 56-entry sample list for each pad, in the same order as voices.
    const int defaultSample[] = { 0, 6, 12, 15, 19, 23, 27, 28, 29, 39, 43, 46 };
    std::vector<Spec> list;
    for (int pad = 0; pad < 12; ++pad)
    {
        // Builds ids such as "p3_decay" for pad 3 and the suffix "decay".
        auto id = [pad] (const char* s) { return "p" + juce::String (pad) + "_" + s; };
        auto name = [&] (const char* label) { return juce::String (voices[pad]) + " " + label; };
        auto f = [&] (const char* s, const char* label, float a, float b, float step, float skew, float def)
        { list.push_back ({ id (s), name (label), Kind::floatParam, a, b, step, skew, def, 0 }); };
        // A choice is modelled as a 0 to n-1 range with step 1, so the 56-entry sample list ends
        // at 55.
        auto c = [&] (const char* s, const char* label, int n, int def)
        { list.push_back ({ id (s), name (label), Kind::choice, 0, (float) n - 1, 1, 1, (float) def, n }); };
        // Booleans are modelled as a two-valued 0 to 1 range with step 1 that defaults to off.
        auto b = [&] (const char* s, const char* label)
        { list.push_back ({ id (s), name (label), Kind::boolean, 0, 1, 1, 1, 0, 2 }); };

        // The order of these calls is the order the host must see, because the layout test
        // compares by index.
        c ("src", "Source", 3, 0);
        f ("tune", "Tune", -24, 24, 0.01f, 1, 0);
        f ("decay", "Decay", 0, 1, 0, 1, 0.5f);
        f ("tone", "Tone", 0, 1, 0, 1, 0.5f);
        f ("snap", "Snap", 0, 1, 0, 1, 0.5f);
        c ("smp", "Sample", 56, defaultSample[pad]);
        f ("stune", "Sample Tune", -24, 24, 0.01f, 1, 0);
        f ("sdecay", "Sample Decay", 0, 1, 0, 1, 1);
        b ("rev", "Reverse");
        f ("blend", "Blend", 0, 1, 0, 1, 0.5f);
        f ("level", "Level", -40, 6, 0.01f, 2, 0);
        f ("pan", "Pan", -1, 1, 0, 1, 0);
        f ("drive", "Drive", 0, 1, 0, 1, 0);
        f ("grit", "Grit", 0, 1, 0, 1, 0);
        b ("mute", "Mute");
        b ("solo", "Solo");
        // Only pads 0 and 11 get a Model choice, with 3 and 4 entries respectively.
        if (pad == 0)
            c ("model", "Model", 3, 0);
        if (pad == 11)
            c ("model", "Model", 4, 0);
        // Only five pads carry a Sweep control.
        if (pad == 0 || pad == 6 || pad == 7 || pad == 8 || pad == 11)
            f ("sweep", "Sweep", 0, 1, 0, 1, 0.5f);
        // Output routing comes last on every pad; its 13 entries are the main bus plus one per
        // pad.
        c ("out", "Output", 13, 0);
    }
    // Global parameters follow all twelve pads and carry no pad prefix or underscore.
    list.push_back ({ "vol", "Volume", Kind::floatParam, -24, 6, 0.01f, 1, 0, 0 });
    list.push_back ({ "comp", "Glue", Kind::floatParam, 0, 1, 0, 1, 0.2f, 0 });
    list.push_back ({ "accent", "Accent", Kind::floatParam, 0, 12, 0.1f, 1, 5, 0 });
    list.push_back ({ "flam", "Flam Time", Kind::floatParam, 5, 60, 0.1f, 1, 22, 0 });
    list.push_back ({ "human", "Humanize", Kind::floatParam, 0, 1, 0, 1, 0, 0 });
    list.push_back ({ "plays", "Plays", Kind::choice, 0, 1, 1, 1, 0, 2 });
    list.push_back ({ "autofill", "Auto Fill", Kind::choice, 0, 4, 1, 1, 0, 5 });
    list.push_back ({ "click", "Click", Kind::boolean, 0, 1, 1, 1, 0, 2 });
    list.push_back ({ "clickvol", "Click Level", Kind::floatParam, -30, 6, 0.1f, 1, -8, 0 });
    list.push_back ({ "tempo", "Tempo", Kind::floatParam, 60, 200, 0.1f, 1, 120, 0 });
    list.push_back ({ "chain", "Chain", Kind::boolean, 0, 1, 1, 1, 0, 2 });
    // The only boolean here that defaults to on.
    list.push_back ({ "chainloop", "Chain Loop", Kind::boolean, 0, 1, 1, 1, 1, 2 });
    return list;
}

class ParameterLayout : public ProcessorFixture
{
};

TEST_F (ParameterLayout, EveryParameterInOrderWithRangeAndDefault)
{
    const auto specs = expectedSpecs();
    const auto& params = processor->getParameters();
    // 223 is 12 pads of 17 parameters each (204), plus 2 Model, plus 5 Sweep, plus 12 globals.
    ASSERT_EQ (params.size(), 223);
    ASSERT_EQ (specs.size(), 223u);

    for (int i = 0; i < params.size(); ++i)
    {
        // Comparison is by position, so inserting or moving one parameter makes every later entry
        // fail.
        const auto& spec = specs[(size_t) i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (spec.id.toStdString());
        EXPECT_EQ (p->getParameterID(), spec.id);
        // A limit of 100 characters is longer than any name here, so the full name is compared.
        EXPECT_EQ (p->getName (100), spec.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");
        // The test expects the per-pad output routing to be the only non-automatable parameter.
        EXPECT_EQ (p->isAutomatable(), ! spec.id.endsWith ("_out"));

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, spec.start);
        EXPECT_FLOAT_EQ (range.end, spec.end);
        EXPECT_FLOAT_EQ (range.interval, spec.interval);
        EXPECT_FLOAT_EQ (range.skew, spec.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is reported normalised, so it is converted back to plain before being
        // compared with the table.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), spec.def, 1.0e-5);
        // A fresh processor carries the first factory kit; what a kit leaves alone still sits at its default.
        if (! spec.id.containsChar ('_') || spec.id.endsWith ("_mute") || spec.id.endsWith ("_solo")
            || spec.id.endsWith ("_out"))
        {
            // Pad sound parameters are left out here because the loaded kit changes them; globals,
            // mute, solo and output still hold their defaults.
            EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), spec.def, 1.0e-5);
        }

        switch (spec.kind)
        {
            case Kind::floatParam: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case Kind::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::choice:
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (choice, nullptr);
                // Booleans are not AudioParameterChoice instances, so numChoices is checked only
                // in this branch.
                EXPECT_EQ (choice->choices.size(), spec.numChoices);
                break;
        }
    }
}

TEST_F (ParameterLayout, GroupsAndChoiceLists)
{
    // Non-recursive, so only top-level groups are counted; the test expects one per pad.
    const auto groups = processor->getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 12);
    EXPECT_EQ (groups[0]->getID(), "pad0");
    EXPECT_EQ (groups[3]->getName(), "Hand Clap");
    EXPECT_EQ (groups[11]->getID(), "pad11");
    EXPECT_EQ (groups[11]->getSeparator(), "|");

    // Looks a parameter up by id and returns its list of choice labels.
    auto choices = [this] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*> (processor->parameters.getParameter (id))->choices; };
    EXPECT_EQ (choices ("p0_src"), juce::StringArray ({ "Analog", "Sample", "Layer" }));
    EXPECT_EQ (choices ("p0_model"), juce::StringArray ({ "Boom", "Punch", "Sub" }));
    EXPECT_EQ (choices ("p11_model"), juce::StringArray ({ "Clave", "Conga", "Shaker", "Tambourine" }));
    EXPECT_EQ (choices ("plays"), juce::StringArray ({ "Always", "From clips" }));
    EXPECT_EQ (choices ("autofill"), juce::StringArray ({ "Off", "Every 2 bars", "Every 4 bars", "Every 8 bars",
                                                          "Every 16 bars" }));
    // Entry 0 is the main bus and entry k reads "k+1" plus the voice name, so entry 5 is "6 Closed
    // Hat"; pad 11 is shortened to "Perc".
    const auto out = choices ("p5_out");
    EXPECT_EQ (out[0], "Main");
    EXPECT_EQ (out[1], "2 Kick");
    EXPECT_EQ (out[5], "6 Closed Hat");
    EXPECT_EQ (out[12], "13 Perc");
    // The 55 factory samples come first, and the last entry, index 55, selects a user sample.
    const auto smp = choices ("p2_smp");
    EXPECT_EQ (smp[0], "Studio Kick");
    EXPECT_EQ (smp[54], "Thump Kick");
    EXPECT_EQ (smp[55], "User sample");
}

TEST_F (ParameterLayout, ValueTexts)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    // Level shows "-inf" at its floor and up to -39.9 inclusive, while -39.89 already shows a
    // number. Pan shows "C" when the rounded percentage is zero, so 0.009 is C and -0.02 is L2.
    const Case cases[] = {
        { "p0_decay", 0.5f, "50" },     { "comp", 0.2f, "20" },           { "p0_tone", 1.0f, "100" },
        { "p0_tune", 12.0f, "+12.0 st" }, { "p0_tune", 0.0f, "0.0 st" },  { "p0_tune", -3.5f, "-3.5 st" },
        { "p0_level", -40.0f, "-inf" }, { "p0_level", -39.9f, "-inf" },   { "p0_level", -39.89f, "-39.9 dB" },
        { "p0_level", -6.0f, "-6.0 dB" }, { "p0_level", 3.5f, "3.5 dB" }, { "vol", 0.0f, "0.0 dB" },
        { "p0_pan", 0.004f, "C" },      { "p0_pan", 0.009f, "C" },        { "p0_pan", -0.02f, "L2" },
        { "p0_pan", -0.25f, "L25" },    { "p0_pan", 1.0f, "R100" },       { "accent", 5.0f, "+5.0 dB" },
        { "accent", 0.0f, "+0.0 dB" },  { "flam", 22.0f, "22 ms" },       { "flam", 22.5f, "22.5 ms" },
        { "tempo", 120.0f, "120.0 BPM" }, { "clickvol", -8.0f, "-8.0 dB" },
    };
    for (const auto& c : cases)
    {
        auto* p = processor->parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // Goes through convertTo0to1 because getText takes a normalised value.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.plain), 0), c.text) << c.id << " " << c.plain;
    }
}

TEST (ParameterValueTexts, BoundariesSitWhereTheyAreShown)
{
    // Straight through the text functions: the host's normalised round trip would blur the exact float boundaries.
    EXPECT_EQ (panText (-0.01f), "L1");
    // -0.01 shows as L1, while magnitudes just below that still read as centre on both sides.
    EXPECT_EQ (panText (0.009f), "C");
    EXPECT_EQ (panText (-0.009f), "C");
    EXPECT_EQ (decibelText (-39.9f), "-inf");
    EXPECT_EQ (decibelText (-39.89f), "-39.9 dB");
    // 0.04 rounds to +0.0 but keeps its plus sign, whereas an exact 0 shows as "0.0 st" in the
    // layout test.
    EXPECT_EQ (semitoneText (0.04f), "+0.0 st");
    EXPECT_EQ (percentText (0.004f), "0");
    // Whole milliseconds show no decimal, while 22.5 keeps its single decimal.
    EXPECT_EQ (msText (5.0f), "5 ms");
}

TEST_F (ParameterLayout, HostTextEntryReadsBackWhatIsShown)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float plain;
    };
    // Typed text goes through the same forms the display uses, so "L25" reads back as -0.25 and
    // "C" as 0.
    const Case cases[] = {
        { "p0_decay", "50", 0.5f }, { "comp", "35", 0.35f }, { "p0_pan", "L25", -0.25f },
        { "p0_pan", "R100", 1.0f }, { "p0_pan", "C", 0.0f }, { "p4_drive", "0", 0.0f },
        // Exponents of many digits: the largest and smallest the range holds, and no overflow on the way there.
        { "comp", "1e3000000110", 1.0f }, { "p0_pan", "L1e-99999999999", 0.0f },
    };
    for (const auto& c : cases)
    {
        auto* p = processor->parameters.getParameter (c.id);
        // The 1e-4 tolerance absorbs the trip through the normalised value.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValueForText (c.typed)), c.plain, 1.0e-4) << c.id << " " << c.typed;
    }
}

// Numbers in text from hosts, projects and files: what JUCE's reader gives, short of its signed overflow on an exponent
// of many digits (which UBSan reports in the sanitizer build).
TEST (ParameterNumbers, TextReadsAsJuceReadsItWithoutOverflowingOnLongExponents)
{
    // The cases show the reader's rules: leading spaces and tabs are skipped, reading stops at the
    // first character that cannot continue the number, and empty or non-numeric text reads 0.
    // There is no hex, so "0x10" stops at the x and reads 0. Exponents past the double range give
    // infinity or 0 instead of overflowing.
    const auto inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        { "0.5", 0.5 },       { "  -12.25dB", -12.25 },  { "+3", 3.0 },           { ".5", 0.5 },
        { "5.", 5.0 },        { "2.5e1x", 25.0 },        { "1E-2", 0.01 },        { "1e", 1.0 },
        { "abc", 0.0 },       { "", 0.0 },               { "-", 0.0 },            { "inf", inf },
        { "-Infinity", -inf }, { "1e3000000110", inf },  { "-1e99999999999", -inf }, { "5e-3000000110", 0.0 },
        { "1.5.5", 1.5 },     { "\t 7", 7.0 },         { "0x10", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readNumberText (c.text), c.value) << c.text;
    // NaN is checked apart from the other cases because NaN never compares equal, not even to
    // itself.
    EXPECT_TRUE (std::isnan (readNumberText ("NaN")));
}

TEST_F (ParameterLayout, PadParamRefsPointAtTheRightParameters)
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        // padParams holds raw-value pointers, so the test compares pointer identity with the
        // value-tree lookup.
        const auto& refs = processor->padParams[(size_t) pad];
        EXPECT_EQ (refs.src, processor->parameters.getRawParameterValue (padParamId (pad, "src")));
        EXPECT_EQ (refs.out, processor->parameters.getRawParameterValue (padParamId (pad, "out")));
        EXPECT_EQ (refs.level, processor->parameters.getRawParameterValue (padParamId (pad, "level")));
        // Pads without Model or Sweep must hold null for those refs.
        EXPECT_EQ (refs.model != nullptr, padHasModel (pad)) << pad;
        EXPECT_EQ (refs.sweep != nullptr, padHasSweep (pad)) << pad;
    }
    EXPECT_EQ (processor->globalParams[gpTempo], processor->parameters.getRawParameterValue ("tempo"));
    EXPECT_EQ (processor->globalParams[gpChainLoop], processor->parameters.getRawParameterValue ("chainloop"));
    EXPECT_EQ (processor->globalParams[gpClick], processor->parameters.getRawParameterValue ("click"));
}

TEST_F (ParameterLayout, SetParameterValueSnapsClampsAndIgnoresNonsense)
{
    struct Case
    {
        const char* id;
        float value;
        float stored;
    };
    // tune 0.004 snaps to 0 and 3.456 to 3.46 on its 0.01 grid. Out-of-range values are clamped:
    // level 10 to 6, out 20 to 12, tempo 10 to 60. A boolean given 0.7 is stored as 1.
    const Case cases[] = {
        { "p0_tune", 0.004f, 0.0f }, { "p0_tune", 3.456f, 3.46f }, { "p0_level", 10.0f, 6.0f },
        { "p0_out", 20.0f, 12.0f },  { "p3_smp", 55.0f, 55.0f },   { "p0_out", 1.0f, 1.0f },
        { "p0_mute", 0.7f, 1.0f },   { "tempo", 10.0f, 60.0f },
    };
    for (const auto& c : cases)
    {
        setParameterValue (processor->parameters, c.id, c.value);
        EXPECT_NEAR (processor->parameters.getRawParameterValue (c.id)->load(), c.stored, 1.0e-4) << c.id;
    }

    const auto before = processor->parameters.getRawParameterValue ("p1_decay")->load();
    // Neither NaN nor infinity changes the stored value.
    setParameterValue (processor->parameters, "p1_decay", std::numeric_limits<float>::quiet_NaN());
    setParameterValue (processor->parameters, "p1_decay", std::numeric_limits<float>::infinity());
    EXPECT_EQ (processor->parameters.getRawParameterValue ("p1_decay")->load(), before);
    // An unknown id must be ignored without creating a parameter.
    setParameterValue (processor->parameters, "p1_model", 2.0f); // the Snare has no model
    EXPECT_EQ (processor->parameters.getParameter ("p1_model"), nullptr);
}

TEST (ParameterNames, VoiceNamesClampTheirIndex)
{
    // Voice and short names clamp their index to 0 through 11.
    EXPECT_EQ (voiceName (-3), "Kick");
    EXPECT_EQ (voiceName (11), "Percussion");
    EXPECT_EQ (voiceName (40), "Percussion");
    EXPECT_EQ (voiceShortName (4), "C.HAT");
    EXPECT_EQ (voiceShortName (-1), "KICK");
    EXPECT_EQ (outputBusName (0), "Main");
    // Bus 0 is main, and an index past the last pad bus also falls back to main.
    EXPECT_EQ (outputBusName (13), "Main");
    EXPECT_EQ (outputBusName (9), "10 High Tom");
    // Unlike the name helpers, padParamId does not clamp its pad.
    EXPECT_EQ (padParamId (-1, "x"), "p-1_x");
}

} // namespace
} // namespace bexil::test
