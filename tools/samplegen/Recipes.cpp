/*
 * Maps resource names to recipes that synthesise each factory drum sound from the Dsp building
 * blocks. renderSample finds the recipe and seeds a Random from a hash of the name, so each name
 * gets its own noise and the same output on every run. It then runs the recipe and applies one
 * shared finish: DC removal, a fade to silence and normalisation to a fixed peak. The family
 * helpers (kick, snare, tom, hat, cymbal, clap and others) build the raw voices, and the chains
 * crunch, crunchMetal, lofi and gatedAmbience are applied on top by individual recipes.
 */
#include "tools/samplegen/Recipes.h"

#include <functional>
#include <map>
#include <string>

namespace samplegen
{
namespace
{

// The families share their finishing chains, so a "Crunch" or "Lofi" sound differs from its clean sibling only
// by what the chain does to it.

void crunch (Signal& s, double amount = 4.0, int bits = 7, int hold = 3)
{
    // drive normalises first, so the later quantise always works on a signal whose peak is 1 and
    // the bit depth means the same thing for every sound. holdSamples runs after quantise and only
    // copies values, so the held samples stay on the quantised grid.
    drive (s, amount);
    quantise (s, bits);
    holdSamples (s, hold);
}

// Crunching a metal smears quantisation noise down the spectrum; the low cut keeps it a metal.
void crunchMetal (Signal& s, double amount, int bits, int hold)
{
    crunch (s, amount, bits, hold);
    filter (s, FilterMode::highPass, 1500.0);
}

// The rng passed in is the recipe's own generator, so the grain draws continue its sequence.
// Calling lofi earlier or later in a recipe therefore changes the noise of everything drawn after
// it.
void lofi (Signal& s, Random& rng, double top = 4800.0)
{
    filter (s, FilterMode::highPass, 90.0);
    filter4 (s, FilterMode::lowPass, top);
    // Normalising here sets the peak to 1, so the grain envelope, and with it the 0.09 mix, is
    // relative to a known level.
    normalise (s);

    // Grain: hiss that rides on the sound's own envelope, so it dies with the tail instead of hissing on.
    double env = 0.0;
    Signal grain (s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double a = std::abs (s[i]);
        // Instant attack, then a release of 0.9995 per sample, a time constant of about 2000
        // samples, or 45 ms at 44100 Hz.
        env = a > env ? a : env * 0.9995;
        grain[i] = rng.bipolar() * env;
    }
    filter (grain, FilterMode::bandPass, 2500.0, 0.6);
    mixInto (s, grain, 0.09);

    holdSamples (s, 3);
    quantise (s, 9);
    filter (s, FilterMode::lowPass, 7000.0);
}

void gatedAmbience (Signal& s, double hold, double wetGain)
{
    // The wet signal is rendered at the dry length, so mixInto lines the two up sample for sample.
    // The 1.8 s decay is longer than any sound passed in, so the gate, not the room, ends the
    // tail.
    auto wet = room (s, 1.8, 0.35, timeOf (s.size()));
    filter (wet, FilterMode::highPass, 150.0);
    mixInto (s, wet, wetGain);
    gate (s, hold, 0.018);
}

// A beater or stick: a very short band of noise at the start.
void addClick (Signal& s, Random& rng, double centre, double tau, double gain, double q = 0.8)
{
    // The noise burst lasts at most 50 ms, or the whole signal if that is shorter, so mixInto
    // never has to truncate it.
    auto n = whiteNoise (std::min (0.05, timeOf (s.size())), rng);
    filter (n, FilterMode::bandPass, centre, q);
    applyDecay (n, tau, 0.0002);
    mixInto (s, n, gain);
}

Signal kick (Random& rng, double seconds, const PitchedBody& body, double clickGain, double clickHz, double driveAmount)
{
    auto s = silence (seconds);
    addBody (s, body, 1.0);
    addClick (s, rng, clickHz, 0.0025, clickGain);
    // drive divides by tanh(amount), which is zero when amount is zero, so a drive amount of zero
    // skips drive entirely (kick_sub_wav and kick_thump_wav pass 0).
    if (driveAmount > 0.0)
        drive (s, driveAmount);
    return s;
}

struct SnareSpec
{
    double seconds;
    double bodyHz;
    double bodyTau;
    double bodyGain;
    double noiseTau;
    double noiseLow;
    double noiseHigh;
    double noiseGain;
    double driveAmount;
};

Signal snare (Random& rng, const SnareSpec& spec)
{
    auto s = silence (spec.seconds);

    // PitchedBody fills in the order endHz, startHz, sweepTau, ampTau, hold. With bodyHz 185, the
    // shell glides from 268.25 Hz down to 185 Hz within about 12 ms and holds full level for 4 ms
    // before decaying.
    PitchedBody shell{spec.bodyHz, spec.bodyHz * 1.45, 0.012, spec.bodyTau, 0.004};
    addBody (s, shell, spec.bodyGain);
    PitchedBody overtone{spec.bodyHz * 1.62, spec.bodyHz * 2.2, 0.008, spec.bodyTau * 0.6, 0.0};
    addBody (s, overtone, spec.bodyGain * 0.45);

    // The wires: a bright hiss with a hard first burst, then a softer rattle.
    auto wires = whiteNoise (spec.seconds, rng);
    filter4 (wires, FilterMode::highPass, spec.noiseLow);
    filter (wires, FilterMode::lowPass, spec.noiseHigh);
    for (size_t i = 0; i < wires.size(); ++i)
    {
        const double t = timeOf (i);
        // The two decay weights sum to 1 at t = 0, so the burst starts at full level; the 12 ms
        // part dies quickly and leaves the spec's slower rattle.
        wires[i] *= rise (t, 0.0006) * (0.55 * decay (t, spec.noiseTau) + 0.45 * decay (t, 0.012));
    }
    mixInto (s, wires, spec.noiseGain);
    addClick (s, rng, 3500.0, 0.0015, 0.3);

    // This drive always runs, so every SnareSpec needs a driveAmount above zero; the recipes here
    // pass 1.4 to 1.8.
    drive (s, spec.driveAmount);
    return s;
}

Signal tom (Random& rng, double hz, double tau, double seconds)
{
    auto s = silence (seconds);
    addBody (s, {hz, hz * 1.4, 0.045, tau, 0.006}, 1.0);
    // Each partial starts 25% sharp and falls to its nominal pitch over about 30 ms, and higher
    // partials die faster, as their tau factors show.
    addModes (s, {{hz * 1.59, 0.28, tau * 0.45, 0.25, 0.03},
                  {hz * 2.14, 0.14, tau * 0.3, 0.25, 0.03},
                  {hz * 2.65, 0.07, tau * 0.2, 0.25, 0.03}});
    addClick (s, rng, 2800.0, 0.004, 0.22);
    drive (s, 1.3);
    return s;
}

Signal synTom (Random& rng, double hz, double seconds)
{
    auto s = silence (seconds);
    addBody (s, {hz, hz * 2.3, 0.14, 0.2, 0.01}, 1.0);

    auto hiss = whiteNoise (seconds, rng);
    filter (hiss, FilterMode::lowPass, 3000.0);
    applyDecay (hiss, 0.05, 0.0005);
    mixInto (s, hiss, 0.18);

    // A soft square-ish edge, as from an overdriven analogue oscillator.
    drive (s, 1.5);
    return s;
}

// Ratios of the classic six-oscillator metal voice; `scale` moves the whole cluster.
std::vector<double> metalFrequencies (double scale)
{
    // The scale multiplies every entry, so the ratios between partials stay fixed; 1.15 raises the
    // whole cluster by 15%.
    std::vector<double> f{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    for (auto& x : f)
        x *= scale;
    return f;
}

struct HatSpec
{
    double seconds;
    double tau;
    double lowCut;
    double noiseGain;
    double scale;
};

Signal hat (Random& rng, const HatSpec& spec)
{
    auto metal = squareCluster (spec.seconds, metalFrequencies (spec.scale), rng);
    filter (metal, FilterMode::bandPass, 9500.0, 0.9);
    auto noise = whiteNoise (spec.seconds, rng);
    // The noise is cut 1 kHz above the metal's later low cut, so it only adds sizzle above the
    // square cluster.
    filter (noise, FilterMode::highPass, spec.lowCut + 1000.0);

    auto s = silence (spec.seconds);
    mixInto (s, metal, 1.0);
    mixInto (s, noise, spec.noiseGain);
    filter4 (s, FilterMode::highPass, spec.lowCut);
    // The low pass falls from 19 kHz toward 9 kHz with twice the amplitude time constant, so the
    // top dulls more slowly than the level drops.
    sweepingLowPass (s, 19000.0, 9000.0, spec.tau * 2.0);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i);
        s[i] *= rise (t, 0.0004) * (0.7 * decay (t, spec.tau) + 0.3 * decay (t, spec.tau * 0.25));
    }
    return s;
}

struct CymbalSpec
{
    double seconds;
    double tau;
    double brightness; // top of the falling low pass at the strike
    double lowCut;
};

Signal cymbal (Random& rng, const CymbalSpec& spec)
{
    std::vector<double> partials;
    // Four scales of six partials give 24 square waves, so squareCluster scales each one by 1/24.
    for (double scale : {1.0, 1.41, 1.93, 2.61})
        for (double f : metalFrequencies (scale))
            partials.push_back (f);
    auto metal = squareCluster (spec.seconds, partials, rng);
    auto noise = whiteNoise (spec.seconds, rng);

    auto s = silence (spec.seconds);
    mixInto (s, metal, 1.0);
    mixInto (s, noise, 0.6);
    filter4 (s, FilterMode::highPass, spec.lowCut);
    sweepingLowPass (s, spec.brightness, 6000.0, spec.tau * 0.8);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i);
        s[i] *= rise (t, 0.0008) * (0.75 * decay (t, spec.tau) + 0.25 * decay (t, 0.03));
    }
    return s;
}

