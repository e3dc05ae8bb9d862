/*
 * Builds the factory kit list and moves kits into and out of the processor's parameters.
 * buildFactoryKits calls makeKit once per kit, with a fill lambda that lays each kit's own values
 * over the shared presets. factoryKits caches that list in a function-local static, so it is built
 * on the first call and reused after that. Fill lambdas pick samples by display name through
 * sample and layer, which also set the pad's source. applyKit writes every pad field and the comp
 * amount into the parameters, resolving the sample choice against what the processor can play, and
 * captureKit reads the same fields back into a USER kit.
 */
#include "engine/FactoryKits.h"

#include "engine/PadIndex.h"

#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"

namespace bexil
{

// Kit-building helpers and tables, private to this file.
namespace
{
namespace kitdata
{

using namespace pads;

// Model choice indexes of the Kick and Percussion pads.
constexpr int32_t boom = 0, punch = 1, sub = 2;
constexpr int32_t clave = 0, conga = 1, shaker = 2, tambourine = 3;

using Pads = std::array<KitPad, numPads>;

// Looks a sample up by the display name written in the kit tables. "Studio Kick" is row 0 of the
// factory table, so it is the only name for which a 0 result is correct; any other 0 trips the
// assertion in debug builds.
int32_t sampleIndex (const char* name)
{
    const auto index = findFactorySample (name);
    // A misspelt name would quietly fall back to row 0; catch it while building.
    jassert (index != 0 || juce::String (name) == "Studio Kick");
    return index;
}

// Makes the pad play the named sample alone and returns the same pad, so a call can be chained
// with one more field, as in sample (p[clap], "Big Clap").stune = -1.0f.
KitPad& sample (KitPad& pad, const char* name)
{
    pad.src = sourceSample;
    pad.smp = sampleIndex (name);
    return pad;
}

// Like sample, but selects the Layer source; makeKit later rewrites the stune of every Layer pad
// as an offset from its tune, so fills give the pitch the sample should sound at.
KitPad& layer (KitPad& pad, const char* name)
{
    pad.src = sourceLayer;
    pad.smp = sampleIndex (name);
    return pad;
}

// Name i goes to pad i, so each list must follow pad index order; every pad becomes a Sample pad,
// and a later layer call on the same pad switches it to Layer.
void everyPadSample (Pads& p, const std::array<const char*, numPads>& names)
{
    for (size_t i = 0; i < p.size(); ++i)
        sample (p[i], names[i]);
}

// Shared by the Crunch Machine and Rap '84 kits.
constexpr std::array<const char*, numPads> crunchSamples{
    "Crunch Kick",   "Crunch Snare",   "Crunch Rim",    "Crunch Clap",  "Crunch Hat",  "Crunch Open",
    "Crunch Tom Lo", "Crunch Tom Mid", "Crunch Tom Hi", "Crunch Crash", "Crunch Bell", "Crunch Tamb"};

// Adds the 21 kits in the order of the returned list, and the reserve matches that count. Each
// fill runs after makeKit's shared presets, so any level or pan set here replaces the preset for
// that pad.
std::vector<KitDef> buildFactoryKits()
{
    std::vector<KitDef> kits;
    kits.reserve (21);
    // Lets each entry read name, category, comp amount, then fill, while makeKit itself takes the
    // fill before the amount.
    auto add = [&kits] (const char* name, const char* category, float comp, const KitFill& fill)
    { kits.push_back (makeKit (name, category, fill, comp)); };

    // HYBRID
    add ("Bexil Classic", "HYBRID", 0.2f,
         [] (Pads& p)
         {
             auto& k = layer (p[kick], "Crunch Kick");
             // Commas join several assignments into one statement, a style used throughout the
             // fills.
             k.decay = 0.6f, k.tone = 0.3f, k.snap = 0.35f, k.blend = 0.35f, k.level = -1.5f;
             auto& s = layer (p[snare], "Crunch Snare");
             s.snap = 0.55f, s.blend = 0.6f, s.level = -2.0f;
             sample (p[rim], "Crunch Rim");
             p[clap].decay = 0.45f;
             sample (p[closedHat], "Crunch Hat");
             sample (p[openHat], "Crunch Open");
             sample (p[cymbal], "Crunch Crash");
             sample (p[perc], "Crunch Tamb");
         });

    add ("Boom Crunch", "HYBRID", 0.35f,
         [] (Pads& p)
         {
             auto& k = layer (p[kick], "Crunch Kick");
             // Layer kick with tune -2 and no stune: makeKit stores stune as 0 - (-2) = 2, so tune
             // + stune = 0 and the sample plays untransposed.
             k.tune = -2.0f, k.decay = 0.8f, k.snap = 0.3f, k.blend = 0.45f, k.drive = 0.15f;
             auto& s = layer (p[snare], "Crunch Snare");
             s.tune = -1.0f, s.snap = 0.6f, s.blend = 0.75f;
             sample (p[rim], "Crunch Rim");
             layer (p[clap], "Crunch Clap");
             auto& ch = layer (p[closedHat], "Crunch Hat");
             ch.decay = 0.35f, ch.blend = 0.6f;
             layer (p[openHat], "Crunch Open").blend = 0.6f;
             sample (p[lowTom], "Crunch Tom Lo");
             sample (p[midTom], "Crunch Tom Mid");
             sample (p[highTom], "Crunch Tom Hi");
             sample (p[cymbal], "Crunch Crash");
             sample (p[cowbell], "Crunch Bell");
             sample (p[perc], "Crunch Tamb");
         });

    add ("Synthpop", "HYBRID", 0.2f,
         [] (Pads& p)
         {
             p[kick].decay = 0.45f, p[kick].tone = 0.45f, p[kick].snap = 0.55f;
             auto& s = layer (p[snare], "Studio Clap");
             s.tone = 0.6f, s.snap = 0.7f;
             p[closedHat].decay = 0.4f, p[closedHat].snap = 0.2f;
             p[openHat].decay = 0.45f;
             sample (p[lowTom], "Syn Tom Lo");
             sample (p[midTom], "Syn Tom Mid");
             sample (p[highTom], "Syn Tom Hi");
             sample (p[cymbal], "Crash");
             sample (p[perc], "Tambourine");
         });

    add ("Darkwave", "HYBRID", 0.4f,
         [] (Pads& p)
         {
             auto& k = layer (p[kick], "Punch Kick");
             k.tune = -1.0f, k.blend = 0.55f, k.drive = 0.3f;
             // Sample pads are skipped by makeKit's offset step, so this stune of -2 is stored as
             // written.
             auto& s = sample (p[snare], "Gated Snare");
             s.stune = -2.0f, s.grit = 0.15f;
             sample (p[rim], "Rim Shot");
             sample (p[clap], "Big Clap").stune = -1.0f;
             p[closedHat].decay = 0.3f, p[closedHat].tone = 0.35f, p[closedHat].snap = 0.3f;
             p[openHat].decay = 0.55f, p[openHat].tone = 0.35f;
             sample (p[lowTom], "Gated Tom Lo").stune = -2.0f;
             sample (p[midTom], "Gated Tom Mid").stune = -2.0f;
             sample (p[highTom], "Gated Tom Hi").stune = -2.0f;
             sample (p[cymbal], "Crunch Crash").stune = -3.0f;
             p[cowbell].tune = -5.0f;
             sample (p[perc], "Shaker");
         });

    add ("Industrial", "HYBRID", 0.5f,
         [] (Pads& p)
         {
             auto& k = layer (p[kick], "Crunch Kick");
             k.decay = 0.45f, k.snap = 0.7f, k.drive = 0.6f, k.grit = 0.2f;
             auto& s = layer (p[snare], "Crunch Snare");
             s.snap = 0.8f, s.blend = 0.7f, s.drive = 0.5f, s.grit = 0.35f;
             p[rim].drive = 0.5f;
             auto& c = sample (p[clap], "Big Clap");
             c.drive = 0.4f, c.grit = 0.3f;
             auto& ch = p[closedHat];
             ch.decay = 0.25f, ch.snap = 0.7f, ch.drive = 0.3f, ch.grit = 0.4f;
             auto& oh = p[openHat];
             oh.decay = 0.4f, oh.snap = 0.7f, oh.grit = 0.4f;
             // The loop body is one comma statement, so all three fields are set on each tom
             // without braces.
             for (auto tom : {lowTom, midTom, highTom})
                 p[tom].tone = 0.9f, p[tom].drive = 0.4f, p[tom].sweep = 0.55f;
             sample (p[cymbal], "Crunch Crash").grit = 0.5f;
             p[cowbell].tune = -7.0f, p[cowbell].grit = 0.5f;
             // The percussion pad keeps its default analog source and only switches to the
             // tambourine model.
             p[perc].model = tambourine, p[perc].grit = 0.4f;
         });

    // ANALOG
    add ("Boom Box", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             auto& k = p[kick];
             k.model = boom, k.decay = 0.8f, k.tone = 0.3f, k.snap = 0.3f, k.sweep = 0.35f;
             p[snare].snap = 0.6f;
             p[perc].model = clave;
         });

