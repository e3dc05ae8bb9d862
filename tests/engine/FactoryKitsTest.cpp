/*
 * Checks the factory kit table and the code that applies kits to a processor's parameters and
 * captures them back. A second copy of every kit, written as readable clauses in kitTexts, is
 * parsed by split, padsNamed, setField and expectedKit into the KitDef each stored kit must equal,
 * including the shared level and pan presets and the Layer rule that sample tune is stored
 * relative to tune. The remaining tests run applyKit and captureKit on real processors: kit 0's
 * exact parameter values, which parameters a kit may change, round trips through capture, and the
 * fallback rules for missing or user samples.
 */
#include "engine/FactoryKits.h"

#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bexil::test
{
namespace
{

//==============================================================================
// The factory kits written out a second time, as readable text, so a slip in either copy shows up as a mismatch.
// Each pad clause names the pad ("Low, Mid, High Tom" for the three toms, "every pad" for all twelve), then an
// optional source with its sample(s), a model, and field values. Pads not named keep the defaults and presets.

struct KitText
{
    // Compared with KitDef::name.
    const char* name;
    // Compared with KitDef::category.
    const char* category;
    // The kit's comp value, compared with KitDef::comp and later with the global "comp" parameter.
    float comp;
    // Pad clauses joined by "; ", each "Pad: item, item"; an item is a Sample or Layer source with
    // a quoted name, a further quoted name, or a "field value" pair.
    const char* pads;
};

// Entry k is compared with factoryKits()[k], so both lists must keep the same order. Raw strings
// let the quoted sample names stand without escapes.
const KitText kitTexts[] = {
    {"Bexil Classic", "HYBRID", 0.2f,
     R"(Kick: Layer "Crunch Kick", decay 0.6, tone 0.3, snap 0.35, blend 0.35, level -1.5; )"
     R"(Snare: Layer "Crunch Snare", snap 0.55, blend 0.6, level -2; )"
     R"(Rim Shot: Sample "Crunch Rim"; )"
     R"(Hand Clap: decay 0.45; )"
     R"(Closed Hat: Sample "Crunch Hat"; )"
     R"(Open Hat: Sample "Crunch Open"; )"
     R"(Cymbal: Sample "Crunch Crash"; )"
     R"(Percussion: Sample "Crunch Tamb")"},
    {"Boom Crunch", "HYBRID", 0.35f,
     R"(Kick: Layer "Crunch Kick", tune -2, decay 0.8, snap 0.3, blend 0.45, drive 0.15; )"
     R"(Snare: Layer "Crunch Snare", tune -1, snap 0.6, blend 0.75; )"
     R"(Rim Shot: Sample "Crunch Rim"; )"
     R"(Hand Clap: Layer "Crunch Clap"; )"
     R"(Closed Hat: Layer "Crunch Hat", decay 0.35, blend 0.6; )"
     R"(Open Hat: Layer "Crunch Open", blend 0.6; )"
     R"(Low, Mid, High Tom: Sample "Crunch Tom Lo", "Crunch Tom Mid", "Crunch Tom Hi"; )"
     R"(Cymbal: Sample "Crunch Crash"; )"
     R"(Cowbell: Sample "Crunch Bell"; )"
     R"(Percussion: Sample "Crunch Tamb")"},
    {"Synthpop", "HYBRID", 0.2f,
     R"(Kick: decay 0.45, tone 0.45, snap 0.55; )"
     R"(Snare: Layer "Studio Clap", tone 0.6, snap 0.7; )"
     R"(Closed Hat: decay 0.4, snap 0.2; )"
     R"(Open Hat: decay 0.45; )"
     R"(Low, Mid, High Tom: Sample "Syn Tom Lo", "Syn Tom Mid", "Syn Tom Hi"; )"
     R"(Cymbal: Sample "Crash"; )"
     R"(Percussion: Sample "Tambourine")"},
    {"Darkwave", "HYBRID", 0.4f,
     R"(Kick: Layer "Punch Kick", tune -1, blend 0.55, drive 0.3; )"
     R"(Snare: Sample "Gated Snare", sample tune -2, grit 0.15; )"
     R"(Rim Shot: Sample "Rim Shot"; )"
     R"(Hand Clap: Sample "Big Clap", sample tune -1; )"
     R"(Closed Hat: decay 0.3, tone 0.35, snap 0.3; )"
     R"(Open Hat: decay 0.55, tone 0.35; )"
     R"(Low, Mid, High Tom: Sample "Gated Tom Lo", "Gated Tom Mid", "Gated Tom Hi", each sample tune -2; )"
     R"(Cymbal: Sample "Crunch Crash", sample tune -3; )"
     R"(Cowbell: tune -5; )"
     R"(Percussion: Sample "Shaker")"},
    {"Industrial", "HYBRID", 0.5f,
     R"(Kick: Layer "Crunch Kick", decay 0.45, snap 0.7, drive 0.6, grit 0.2; )"
     R"(Snare: Layer "Crunch Snare", snap 0.8, blend 0.7, drive 0.5, grit 0.35; )"
     R"(Rim Shot: drive 0.5; )"
     R"(Hand Clap: Sample "Big Clap", drive 0.4, grit 0.3; )"
     R"(Closed Hat: decay 0.25, snap 0.7, drive 0.3, grit 0.4; )"
     R"(Open Hat: decay 0.4, snap 0.7, grit 0.4; )"
     R"(Low, Mid, High Tom: tone 0.9, drive 0.4, sweep 0.55; )"
     R"(Cymbal: Sample "Crunch Crash", grit 0.5; )"
     R"(Cowbell: tune -7, grit 0.5; )"
     R"(Percussion: model Tambourine, grit 0.4)"},
    {"Boom Box", "ANALOG", 0.2f,
     R"(Kick: model Boom, decay 0.8, tone 0.3, snap 0.3, sweep 0.35; )"
     R"(Snare: snap 0.6; )"
     R"(Percussion: model Clave)"},
    {"Sub Boom", "ANALOG", 0.2f,
     R"(Kick: model Sub, tune -2, decay 0.7, snap 0.35, level -3, sweep 0.45; )"
     R"(Snare: decay 0.4, tone 0.6, snap 0.75; )"
     R"(Hand Clap: decay 0.55, snap 0.7; )"
     R"(Closed Hat: decay 0.25, tone 0.6, snap 0.2; )"
     R"(Open Hat: decay 0.35; )"
     R"(Percussion: model Shaker, decay 0.35)"},
    {"Electro", "ANALOG", 0.2f,
     R"(Kick: decay 0.55, tone 0.45, drive 0.1; )"
     R"(Snare: tone 0.6, snap 0.7; )"
     R"(Hand Clap: decay 0.4, snap 0.6; )"
     R"(Closed Hat: decay 0.35, tone 0.6; )"
     R"(Cowbell: level -4; )"
     R"(Percussion: model Clave)"},
    {"Trap Sub", "ANALOG", 0.2f,
     R"(Kick: model Sub, tune -3, decay 0.75, tone 0.45, snap 0.25, level -1.5, sweep 0.4; )"
     R"(Snare: tune 2, decay 0.45, tone 0.65, snap 0.85; )"
     R"(Hand Clap: decay 0.6, snap 0.8; )"
     R"(Closed Hat: decay 0.2, tone 0.65, snap 0.15; )"
     R"(Open Hat: decay 0.35; )"
     R"(Percussion: model Shaker, decay 0.4)"},
    {"Tight Analog", "ANALOG", 0.2f,
     R"(Kick: model Punch, decay 0.35, snap 0.65, level 2.5, drive 0.15; )"
     R"(Snare: tune 2, decay 0.3, snap 0.6; )"
     R"(Hand Clap: decay 0.25; )"
     R"(Closed Hat: decay 0.2, snap 0.3; )"
     R"(Open Hat: decay 0.3; )"
     R"(Low, Mid, High Tom: decay 0.3; )"
     R"(Percussion: model Clave)"},
    {"Disco Toms", "ANALOG", 0.2f,
     R"(Kick: decay 0.6, snap 0.6; )"
     R"(Snare: decay 0.55, tone 0.65, snap 0.75; )"
     R"(Closed Hat: decay 0.4; )"
     R"(Low, Mid, High Tom: decay 0.6, tone 0.4, sweep 0.85; )"
     R"(Percussion: model Conga)"},
    {"House", "ANALOG", 0.2f,
     R"(Kick: model Punch, tune 2, decay 0.45, tone 0.55, snap 0.8, drive 0.15; )"
     R"(Snare: tune 3, snap 0.6; )"
     R"(Closed Hat: decay 0.3, snap 0.45; )"
     R"(Open Hat: decay 0.4, snap 0.45; )"
     R"(Cymbal: Sample "Ride", level -8; )"
     R"(Percussion: model Shaker)"},
    {"Minimal", "ANALOG", 0.2f,
     R"(Kick: decay 0.4, tone 0.2, snap 0.55, level 2; )"
     R"(Snare: decay 0.25, snap 0.4; )"
     R"(Rim Shot: decay 0.35, tone 0.6; )"
     R"(Closed Hat: decay 0.15, tone 0.8; )"
     R"(Open Hat: decay 0.25, tone 0.8; )"
     R"(Cowbell: tune 5, level -8; )"
     R"(Percussion: model Clave, tune -3)"},
    {"Crunch Machine", "SAMPLED", 0.3f,
     R"(Kick: Sample "Crunch Kick"; )"
     R"(Snare: Sample "Crunch Snare"; )"
     R"(Rim Shot: Sample "Crunch Rim"; )"
     R"(Hand Clap: Sample "Crunch Clap"; )"
     R"(Closed Hat: Sample "Crunch Hat"; )"
     R"(Open Hat: Sample "Crunch Open"; )"
     R"(Low, Mid, High Tom: Sample "Crunch Tom Lo", "Crunch Tom Mid", "Crunch Tom Hi"; )"
     R"(Cymbal: Sample "Crunch Crash"; )"
     R"(Cowbell: Sample "Crunch Bell"; )"
     R"(Percussion: Sample "Crunch Tamb"; )"
     R"(every pad: grit 0.1)"},
    {"Rap '84", "SAMPLED", 0.35f,
     R"(Kick: Layer "Crunch Kick", tune -4, decay 0.85, snap 0.15, sample tune -2, blend 0.7, drive 0.25; )"
     R"(Snare: Sample "Crunch Snare", sample tune -1, level -2.5, drive 0.2; )"
     R"(Rim Shot: Sample "Crunch Rim"; )"
     R"(Hand Clap: Sample "Crunch Clap"; )"
     R"(Closed Hat: Sample "Crunch Hat"; )"
     R"(Open Hat: Sample "Crunch Open"; )"
     R"(Low, Mid, High Tom: Sample "Crunch Tom Lo", "Crunch Tom Mid", "Crunch Tom Hi"; )"
     R"(Cymbal: Sample "Crunch Crash"; )"
     R"(Cowbell: Sample "Crunch Bell"; )"
     R"(Percussion: Sample "Crunch Tamb")"},
    {"Studio Kit", "SAMPLED", 0.2f,
     R"(Kick: Sample "Studio Kick", level -1; )"
     R"(Snare: Sample "Studio Snare"; )"
     R"(Rim Shot: Sample "Rim Click"; )"
     R"(Hand Clap: Sample "Studio Clap"; )"
     R"(Closed Hat: Sample "Studio Hat"; )"
     R"(Open Hat: Sample "Studio Open"; )"
     R"(Low, Mid, High Tom: Sample "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi"; )"
     R"(Cymbal: Sample "Crash"; )"
     R"(Cowbell: Sample "Cowbell"; )"
     R"(Percussion: Sample "Tambourine")"},
    {"Gated 80s", "SAMPLED", 0.3f,
     R"(Kick: Sample "Punch Kick"; )"
     R"(Snare: Sample "Gated Snare"; )"
     R"(Rim Shot: Sample "Rim Shot"; )"
     R"(Hand Clap: Sample "Big Clap"; )"
     R"(Closed Hat: Sample "Studio Hat"; )"
     R"(Open Hat: Sample "Short Open"; )"
     R"(Low, Mid, High Tom: Sample "Gated Tom Lo", "Gated Tom Mid", "Gated Tom Hi"; )"
     R"(Cymbal: Sample "Crash"; )"
     R"(Cowbell: Sample "Agogo"; )"
     R"(Percussion: Sample "Tambourine")"},
    {"Post-Punk", "SAMPLED", 0.3f,
     R"(Kick: Sample "Punch Kick", sample tune -1, level -3; )"
     R"(Snare: Sample "Tight Snare", sample tune 1, level -2.5; )"
     R"(Rim Shot: Sample "Rim Shot"; )"
     R"(Hand Clap: Sample "Studio Clap"; )"
     R"(Closed Hat: Sample "Tight Hat", level -5.5; )"
     R"(Open Hat: Sample "Studio Open"; )"
     R"(Low Tom: Sample "Studio Tom Lo", level -3; )"
     R"(Mid Tom: Sample "Studio Tom Mid"; )"
     R"(High Tom: Sample "Studio Tom Hi"; )"
     R"(Cymbal: Sample "Splash"; )"
     R"(Cowbell: Sample "Cowbell"; )"
     R"(Percussion: Sample "Shaker")"},
    {"Boom Bap", "SAMPLED", 0.4f,
     R"(Kick: Sample "Studio Kick", sample tune -2, level -1.5, drive 0.2; )"
     R"(Snare: Sample "Fat Snare"; )"
     R"(Rim Shot: Sample "Rim Click"; )"
     R"(Hand Clap: Sample "Finger Snap"; )"
     R"(Closed Hat: Sample "Studio Hat", sample decay 0.5; )"
     R"(Open Hat: Sample "Short Open"; )"
     R"(Low, Mid, High Tom: Sample "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi"; )"
     R"(Cymbal: Sample "Ride"; )"
     R"(Cowbell: Sample "Cowbell"; )"
     R"(Percussion: Sample "Shaker"; )"
     R"(every pad: grit 0.06)"},
    {"Lofi Dust", "LOFI", 0.45f,
     R"(Kick: Sample "Lofi Kick", drive 0.2; )"
     R"(Snare: Sample "Lofi Snare", drive 0.2; )"
     R"(Rim Shot: Sample "Rim Click", grit 0.3; )"
     R"(Hand Clap: Sample "Finger Snap", grit 0.3; )"
     R"(Closed Hat: Sample "Lofi Hat"; )"
     R"(Open Hat: Sample "Lofi Open"; )"
     R"(Low, Mid, High Tom: Sample "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi", each grit 0.35; )"
     R"(Cymbal: Sample "Ride", grit 0.4; )"
     R"(Cowbell: Sample "Agogo", grit 0.4; )"
     R"(Percussion: Sample "Shaker", grit 0.3)"},
    {"Faded Tape", "LOFI", 0.45f,
     R"(Kick: Layer "Lofi Kick", decay 0.55, tone 0.2, snap 0.2, blend 0.6; )"
     R"(Snare: Layer "Lofi Snare", tone 0.3, snap 0.4, blend 0.8; )"
     R"(Rim Shot: grit 0.4; )"
     R"(Hand Clap: grit 0.4; )"
     R"(Closed Hat: decay 0.3, tone 0.2, grit 0.45; )"
     R"(Open Hat: decay 0.4, tone 0.2, grit 0.45; )"
     R"(Low, Mid, High Tom: decay 0.4, grit 0.35; )"
     R"(Cymbal: Sample "Ride", sample tune -2, grit 0.5; )"
     R"(Cowbell: grit 0.5; )"
     R"(Percussion: model Shaker, grit 0.4)"},
};

// Splits at every occurrence of separator and always returns at least one part: empty text gives
// one empty string and a trailing separator an empty last part. split("a, b", ", ") gives "a" and
// "b".
std::vector<std::string> split (const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Each search resumes just past the previous separator, so separators never overlap.
    for (auto at = text.find (separator); at != std::string::npos; at = text.find (separator, start))
    {
        parts.push_back (text.substr (start, at - start));
        start = at + separator.size();
    }
    parts.push_back (text.substr (start));
    return parts;
}

/** Row of a factory sample, looked up in the table itself rather than through the engine's lookup. */
int sampleRow (const std::string& displayName)
{
    // Linear scan by exact display name; the first match gives the row.
    for (int i = 0; i < numFactorySamples; ++i)
        if (factorySamples[(size_t) i].displayName == displayName)
            return i;
    // -100 lies outside every valid row and differs from the -1 that analog pads hold, so an
    // unknown name fails again in the pad comparison.
    ADD_FAILURE() << "no factory sample named " << displayName;
    return -100;
}

// Turns a clause's pad part into pad indices: the two group names are fixed lists, and any other
// name must match one voiceName exactly.
std::vector<size_t> padsNamed (const std::string& name)
{
    if (name == "every pad")
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Toms in Low, Mid, High order; expectedKit pairs them with a clause's sample names in this
    // order.
    if (name == "Low, Mid, High Tom")
        return {6, 7, 8};
    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
        if (voiceName ((int) pad).toStdString() == name)
            return {pad};
    // An unknown name records a failure and yields no pads, so that clause sets nothing.
    ADD_FAILURE() << "no pad named " << name;
    return {};
}

// Removes one pair of surrounding double quotes when both ends have one; anything else, a lone
// quote included, comes back unchanged.
std::string unquote (const std::string& s)
{
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr (1, s.size() - 2) : s;
}

// Writes one text field into an expected pad; pad is needed only to choose the model list.
void setField (KitPad& p, size_t pad, const std::string& field, const std::string& value)
{
    if (field == "model")
    {
        // Model names become indices into a choice list: the kick's own list for pad 0, the
        // percussion list for every other pad.
        const auto& models = pad == 0 ? kickModelChoices() : percModelChoices();
        p.model = models.indexOf (juce::String (value));
        // indexOf gives -1 for an unknown model name, and a model given to a pad without one is
        // reported as well.
        EXPECT_TRUE (padHasModel ((int) pad) && p.model >= 0) << "model " << value << " on pad " << pad;
        return;
    }
    // Text field names map to KitPad members; "sample tune" and "sample decay" are the stune and
    // sdecay fields.
    const std::map<std::string, float KitPad::*> fields{
        {"tune", &KitPad::tune},   {"decay", &KitPad::decay},       {"tone", &KitPad::tone},
        {"snap", &KitPad::snap},   {"sample tune", &KitPad::stune}, {"sample decay", &KitPad::sdecay},
        {"blend", &KitPad::blend}, {"level", &KitPad::level},       {"pan", &KitPad::pan},
        {"drive", &KitPad::drive}, {"grit", &KitPad::grit},         {"sweep", &KitPad::sweep},
    };
    const auto it = fields.find (field);
    // An unknown field is reported and skipped, leaving the pad unchanged.
    if (it == fields.end())
    {
        ADD_FAILURE() << "unknown field " << field;
        return;
    }
    // std::stof parses values such as "-1.5"; it throws on text that is not a number.
    p.*(it->second) = std::stof (value);
}

/** What the stored kit must hold: defaults, the shared presets, the text's values, Layer sample tune relative. */
KitDef expectedKit (const KitText& text)
{
    // Starts from a default KitDef, so pads and fields the text does not name keep its defaults.
    KitDef kit;
    kit.name = text.name;
    kit.category = text.category;
    kit.comp = text.comp;

    // Shared presets written before the text so a clause can override them: Post-Punk's "Closed
    // Hat: ... level -5.5" replaces the -3 preset while pan 0.15 stays.
    auto& p = kit.pads;
    p[4].level = -3.0f, p[4].pan = 0.15f;
    p[5].level = -4.0f, p[5].pan = 0.15f;
    p[6].pan = -0.25f;
    p[8].pan = 0.25f;
    p[9].level = -6.0f;
    p[10].level = -6.0f;
    p[11].level = -4.0f, p[11].pan = -0.2f;

    // Each clause names its pads before ": " and lists comma-separated items after it.
    for (const auto& clause : split (text.pads, "; "))
    {
        const auto colon = clause.find (": ");
        const auto pads = padsNamed (clause.substr (0, colon));
        // -1 means the clause names no source, so src and smp keep the values they had.
        int src = -1;
        std::vector<std::string> samples;
        for (auto item : split (clause.substr (colon + 2), ", "))
        {
            // rfind at position 0 tests for a prefix; "Sample " or "Layer " sets the source and
            // gives the first sample name.
            if (item.rfind ("Sample ", 0) == 0 || item.rfind ("Layer ", 0) == 0)
            {
                // The first letter alone tells the two prefixes apart.
                src = item[0] == 'S' ? sourceSample : sourceLayer;
                samples.push_back (unquote (item.substr (item.find (' ') + 1)));
            }
            else if (item.front() == '"')
                samples.push_back (unquote (item));
            else
            {
                // Dropping "each " leaves an ordinary field item, which is applied to every pad of
                // the clause like any other.
                if (item.rfind ("each ", 0) == 0)
                    item = item.substr (5);
                // The last space separates name from value, so two-word fields work: "sample tune
                // -2" gives "sample tune" and "-2".
                const auto space = item.rfind (' ');
                for (auto pad : pads)
                    setField (p[pad], pad, item.substr (0, space), item.substr (space + 1));
            }
        }
        // Clauses holding only field items leave source and sample untouched.
        if (src < 0)
            continue;
        // A source clause gives either one sample for all its pads or exactly one per pad.
        EXPECT_TRUE (samples.size() == 1 || samples.size() == pads.size()) << clause;
        for (size_t i = 0; i < pads.size(); ++i)
        {
            p[pads[i]].src = src;
            // With one name per pad, pads and names pair by position: Boom Crunch's tom clause
            // gives pad 6 "Crunch Tom Lo", 7 "Crunch Tom Mid" and 8 "Crunch Tom Hi"; otherwise
            // every pad takes the first name.
            p[pads[i]].smp = sampleRow (samples.size() == pads.size() ? samples[i] : samples.front());
        }
    }

    // Runs after every clause so both values are final. Rap '84's Kick is a Layer with tune -4 and
    // sample tune -2, so it stores -2 - (-4) = 2.
    for (auto& pad : p)
        if (pad.src == sourceLayer)
            pad.stune -= pad.tune;
    return kit;
}

// Integer and flag fields must match exactly, the twelve float fields within tolerance, each float
// failure tagged with its field name.
void expectPadsNear (const KitPad& actual, const KitPad& expected, float tolerance)
{
    EXPECT_EQ (actual.src, expected.src);
    EXPECT_EQ (actual.smp, expected.smp);
    EXPECT_EQ (actual.rev, expected.rev);
    EXPECT_EQ (actual.model, expected.model);
    const std::pair<const char*, float KitPad::*> floats[] = {
        {"tune", &KitPad::tune},   {"decay", &KitPad::decay},   {"tone", &KitPad::tone},   {"snap", &KitPad::snap},
        {"stune", &KitPad::stune}, {"sdecay", &KitPad::sdecay}, {"blend", &KitPad::blend}, {"level", &KitPad::level},
        {"pan", &KitPad::pan},     {"drive", &KitPad::drive},   {"grit", &KitPad::grit},   {"sweep", &KitPad::sweep},
    };
    for (const auto& [name, field] : floats)
        EXPECT_NEAR (actual.*field, expected.*field, tolerance) << name;
}

//==============================================================================
TEST (FactoryKitData, EveryKitHoldsItsNameCategoryGlueAndPadValues)
{
    const auto& kits = factoryKits();
    // ASSERT because kitTexts is indexed by each kit's position.
    ASSERT_EQ (kits.size(), std::size (kitTexts));

    for (size_t k = 0; k < kits.size(); ++k)
    {
        SCOPED_TRACE (kitTexts[k].name);
        // Built fresh for each kit from the text copy alone.
        const auto expected = expectedKit (kitTexts[k]);
        EXPECT_EQ (kits[k].name, expected.name);
        EXPECT_EQ (kits[k].category, expected.category);
        EXPECT_FLOAT_EQ (kits[k].comp, expected.comp);
        for (size_t pad = 0; pad < (size_t) numPads; ++pad)
        {
            SCOPED_TRACE (voiceName ((int) pad).toStdString());
            // A tolerance of 1e-6 allows only float rounding between the two copies.
            expectPadsNear (kits[k].pads[pad], expected.pads[pad], 1.0e-6f);
        }
    }
}

// Every non-analog pad's sample row must lie inside the factory table and belong to the pad's own
// category.
TEST (FactoryKitData, SampledPadsResolveToASampleOfTheirOwnKind)
{
    // The name lookup answers row 0 for a name it does not know; only a Kick may legitimately land there.
    for (const auto& kit : factoryKits())
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto& p = kit.pads[(size_t) pad];
            SCOPED_TRACE (kit.name.toStdString() + " / " + voiceName (pad).toStdString());
            // Analog pads must hold -1 as their sample; every other source needs a row inside the
            // table.
            if (p.src == sourceAnalog)
            {
                EXPECT_EQ (p.smp, -1);
                continue;
            }
            ASSERT_GE (p.smp, 0);
            ASSERT_LT (p.smp, numFactorySamples);
            if (pad != 0)
            {
                EXPECT_NE (p.smp, 0);
            }
            // One kit layers a clap under its snare on purpose.
            const bool clapOnSnare = kit.name == "Synthpop" && pad == 1;
            const auto category = factorySamples[(size_t) p.smp].category;
            // The category is a character range, so a String of exactly its size is built before
            // comparing with voiceShortName.
            EXPECT_EQ (juce::String (category.data(), category.size()),
                       clapOnSnare ? juce::String ("CLAP") : voiceShortName (pad));
        }
}

TEST (FactoryKitData, LayerPadsStoreSampleTuneRelativeToTheirTune)
{
    struct Case
    {
        const char* kit;
        int pad;
        float tune;
        float storedSampleTune;
    };
    // Each case reads a stored factory kit: Boom Crunch's Kick has tune -2 and no sample tune in
    // the text, so it stores 0 - (-2) = 2.
    const Case cases[] = {
        {"Bexil Classic", 0, 0.0f, 0.0f}, {"Bexil Classic", 1, 0.0f, 0.0f}, {"Rap '84", 0, -4.0f, 2.0f},
        {"Boom Crunch", 0, -2.0f, 2.0f},  {"Boom Crunch", 1, -1.0f, 1.0f},  {"Darkwave", 0, -1.0f, 1.0f},
        {"Darkwave", 1, 0.0f, -2.0f}, // a Sample pad keeps its sample tune as given
    };
    for (const auto& c : cases)
    {
        const auto& kits = factoryKits();
        // Kits are found by name, so the cases do not depend on table order.
        const auto kit = std::find_if (kits.begin(), kits.end(), [&] (const KitDef& k) { return k.name == c.kit; });
        ASSERT_NE (kit, kits.end()) << c.kit;
        EXPECT_FLOAT_EQ (kit->pads[(size_t) c.pad].tune, c.tune) << c.kit << " " << c.pad;
        EXPECT_FLOAT_EQ (kit->pads[(size_t) c.pad].stune, c.storedSampleTune) << c.kit << " " << c.pad;
    }

    // makeKit runs the lambda on a pad array and then adjusts it: pad 3, a Layer with tune 3 and
    // sample tune 1, stores 1 - 3 = -2, while the Sample pad 4 and pad 5, left at the default
    // source, keep 1. The last argument becomes comp.
    const auto built = makeKit (
        "T", "C",
        [] (std::array<KitPad, numPads>& p)
        {
            p[3].src = sourceLayer, p[3].tune = 3.0f, p[3].stune = 1.0f;
            p[4].src = sourceSample, p[4].tune = 3.0f, p[4].stune = 1.0f;
            p[5].tune = 3.0f, p[5].stune = 1.0f;
        },
        0.7f);
    EXPECT_FLOAT_EQ (built.pads[3].stune, -2.0f);
    EXPECT_FLOAT_EQ (built.pads[4].stune, 1.0f);
    EXPECT_FLOAT_EQ (built.pads[5].stune, 1.0f);
    EXPECT_FLOAT_EQ (built.comp, 0.7f);
}

//==============================================================================
// Kit 0 as a processor must show it through its parameters: values, presets and resolved samples.

void expectClassicKitParameters (const BexilProcessor& processor)
{
    // Sample expected on each pad after kit 0: the text's samples, and for pads it gives none
    // (Hand Clap, toms, Cowbell) the same defaults the fallback test lists.
    const char* samples[] = {"Crunch Kick",   "Crunch Snare", "Crunch Rim",    "Studio Clap",
                             "Crunch Hat",    "Crunch Open",  "Studio Tom Lo", "Studio Tom Mid",
                             "Studio Tom Hi", "Crunch Crash", "Cowbell",       "Crunch Tamb"};
    // Baseline value of every per-pad parameter; padParamRef answering nullptr marks a parameter
    // the pad lacks, so only existing ones are expected.
    const std::pair<const char*, float> neutral[] = {
        {"src", 0.0f},   {"tune", 0.0f},   {"decay", 0.5f}, {"tone", 0.5f},  {"snap", 0.5f},
        {"stune", 0.0f}, {"sdecay", 1.0f}, {"rev", 0.0f},   {"blend", 0.5f}, {"level", 0.0f},
        {"pan", 0.0f},   {"drive", 0.0f},  {"grit", 0.0f},  {"model", 0.0f}, {"sweep", 0.5f},
    };
    std::map<juce::String, float> expected;
    for (int pad = 0; pad < numPads; ++pad)
    {
        for (const auto& [name, value] : neutral)
            if (processor.padParamRef (pad, name) != nullptr)
                expected[padParamId (pad, name)] = value;
        expected[padParamId (pad, "smp")] = (float) sampleRow (samples[pad]);
    }
    // Kit 0's differences from the baseline, by parameter ID. In these IDs src 2 is the Layer
    // source (Kick, Snare) and 1 the Sample source; the level and pan entries on pads 4 to 11 are
    // the shared presets.
    const std::pair<const char*, float> changed[] = {
        {"p0_src", 2},       {"p0_decay", 0.6f},  {"p0_tone", 0.3f},    {"p0_snap", 0.35f},  {"p0_blend", 0.35f},
        {"p0_level", -1.5f}, {"p1_src", 2},       {"p1_snap", 0.55f},   {"p1_blend", 0.6f},  {"p1_level", -2.0f},
        {"p2_src", 1},       {"p3_decay", 0.45f}, {"p4_src", 1},        {"p4_level", -3.0f}, {"p4_pan", 0.15f},
        {"p5_src", 1},       {"p5_level", -4.0f}, {"p5_pan", 0.15f},    {"p6_pan", -0.25f},  {"p8_pan", 0.25f},
        {"p9_src", 1},       {"p9_level", -6.0f}, {"p10_level", -6.0f}, {"p11_src", 1},      {"p11_level", -4.0f},
        {"p11_pan", -0.2f},
    };
    for (const auto& [id, value] : changed)
        expected[id] = value;
    // The kit's comp also lands in the global parameter with ID "comp".
    expected["comp"] = 0.2f;

    for (const auto& [id, value] : expected)
    {
        // getRawParameterValue answers nullptr for an unknown ID, which the assert catches before
        // the value is read.
        const auto* raw = processor.parameters.getRawParameterValue (id);
        ASSERT_NE (raw, nullptr) << id;
        EXPECT_NEAR (raw->load(), value, 1.0e-4) << id;
    }
    // kitName is shared state and is read under its lock.
    const juce::ScopedLock lock (processor.sharedStateLock);
    EXPECT_EQ (processor.kitName, "Bexil Classic");
}

TEST (FactoryKitApply, FreshProcessorStartsWithTheClassicKit)
{
    // The constructor alone must leave kit 0 in place.
    BexilProcessor processor (HostKind::plugin);
    expectClassicKitParameters (processor);
}

TEST (FactoryKitApply, ClassicKitOverAnotherKitRestoresEveryValue)
{
    BexilProcessor processor (HostKind::plugin);
    // Industrial (kit 4) sets many values kit 0 leaves at the baseline; applying kit 0 afterwards
    // must reset those too, so applyKit has to write every kit parameter, not only the ones a kit
    // names.
    applyKit (processor, factoryKits()[4]);
    {
        const juce::ScopedLock lock (processor.sharedStateLock);
        EXPECT_EQ (processor.kitName, "Industrial");
    }
    applyKit (processor, factoryKits()[0]);
    expectClassicKitParameters (processor);
}

//==============================================================================
std::map<juce::String, float> parameterSnapshot (const BexilProcessor& processor)
{
    // Raw values of every ranged parameter keyed by ID, for before-and-after comparisons.
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] =
                processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
    return values;
}