Signal clap (Random& rng, double seconds, int bursts, double spacing, double tailTau, double centre)
{
    auto noise = whiteNoise (seconds, rng);
    auto s = silence (seconds);
    // The first bursts - 1 bursts are short slaps; only the last one, at spacing × (bursts - 1),
    // carries the long tail. For clap_studio_wav that is 3 × 10.5 ms = 31.5 ms.
    const double last = spacing * (bursts - 1);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i);
        double env = 0.0;
        for (int b = 0; b < bursts - 1; ++b)
        {
            // Hands never meet on a grid: each burst lands a little early or late.
            const double start = b * spacing * (1.0 + 0.12 * std::sin (b * 2.3));
            if (t >= start)
                env = std::max (env, decay (t - start, 0.0035) * rise (t - start, 0.0003));
        }
        if (t >= last)
            env = std::max (env, rise (t - last, 0.0003) *
                                     (0.6 * decay (t - last, tailTau) + 0.4 * decay (t - last, 0.006)));
        s[i] = noise[i] * env;
    }
    // The copy keeps the unfiltered bursts, so the band-pass and the high/low-passed versions both
    // start from the same signal before they are mixed.
    auto band = s;
    filter (band, FilterMode::bandPass, centre, 1.1);
    filter (s, FilterMode::highPass, 2500.0);
    filter (s, FilterMode::lowPass, 9000.0);
    mixInto (band, s, 0.35);
    return band;
}