    add ("Sub Boom", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             auto& k = p[kick];
             k.model = sub, k.tune = -2.0f, k.decay = 0.7f, k.snap = 0.35f, k.level = -3.0f, k.sweep = 0.45f;
             p[snare].decay = 0.4f, p[snare].tone = 0.6f, p[snare].snap = 0.75f;
             p[clap].decay = 0.55f, p[clap].snap = 0.7f;
             p[closedHat].decay = 0.25f, p[closedHat].tone = 0.6f, p[closedHat].snap = 0.2f;
             p[openHat].decay = 0.35f;
             p[perc].model = shaker, p[perc].decay = 0.35f;
         });

    add ("Electro", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             p[kick].decay = 0.55f, p[kick].tone = 0.45f, p[kick].drive = 0.1f;
             p[snare].tone = 0.6f, p[snare].snap = 0.7f;
             p[clap].decay = 0.4f, p[clap].snap = 0.6f;
             p[closedHat].decay = 0.35f, p[closedHat].tone = 0.6f;
             p[cowbell].level = -4.0f;
             p[perc].model = clave;
         });

    add ("Trap Sub", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             auto& k = p[kick];
             k.model = sub, k.tune = -3.0f, k.decay = 0.75f, k.tone = 0.45f, k.snap = 0.25f, k.level = -1.5f;
             k.sweep = 0.4f;
             p[snare].tune = 2.0f, p[snare].decay = 0.45f, p[snare].tone = 0.65f, p[snare].snap = 0.85f;
             p[clap].decay = 0.6f, p[clap].snap = 0.8f;
             p[closedHat].decay = 0.2f, p[closedHat].tone = 0.65f, p[closedHat].snap = 0.15f;
             p[openHat].decay = 0.35f;
             p[perc].model = shaker, p[perc].decay = 0.4f;
         });

    add ("Tight Analog", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             auto& k = p[kick];
             k.model = punch, k.decay = 0.35f, k.snap = 0.65f, k.level = 2.5f, k.drive = 0.15f;
             p[snare].tune = 2.0f, p[snare].decay = 0.3f, p[snare].snap = 0.6f;
             p[clap].decay = 0.25f;
             p[closedHat].decay = 0.2f, p[closedHat].snap = 0.3f;
             p[openHat].decay = 0.3f;
             for (auto tom : {lowTom, midTom, highTom})
                 p[tom].decay = 0.3f;
             p[perc].model = clave;
         });

    add ("Disco Toms", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             p[kick].decay = 0.6f, p[kick].snap = 0.6f;
             p[snare].decay = 0.55f, p[snare].tone = 0.65f, p[snare].snap = 0.75f;
             p[closedHat].decay = 0.4f;
             for (auto tom : {lowTom, midTom, highTom})
                 p[tom].decay = 0.6f, p[tom].tone = 0.4f, p[tom].sweep = 0.85f;
             p[perc].model = conga;
         });

    add ("House", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             auto& k = p[kick];
             k.model = punch, k.tune = 2.0f, k.decay = 0.45f, k.tone = 0.55f, k.snap = 0.8f, k.drive = 0.15f;
             p[snare].tune = 3.0f, p[snare].snap = 0.6f;
             p[closedHat].decay = 0.3f, p[closedHat].snap = 0.45f;
             p[openHat].decay = 0.4f, p[openHat].snap = 0.45f;
             // The -8 dB set here replaces the -6 dB cymbal preset from makeKit.
             sample (p[cymbal], "Ride").level = -8.0f;
             p[perc].model = shaker;
         });

    add ("Minimal", "ANALOG", 0.2f,
         [] (Pads& p)
         {
             p[kick].decay = 0.4f, p[kick].tone = 0.2f, p[kick].snap = 0.55f, p[kick].level = 2.0f;
             p[snare].decay = 0.25f, p[snare].snap = 0.4f;
             p[rim].decay = 0.35f, p[rim].tone = 0.6f;
             p[closedHat].decay = 0.15f, p[closedHat].tone = 0.8f;
             p[openHat].decay = 0.25f, p[openHat].tone = 0.8f;
             p[cowbell].tune = 5.0f, p[cowbell].level = -8.0f;
             p[perc].model = clave, p[perc].tune = -3.0f;
         });

    // SAMPLED
    add ("Crunch Machine", "SAMPLED", 0.3f,
         [] (Pads& p)
         {
             // Sets every pad to its Crunch sample, then gives all of them the same grit.
             everyPadSample (p, crunchSamples);
             for (auto& pad : p)
                 pad.grit = 0.1f;
         });

    add ("Rap '84", "SAMPLED", 0.35f,
         [] (Pads& p)
         {
             // everyPadSample leaves the kick as a Sample pad, and layer then switches it to
             // Layer. makeKit therefore stores stune as -2 - (-4) = 2, and the sample sounds at -4
             // + 2 = -2 semitones.
             everyPadSample (p, crunchSamples);
             auto& k = layer (p[kick], "Crunch Kick");
             k.tune = -4.0f, k.decay = 0.85f, k.snap = 0.15f, k.stune = -2.0f, k.blend = 0.7f, k.drive = 0.25f;
             auto& s = p[snare];
             s.stune = -1.0f, s.level = -2.5f, s.drive = 0.2f;
         });

    add ("Studio Kit", "SAMPLED", 0.2f,
         [] (Pads& p)
         {
             // "Studio Kick" resolves to row 0, the name the assertion in sampleIndex allows.
             everyPadSample (p, {"Studio Kick", "Studio Snare", "Rim Click", "Studio Clap", "Studio Hat", "Studio Open",
                                 "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi", "Crash", "Cowbell", "Tambourine"});
             p[kick].level = -1.0f;
         });

    add ("Gated 80s", "SAMPLED", 0.3f,
         [] (Pads& p)
         {
             everyPadSample (p, {"Punch Kick", "Gated Snare", "Rim Shot", "Big Clap", "Studio Hat", "Short Open",
                                 "Gated Tom Lo", "Gated Tom Mid", "Gated Tom Hi", "Crash", "Agogo", "Tambourine"});
         });

    add ("Post-Punk", "SAMPLED", 0.3f,
         [] (Pads& p)
         {
             everyPadSample (p, {"Punch Kick", "Tight Snare", "Rim Shot", "Studio Clap", "Tight Hat", "Studio Open",
                                 "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi", "Splash", "Cowbell", "Shaker"});
             // These pads stay Sample pads, so stune is kept as written; the -5.5 dB closed hat
             // replaces its -3 dB preset.
             p[kick].stune = -1.0f, p[kick].level = -3.0f;
             p[snare].stune = 1.0f, p[snare].level = -2.5f;
             p[closedHat].level = -5.5f;
             p[lowTom].level = -3.0f;
         });

    add ("Boom Bap", "SAMPLED", 0.4f,
         [] (Pads& p)
         {
             everyPadSample (p, {"Studio Kick", "Fat Snare", "Rim Click", "Finger Snap", "Studio Hat", "Short Open",
                                 "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi", "Ride", "Cowbell", "Shaker"});
             for (auto& pad : p)
                 pad.grit = 0.06f;
             p[kick].stune = -2.0f, p[kick].level = -1.5f, p[kick].drive = 0.2f;
             p[closedHat].sdecay = 0.5f;
         });

    // LOFI
    add ("Lofi Dust", "LOFI", 0.45f,
         [] (Pads& p)
         {
             everyPadSample (p, {"Lofi Kick", "Lofi Snare", "Rim Click", "Finger Snap", "Lofi Hat", "Lofi Open",
                                 "Studio Tom Lo", "Studio Tom Mid", "Studio Tom Hi", "Ride", "Agogo", "Shaker"});
             p[kick].drive = 0.2f;
             p[snare].drive = 0.2f;
             p[rim].grit = 0.3f;
             p[clap].grit = 0.3f;
             for (auto tom : {lowTom, midTom, highTom})
                 p[tom].grit = 0.35f;
             p[cymbal].grit = 0.4f;
             p[cowbell].grit = 0.4f;
             p[perc].grit = 0.3f;
         });

    add ("Faded Tape", "LOFI", 0.45f,
         [] (Pads& p)
         {
             auto& k = layer (p[kick], "Lofi Kick");
             k.decay = 0.55f, k.tone = 0.2f, k.snap = 0.2f, k.blend = 0.6f;
             auto& s = layer (p[snare], "Lofi Snare");
             s.tone = 0.3f, s.snap = 0.4f, s.blend = 0.8f;
             p[rim].grit = 0.4f;
             p[clap].grit = 0.4f;
             p[closedHat].decay = 0.3f, p[closedHat].tone = 0.2f, p[closedHat].grit = 0.45f;
             p[openHat].decay = 0.4f, p[openHat].tone = 0.2f, p[openHat].grit = 0.45f;
             for (auto tom : {lowTom, midTom, highTom})
                 p[tom].decay = 0.4f, p[tom].grit = 0.35f;
             auto& cy = sample (p[cymbal], "Ride");
             cy.stune = -2.0f, cy.grit = 0.5f;
             p[cowbell].grit = 0.5f;
             p[perc].model = shaker, p[perc].grit = 0.4f;
         });

    return kits;
}

} // namespace kitdata
} // namespace