bool isKitParameter (const juce::String& id)
{
    // Sorts parameters into those applyKit may change: "comp" and any ID starting with 'p' whose
    // text after the first '_' is not mute, solo or out. "p3_decay" counts; "p3_mute" does not.
    if (id == "comp")
        return true;
    if (!id.startsWith ("p"))
        return false;
    const auto suffix = id.fromFirstOccurrenceOf ("_", false, false);
    return suffix != "mute" && suffix != "solo" && suffix != "out";
}

TEST (FactoryKitApply, LeavesMuteSoloOutputGlobalsAndPatternsAlone)
{
    BexilProcessor processor (HostKind::plugin);
    auto& state = processor.parameters;
    // Pads 0, 3, 6, 9 are muted, 1, 4, 7, 10 soloed, and 2, 5, 8, 11 routed to outputs 3, 6, 9,
    // 12, so every pad carries one mixer setting a kit must not touch.
    for (int pad = 0; pad < numPads; pad += 3)
    {
        setParameterValue (state, padParamId (pad, "mute"), 1.0f);
        setParameterValue (state, padParamId (pad + 1, "solo"), 1.0f);
        setParameterValue (state, padParamId (pad + 2, "out"), (float) pad + 3);
    }
    // Globals set to chosen values, so any write to them by applyKit would show in the snapshot.
    for (auto [id, value] : {std::pair{"vol", -6.0f},
                             {"accent", 9.0f},
                             {"tempo", 90.0f},
                             {"chain", 1.0f},
                             {"autofill", 2.0f},
                             {"human", 0.4f}})
        setParameterValue (state, id, value);
    // Slot 9 gets a step using all six Step fields plus its own length and name, content no
    // factory beat produces.
    processor.patterns[9].setStep (3, 17, Step{99, 2, 80, 1, -3, 12});
    processor.patterns[9].length = 33;
    processor.patterns[9].name = "Mine";

    for (const auto& kit : factoryKits())
    {
        const auto before = parameterSnapshot (processor);
        std::vector<Pattern> patternsBefore;
        // Live slots hold atomics, so each is copied field by field into a plain Pattern for
        // comparison.
        for (auto& slot : processor.patterns)
        {
            Pattern p;
            for (int r = 0; r < patternRows; ++r)
                for (int c = 0; c < maxSteps; ++c)
                    p.steps[(size_t) r][(size_t) c] = slot.getStep (r, c);
            p.length = slot.length, p.stepSize = slot.stepSize, p.swing = slot.swing, p.name = slot.name;
            patternsBefore.push_back (p);
        }

        applyKit (processor, kit);

        const auto after = parameterSnapshot (processor);
        // Every parameter outside the kit set must hold exactly its old value after each kit.
        for (const auto& [id, value] : before)
            if (!isKitParameter (id))
            {
                EXPECT_EQ (after.at (id), value) << kit.name << " changed " << id;
            }
        // Every slot, the edited slot 9 included, must come through each kit unchanged.
        for (size_t s = 0; s < processor.patterns.size(); ++s)
        {
            const auto& slot = processor.patterns[s];
            const auto& was = patternsBefore[s];
            EXPECT_EQ (slot.length.load(), was.length);
            EXPECT_EQ (slot.stepSize.load(), was.stepSize);
            EXPECT_EQ (slot.swing.load(), was.swing);
            EXPECT_EQ (slot.name, was.name);
            for (int r = 0; r < patternRows; ++r)
                for (int c = 0; c < maxSteps; ++c)
                    ASSERT_EQ (slot.getStep (r, c), was.steps[(size_t) r][(size_t) c]) << kit.name << " slot " << s;
        }
    }
    // After all kits, pad 9 is still muted, pad 10 soloed and pad 11 on output 12.
    EXPECT_EQ (processor.padParamValue (9, "mute"), 1.0f);
    EXPECT_EQ (processor.padParamValue (10, "solo"), 1.0f);
    EXPECT_EQ (processor.padParamValue (11, "out"), 12.0f);
}