Signal cowbell (Random& rng, double seconds)
{
    auto s = squareCluster (seconds, {540.0, 800.0}, rng);
    filter (s, FilterMode::bandPass, 900.0, 1.3);
    filter (s, FilterMode::highPass, 400.0);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = timeOf (i);
        s[i] *= rise (t, 0.0004) * (0.55 * decay (t, 0.012) + 0.45 * decay (t, 0.11));
    }
    addClick (s, rng, 3000.0, 0.0015, 0.15);
    return s;
}

Signal tambourine (Random& rng, double seconds)
{
    auto jingles = squareCluster (seconds, {5412.0, 6733.0, 7951.0, 8737.0, 9817.0, 11231.0}, rng);
    auto noise = whiteNoise (seconds, rng);
    mixInto (jingles, noise, 0.8);
    filter (jingles, FilterMode::bandPass, 8200.0, 1.2);
    filter4 (jingles, FilterMode::highPass, 4500.0);

    // The jingles strike several times as the frame shakes.
    static constexpr double hits[] = {0.0, 0.011, 0.024, 0.041, 0.062};
    for (size_t i = 0; i < jingles.size(); ++i)
    {
        const double t = timeOf (i);
        double env = 0.0;
        for (double h : hits)
            if (t >= h)
                env += (h == 0.0 ? 1.0 : 0.45) * decay (t - h, 0.018) * rise (t - h, 0.0004);
        jingles[i] *= 0.55 * env + 0.45 * decay (t, 0.13) * rise (t, 0.001);
    }

    auto s = silence (seconds);
    mixInto (s, jingles, 1.0);
    // One low mode with a slight pitch drop stands in for the frame of the instrument under the
    // jingles.
    addModes (s, {{310.0, 0.18, 0.02, 0.1, 0.005}});
    return s;
}