// The offset step must follow the fill, because the fill sets both tune and stune; placed before
// it, the fill's stune values would stay absolute.
KitDef makeKit (const char* name, const char* category, const KitFill& fill, float comp)
{
    using namespace kitdata;

    KitDef kit;
    kit.name = name;
    kit.category = category;
    kit.comp = comp;

    auto& p = kit.pads;
    p[closedHat].level = -3.0f, p[closedHat].pan = 0.15f;
    p[openHat].level = -4.0f, p[openHat].pan = 0.15f;
    p[lowTom].pan = -0.25f;
    p[highTom].pan = 0.25f;
    p[cymbal].level = -6.0f;
    p[cowbell].level = -6.0f;
    p[perc].level = -4.0f, p[perc].pan = -0.2f;

    // An empty KitFill is skipped, because calling an empty std::function throws
    // std::bad_function_call.
    if (fill)
        fill (p);

    // Only Layer pads change; a Sample pad's stune stays as the fill gave it. Each pad is visited
    // once, so the subtraction happens exactly once per kit.
    for (auto& pad : p)
        if (pad.src == sourceLayer)
            pad.stune -= pad.tune;

    return kit;
}

const std::vector<KitDef>& factoryKits()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // initialisation thread-safe; later calls return the same list.
    static const std::vector<KitDef> kits = kitdata::buildFactoryKits();
    return kits;
}