TEST (FactoryKitApply, CaptureReadsBackEveryKitAndReapplyingChangesNothing)
{
    BexilProcessor processor (HostKind::plugin);
    for (const auto& kit : factoryKits())
    {
        SCOPED_TRACE (kit.name.toStdString());
        applyKit (processor, kit);
        // captureKit given a name uses it and files the kit under the USER category.
        const auto captured = captureKit (processor, "Snapshot");
        EXPECT_EQ (captured.name, "Snapshot");
        EXPECT_EQ (captured.category, "USER");
        EXPECT_NEAR (captured.comp, kit.comp, 1.0e-6);

        for (int pad = 0; pad < numPads; ++pad)
        {
            SCOPED_TRACE (voiceName (pad).toStdString());
            auto expected = kit.pads[(size_t) pad];
            // A pad stored without a sample shows its default factory sample once applied, and
            // capture reads that row back.
            if (expected.smp < 0)
                expected.smp = defaultFactorySample (pad);
            expectPadsNear (captured.pads[(size_t) pad], expected, 1.0e-5f);
        }

        // Applying the captured kit must leave every parameter within 1e-6 of the state it was
        // captured from.
        const auto before = parameterSnapshot (processor);
        applyKit (processor, captured);
        const auto after = parameterSnapshot (processor);
        for (const auto& [id, value] : before)
            EXPECT_NEAR (after.at (id), value, 1.0e-6) << id;
    }
}