Signal conga (Random& rng, double hz, double tau, double seconds)
{
    auto s = silence (seconds);
    // All five modes drop 6% in pitch over about 20 ms, and the higher ones die faster, giving the
    // skin's falling slap.
    addModes (s,
              {{hz, 1.0, tau, 0.06, 0.02},
               {hz * 1.59, 0.42, tau * 0.5, 0.06, 0.02},
               {hz * 2.14, 0.25, tau * 0.35, 0.06, 0.02},
               {hz * 2.3, 0.15, tau * 0.3, 0.06, 0.02},
               {hz * 2.65, 0.08, tau * 0.22, 0.06, 0.02}},
              0.0004);
    addClick (s, rng, 1800.0, 0.005, 0.35, 0.7);
    return s;
}

using Recipe = std::function<Signal (Random&)>;

const std::map<std::string, Recipe>& recipes()
{
    // Built once on the first call. Each lambda draws only from the Random it receives, so
    // reordering the noise calls inside one recipe changes that sound alone.
    static const std::map<std::string, Recipe> table{
        // Kicks.
        {"kick_studio_wav",
         [] (Random& r) {
             return kick (r, 0.75, {52.0, 165.0, 0.028, 0.15, 0.012}, 0.35, 4000.0, 1.6);
         }},
        {"kick_punch_wav",
         [] (Random& r) {
             return kick (r, 0.5, {62.0, 260.0, 0.016, 0.095, 0.02}, 0.55, 3000.0, 2.8);
         }},
        {"kick_deep_wav",
         [] (Random& r)
         {
             auto s = kick (r, 1.5, {44.0, 120.0, 0.045, 0.32, 0.02}, 0.12, 1500.0, 1.3);
             filter (s, FilterMode::lowPass, 2000.0);
             return s;
         }},
        {"kick_crunch_wav",
         [] (Random& r)
         {
             auto s = kick (r, 0.7, {55.0, 190.0, 0.025, 0.17, 0.01}, 0.4, 3500.0, 1.5);
             crunch (s, 3.5, 6, 3);
             return s;
         }},
        {"kick_machine_wav",
         [] (Random& r)
         {
             // Aggregate order is endHz, startHz, sweepTau, ampTau, hold, attack: a 6 ms sweep and
             // a 0.2 ms attack, both quicker than the other kicks.
             PitchedBody body{50.0, 98.0, 0.006, 0.3, 0.0, 0.0002};
             auto s = kick (r, 1.3, body, 0.2, 2500.0, 1.2);
             return s;
         }},
        {"kick_lofi_wav",
         [] (Random& r)
         {
             auto s = kick (r, 0.7, {56.0, 170.0, 0.03, 0.16, 0.01}, 0.35, 3000.0, 1.8);
             lofi (s, r, 3800.0);
             return s;
         }},
        {"kick_boom_wav",
         [] (Random& r) {
             return kick (r, 2.2, {46.0, 95.0, 0.05, 0.5, 0.03}, 0.12, 2500.0, 2.0);
         }},
        {"kick_sub_wav",
         [] (Random& r) {
             return kick (r, 1.4, {36.0, 62.0, 0.035, 0.28, 0.05}, 0.05, 1500.0, 0.0);
         }},
        {"kick_thump_wav",
         [] (Random& r)
         {
             auto s = kick (r, 0.45, {72.0, 140.0, 0.01, 0.06, 0.005}, 0.1, 1200.0, 0.0);
             // Normalised before applyDecay, so the thud peaks at most at 1 and the 0.45 mix gain
             // sets its level against the body.
             auto thud = whiteNoise (0.2, r);
             filter4 (thud, FilterMode::lowPass, 280.0);
             normalise (thud);
             applyDecay (thud, 0.03, 0.001);
             mixInto (s, thud, 0.45);
             drive (s, 1.6);
             filter (s, FilterMode::lowPass, 1500.0);
             return s;
         }},

        // Snares.
        {"snare_studio_wav",
         [] (Random& r) {
             // SnareSpec fills in the order seconds, bodyHz, bodyTau, bodyGain, noiseTau,
             // noiseLow, noiseHigh, noiseGain, driveAmount.
             return snare (r, {0.55, 185.0, 0.07, 1.0, 0.14, 1800.0, 10000.0, 0.75, 1.4});
         }},
        {"snare_gated_wav",
         [] (Random& r)
         {
             auto s = snare (r, {0.37, 190.0, 0.07, 1.0, 0.12, 1800.0, 9000.0, 0.8, 1.5});
             gatedAmbience (s, 0.3, 0.55);
             return s;
         }},
        {"snare_tight_wav",
         [] (Random& r) {
             return snare (r, {0.3, 245.0, 0.04, 0.8, 0.055, 3000.0, 12000.0, 0.8, 1.8});
         }},
        {"snare_crunch_wav",
         [] (Random& r)
         {
             auto s = snare (r, {0.45, 200.0, 0.06, 1.0, 0.12, 1800.0, 10000.0, 0.8, 1.4});
             crunch (s, 4.0, 6, 3);
             return s;
         }},
        {"snare_fat_wav",
         [] (Random& r)
         {
             auto s = snare (r, {0.8, 160.0, 0.11, 1.2, 0.22, 900.0, 8000.0, 0.85, 1.8});
             // A short 0.8 s room with heavy damping thickens the sound without a gate, unlike
             // snare_gated_wav.
             auto amb = room (s, 0.8, 0.5, timeOf (s.size()));
             mixInto (s, amb, 0.3);
             return s;
         }},
        {"snare_lofi_wav",
         [] (Random& r)
         {
             auto s = snare (r, {0.5, 190.0, 0.07, 1.0, 0.13, 1500.0, 9000.0, 0.8, 1.5});
             lofi (s, r);
             return s;
         }},

        // Rims.
        {"rim_click_wav",
         [] (Random& r)
         {
             auto s = silence (0.15);
             addModes (s, {{1700.0, 1.0, 0.011}, {830.0, 0.45, 0.018}, {4350.0, 0.25, 0.004}}, 0.0001);
             addClick (s, r, 5000.0, 0.0008, 0.5, 0.6);
             return s;
         }},
        {"rim_shot_wav",
         [] (Random& r)
         {
             auto s = silence (0.35);
             addBody (s, {220.0, 300.0, 0.01, 0.05, 0.0}, 0.6);
             addModes (s, {{1667.0, 0.9, 0.02}, {455.0, 0.5, 0.03}, {3210.0, 0.3, 0.008}}, 0.0001);
             auto crack = whiteNoise (0.35, r);
             filter4 (crack, FilterMode::highPass, 2000.0);
             applyDecay (crack, 0.02, 0.0002);
             mixInto (s, crack, 0.55);
             drive (s, 1.5);
             return s;
         }},
        {"rim_crunch_wav",
         [] (Random& r)
         {
             auto s = silence (0.25);
             addModes (s, {{1667.0, 1.0, 0.02}, {455.0, 0.6, 0.035}}, 0.0001);
             addClick (s, r, 4000.0, 0.002, 0.5);
             crunch (s, 6.0, 5, 4);
             return s;
         }},

        // Claps.
        {"clap_studio_wav", [] (Random& r) { return clap (r, 0.6, 4, 0.0105, 0.1, 1250.0); }},
        {"clap_big_wav",
         [] (Random& r)
         {
             auto s = clap (r, 1.1, 5, 0.012, 0.17, 1100.0);
             auto amb = room (s, 1.4, 0.4, timeOf (s.size()));
             filter (amb, FilterMode::highPass, 300.0);
             mixInto (s, amb, 0.7);
             return s;
         }},
        {"clap_crunch_wav",
         [] (Random& r)
         {
             auto s = clap (r, 0.5, 4, 0.01, 0.09, 1400.0);
             crunch (s, 5.0, 6, 3);
             return s;
         }},
        {"clap_snap_wav",
         [] (Random& r)
         {
             auto s = silence (0.25);
             auto n = whiteNoise (0.25, r);
             filter (n, FilterMode::bandPass, 2600.0, 1.8);
             applyDecay (n, 0.016, 0.0002);
             mixInto (s, n, 1.0);
             addModes (s, {{2950.0, 0.35, 0.01}, {1450.0, 0.2, 0.014}}, 0.0001);
             auto amb = room (s, 0.35, 0.5, timeOf (s.size()));
             mixInto (s, amb, 0.2);
             return s;
         }},

        // Closed hats.
        {"chat_studio_wav",
         [] (Random& r) {
             return hat (r, {0.2, 0.035, 7000.0, 0.5, 1.0});
         }},
        {"chat_tight_wav",
         [] (Random& r) {
             return hat (r, {0.1, 0.014, 9000.0, 0.4, 1.15});
         }},
        {"chat_crunch_wav",
         [] (Random& r)
         {
             auto s = hat (r, {0.17, 0.03, 6000.0, 0.6, 0.9});
             crunchMetal (s, 3.0, 6, 3);
             return s;
         }},
        {"chat_lofi_wav",
         [] (Random& r)
         {
             auto s = hat (r, {0.18, 0.032, 3500.0, 0.6, 0.75});
             lofi (s, r, 7500.0);
             return s;
         }},

        // Open hats.
        {"ohat_studio_wav",
         [] (Random& r) {
             return hat (r, {1.0, 0.24, 6500.0, 0.55, 1.0});
         }},
        {"ohat_short_wav",
         [] (Random& r) {
             return hat (r, {0.45, 0.09, 7000.0, 0.5, 1.05});
         }},
        {"ohat_crunch_wav",
         [] (Random& r)
         {
             auto s = hat (r, {0.8, 0.2, 6000.0, 0.6, 0.9});
             crunchMetal (s, 3.0, 6, 3);
             return s;
         }},
        {"ohat_lofi_wav",
         [] (Random& r)
         {
             auto s = hat (r, {0.8, 0.2, 3500.0, 0.6, 0.75});
             lofi (s, r, 7500.0);
             return s;
         }},

        // Toms: studio, gated, crunch and synthetic, each low, mid and high.
        {"tom_studio_lo_wav", [] (Random& r) { return tom (r, 88.0, 0.24, 1.2); }},
        {"tom_studio_mid_wav", [] (Random& r) { return tom (r, 125.0, 0.2, 1.0); }},
        {"tom_studio_hi_wav", [] (Random& r) { return tom (r, 175.0, 0.17, 0.85); }},
        {"tom_gated_lo_wav",
         [] (Random& r)
         {
             auto s = tom (r, 92.0, 0.22, 0.4);
             gatedAmbience (s, 0.32, 0.45);
             return s;
         }},
        {"tom_gated_mid_wav",
         [] (Random& r)
         {
             auto s = tom (r, 130.0, 0.19, 0.38);
             gatedAmbience (s, 0.3, 0.45);
             return s;
         }},
        {"tom_gated_hi_wav",
         [] (Random& r)
         {
             auto s = tom (r, 182.0, 0.16, 0.36);
             gatedAmbience (s, 0.28, 0.45);
             return s;
         }},
        {"tom_crunch_lo_wav",
         [] (Random& r)
         {
             auto s = tom (r, 90.0, 0.2, 0.8);
             crunch (s, 3.0, 6, 3);
             return s;
         }},
        {"tom_crunch_mid_wav",
         [] (Random& r)
         {
             auto s = tom (r, 128.0, 0.17, 0.7);
             crunch (s, 3.0, 6, 3);
             return s;
         }},
        {"tom_crunch_hi_wav",
         [] (Random& r)
         {
             auto s = tom (r, 178.0, 0.15, 0.6);
             crunch (s, 3.0, 6, 3);
             return s;
         }},
        {"tom_syn_lo_wav", [] (Random& r) { return synTom (r, 80.0, 1.2); }},
        {"tom_syn_mid_wav", [] (Random& r) { return synTom (r, 118.0, 1.1); }},
        {"tom_syn_hi_wav", [] (Random& r) { return synTom (r, 165.0, 1.0); }},

        // Cymbals.
        {"cym_crash_wav",
         [] (Random& r) {
             return cymbal (r, {2.6, 0.6, 17000.0, 1500.0});
         }},
        {"cym_ride_wav",
         [] (Random& r)
         {
             auto s = cymbal (r, {2.2, 0.7, 12000.0, 4500.0});
             // Setting the wash to a peak of 0.5 first gives the bell modes' gains, from 0.22 down
             // to 0.05, a fixed level to sit against.
             normalise (s, 0.5);
             // The bell of the ride: a cluster of ringing partials over the wash.
             addModes (s,
                       {{2873.0, 0.22, 0.9},
                        {3651.0, 0.16, 0.7},
                        {4197.0, 0.12, 0.55},
                        {5324.0, 0.08, 0.4},
                        {6011.0, 0.05, 0.3}},
                       0.0003);
             addClick (s, r, 6000.0, 0.002, 0.35);
             return s;
         }},
        {"cym_crunch_wav",
         [] (Random& r)
         {
             auto s = cymbal (r, {2.0, 0.45, 15000.0, 2500.0});
             crunchMetal (s, 3.0, 6, 3);
             return s;
         }},
        {"cym_splash_wav",
         [] (Random& r) {
             return cymbal (r, {1.1, 0.22, 18000.0, 4000.0});
         }},

        // Bells.
        {"bell_cow_wav", [] (Random& r) { return cowbell (r, 0.55); }},
        {"bell_agogo_wav",
         [] (Random& r)
         {
             auto s = silence (0.75);
             addModes (s,
                       {{940.0, 1.0, 0.2},
                        {2180.0, 0.45, 0.12},
                        {2810.0, 0.3, 0.09},
                        {3920.0, 0.18, 0.05},
                        {5170.0, 0.1, 0.03}},
                       0.0002);
             addClick (s, r, 4500.0, 0.0012, 0.25);
             return s;
         }},
        {"bell_crunch_wav",
         [] (Random& r)
         {
             auto s = cowbell (r, 0.45);
             crunch (s, 6.0, 5, 3);
             return s;
         }},

        // Percussion.
        {"perc_tamb_wav", [] (Random& r) { return tambourine (r, 0.5); }},
        {"perc_shaker_wav",
         [] (Random& r)
         {
             auto s = whiteNoise (0.28, r);
             filter4 (s, FilterMode::highPass, 4500.0);
             filter (s, FilterMode::lowPass, 12000.0);
             // Beads hit the shell at random moments: sparse grains over a swell and fall.
             double grain = 0.0;
             for (size_t i = 0; i < s.size(); ++i)
             {
                 // A chance of 0.004 per sample gives about 176 bead hits a second on average at
                 // 44100 Hz. Each hit decays by 0.997 per sample, a time constant of about 333
                 // samples, or 7.6 ms.
                 if (r.unipolar() < 0.004)
                     grain = 1.0;
                 grain *= 0.997;
                 const double t = timeOf (i);
                 // The level rises over 18 ms, and the max keeps the decay at 1 until then, after
                 // which it falls with a 45 ms time constant.
                 const double swell = rise (t, 0.018) * decay (std::max (0.0, t - 0.018), 0.045);
                 s[i] *= swell * (0.55 + 0.45 * grain);
             }
             return s;
         }},
        {"perc_clave_wav",
         [] (Random& r)
         {
             auto s = silence (0.22);
             addModes (s, {{2480.0, 1.0, 0.028}, {6710.0, 0.12, 0.008}, {1190.0, 0.08, 0.01}}, 0.0001);
             addClick (s, r, 5000.0, 0.0006, 0.15);
             return s;
         }},
        {"perc_conga_hi_wav", [] (Random& r) { return conga (r, 330.0, 0.13, 0.55); }},
        {"perc_conga_lo_wav", [] (Random& r) { return conga (r, 215.0, 0.17, 0.7); }},
        {"perc_crunch_tamb_wav",
         [] (Random& r)
         {
             auto s = tambourine (r, 0.45);
             crunchMetal (s, 4.0, 5, 4);
             return s;
         }},
    };
    return table;
}

uint32_t seedFor (std::string_view name)
{
    uint32_t h = 2166136261u;
    // Each byte is mixed in and the product wraps modulo 2^32, so names that differ in any
    // character almost always get different seeds.
    for (char c : name)
        h = (h ^ static_cast<uint8_t> (c)) * 16777619u;
    return h;
}

} // namespace

Signal renderSample (std::string_view resourceName)
{
    const auto& table = recipes();
    const auto it = table.find (std::string (resourceName));
    // An unknown name returns an empty Signal before any generator is created.
    if (it == table.end())
        return {};

    Random rng (seedFor (resourceName));
    auto s = it->second (rng);

    // The DC filter runs before the fade, because its output can leave the tail off zero; fading
    // afterwards makes the file end on digital silence.
    removeDc (s);
    // The fade takes a quarter of the length, capped at 0.3 s: 37.5 ms for the 0.15 s rim click,
    // and 0.3 s for the 2.6 s crash.
    fadeOut (s, std::min (0.25 * timeOf (s.size()), 0.3));
    // Normalising runs last, so the -1 dB peak (about 0.891) holds exactly after the DC filter and
    // the fade.
    normalise (s, std::pow (10.0, -1.0 / 20.0));
    return s;
}

} // namespace samplegen