namespace
{

/** The Sample value a kit pad asks for, resolved against what this processor can actually play. */
int32_t resolveKitSample (const BexilProcessor& processor, int pad, int32_t smp)
{
    // Rows 0..54 are factory samples and pass through unchanged.
    if (smp >= 0 && smp < numFactorySamples)
        return smp;
    // 55 or above selects the user sample only when getUserSample returns a pad sample. Otherwise,
    // and for -1 or any other negative value, the pad's default factory sample is used. Example:
    // smp 55 on a pad with no user sample resolves to defaultFactorySample (pad).
    if (smp >= userSampleChoice && processor.getUserSample (pad) != nullptr)
        return userSampleChoice;
    return defaultFactorySample (pad);
}

} // namespace

// Writes per pad the same field set that captureKit reads back, skipping model and sweep on pads
// that lack them. stune is written as stored, already relative for Layer pads, so no tune
// adjustment is made here or in captureKit.
void applyKit (BexilProcessor& processor, const KitDef& kit)
{
    auto& state = processor.parameters;
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto& p = kit.pads[(size_t) pad];
        const auto set = [&state, pad] (const char* name, float value)
        { setParameterValue (state, padParamId (pad, name), value); };

        // Integer fields src, smp and model go through as float values of their indexes.
        set ("src", (float) p.src);
        set ("tune", p.tune);
        set ("decay", p.decay);
        set ("tone", p.tone);
        set ("snap", p.snap);
        // The choice is resolved before writing, so the value written is a factory row, the user
        // choice with a user sample present, or the pad's default.
        set ("smp", (float) resolveKitSample (processor, pad, p.smp));
        set ("stune", p.stune);
        set ("sdecay", p.sdecay);
        set ("rev", p.rev ? 1.0f : 0.0f);
        set ("blend", p.blend);
        set ("level", p.level);
        set ("pan", p.pan);
        set ("drive", p.drive);
        set ("grit", p.grit);
        if (padHasModel (pad))
            set ("model", (float) p.model);
        if (padHasSweep (pad))
            set ("sweep", p.sweep);
    }
    setParameterValue (state, "comp", kit.comp);
    processor.setKitName (kit.name);
}