TEST (FactoryKitApply, CaptureGivesNeutralModelAndSweepWherePadsHaveNone)
{
    BexilProcessor processor (HostKind::plugin);
    // With no name argument the captured kit's name is empty.
    const auto kit = captureKit (processor);
    EXPECT_EQ (kit.name, "");
    for (int pad = 0; pad < numPads; ++pad)
    {
        // Pads without a model parameter report 0 and pads without a sweep parameter 0.5, not some
        // unrelated value.
        if (!padHasModel (pad))
        {
            EXPECT_EQ (kit.pads[(size_t) pad].model, 0) << pad;
        }
        if (!padHasSweep (pad))
        {
            EXPECT_EQ (kit.pads[(size_t) pad].sweep, 0.5f) << pad;
        }
    }

    // Values that the parameters round or snap come back as the parameters hold them.
    KitDef odd;
    // Tune 3.456 comes back as 3.46 and level 10 as 6.
    odd.pads[0].tune = 3.456f;
    odd.pads[0].level = 10.0f;
    // Source 7 is not one of the choices; it comes back as sourceLayer.
    odd.pads[0].src = 7;
    odd.pads[0].model = 2;
    odd.pads[11].model = 3;
    odd.pads[6].sweep = 0.8f;
    // Pad 3 reversed; pad 2, left false, must still read false after the round trip.
    odd.pads[3].rev = true;
    applyKit (processor, odd);
    const auto back = captureKit (processor);
    EXPECT_NEAR (back.pads[0].tune, 3.46f, 1.0e-4);
    EXPECT_NEAR (back.pads[0].level, 6.0f, 1.0e-4);
    EXPECT_EQ (back.pads[0].src, sourceLayer);
    EXPECT_EQ (back.pads[0].model, 2);
    EXPECT_EQ (back.pads[11].model, 3);
    EXPECT_NEAR (back.pads[6].sweep, 0.8f, 1.0e-6);
    EXPECT_TRUE (back.pads[3].rev);
    EXPECT_FALSE (back.pads[2].rev);
}