// Pads without model or sweep get 0 and 0.5, the KitPad defaults, so a captured kit compares equal
// under operator== to one built with those defaults.
KitDef captureKit (const BexilProcessor& processor, const juce::String& name)
{
    KitDef kit;
    kit.name = name;
    kit.category = "USER";

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& p = kit.pads[(size_t) pad];
        const auto get = [&processor, pad] (const char* param) { return processor.padParamValue (pad, param); };

        p.src = (int32_t) get ("src");
        p.tune = get ("tune");
        p.decay = get ("decay");
        p.tone = get ("tone");
        p.snap = get ("snap");
        p.smp = (int32_t) get ("smp");
        p.stune = get ("stune");
        p.sdecay = get ("sdecay");
        // rev is read back with a 0.5 threshold, matching the 1 or 0 that applyKit writes.
        p.rev = get ("rev") > 0.5f;
        p.blend = get ("blend");
        p.level = get ("level");
        p.pan = get ("pan");
        p.drive = get ("drive");
        p.grit = get ("grit");
        p.model = padHasModel (pad) ? (int32_t) get ("model") : 0;
        p.sweep = padHasSweep (pad) ? get ("sweep") : 0.5f;
    }

    // When the processor has no raw comp parameter, kit.comp keeps the KitDef default of 0.2.
    if (const auto* comp = processor.parameters.getRawParameterValue ("comp"))
        kit.comp = comp->load();
    return kit;
}

} // namespace bexil