TEST (FactoryKitApply, MissingSamplesFallBackToThePadsCategoryDefault)
{
    // The default factory sample of each pad, in pad order.
    const char* defaults[] = {"Studio Kick",   "Studio Snare", "Rim Click",     "Studio Clap",
                              "Studio Hat",    "Studio Open",  "Studio Tom Lo", "Studio Tom Mid",
                              "Studio Tom Hi", "Crash",        "Cowbell",       "Tambourine"};
    struct Case
    {
        const char* what;
        int32_t smp;
    };
    // Values below zero, far below, past the list, and 55, described as a user sample with none
    // loaded, must all count as missing.
    const Case cases[] = {
        {"no sample", -1}, {"far below", -40}, {"user sample, none loaded", 55}, {"beyond the list", 200}};

    BexilProcessor processor (HostKind::plugin);
    for (const auto& c : cases)
    {
        // Each case first sets every pad's sample to 54, so the fallback has to write the default
        // row instead of leaving the old value behind.
        for (int pad = 0; pad < numPads; ++pad)
            setParameterValue (processor.parameters, padParamId (pad, "smp"), 54.0f);
        KitDef kit;
        // Every pad becomes a Sample pad holding the case's value.
        for (auto& p : kit.pads)
            p.src = sourceSample, p.smp = c.smp;
        applyKit (processor, kit);
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto row = (int) processor.padParamValue (pad, "smp");
            // Each pad falls back to its own category's default, compared by table row.
            EXPECT_EQ (row, sampleRow (defaults[pad])) << c.what << " on " << voiceName (pad);
        }
    }
}

TEST (FactoryKitApply, UserSampleStaysWhenThePadHasOne)
{
    BexilProcessor processor (HostKind::plugin);
    // A 441-sample buffer of 0.25 named "Mine", installed as pad 3's user sample.
    auto sample = std::make_shared<SampleData>();
    sample->samples.assign (441, 0.25f);
    sample->name = "Mine";
    ASSERT_TRUE (processor.setUserSample (3, sample)) << "installing the user sample failed";

    KitDef kit;
    // Both pads ask for userSampleChoice, but only pad 3 has a user sample loaded.
    kit.pads[3].smp = userSampleChoice;
    kit.pads[4].smp = userSampleChoice;
    applyKit (processor, kit);
    EXPECT_EQ (processor.padParamValue (3, "smp"), (float) userSampleChoice);
    // Pad 4, with none loaded, falls back to its default factory sample.
    EXPECT_EQ (processor.padParamValue (4, "smp"), (float) defaultFactorySample (4));

    const auto captured = captureKit (processor);
    // Capture keeps userSampleChoice for the pad that has a loaded sample rather than reporting a
    // factory row.
    EXPECT_EQ (captured.pads[3].smp, userSampleChoice);
}

} // namespace
} // namespace bexil::test
