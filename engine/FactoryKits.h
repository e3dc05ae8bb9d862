#pragma once

#include "engine/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace bexil
{

class BexilProcessor;

/** One pad's sound inside a kit. Mute, solo and output routing are deliberately not part of it. */
struct KitPad
{
    int32_t src = sourceAnalog;
    float tune = 0.0f; // semitones
    float decay = 0.5f;
    float tone = 0.5f;
    float snap = 0.5f;
    int32_t smp = -1;   // factory row 0..54, 55 the pad's user sample, -1 the pad's category default
    float stune = 0.0f; // semitones, added to tune when the sample plays
    float sdecay = 1.0f;
    float blend = 0.5f;
    bool rev = false;
    float level = 0.0f; // dB
    float pan = 0.0f;
    float drive = 0.0f;
    float grit = 0.0f;
    int32_t model = 0;  // kick or percussion model; ignored on the other pads
    float sweep = 0.5f; // ignored on pads without a sweep

    bool operator== (const KitPad&) const = default;
};

/** The sound of all twelve pads plus the master Glue amount. The category only groups kits in menus. */
struct KitDef
{
    juce::String name;
    juce::String category;
    std::array<KitPad, numPads> pads{};
    float comp = 0.2f;
};

using KitFill = std::function<void (std::array<KitPad, numPads>&)>;

/** Builds a factory kit: defaults, the shared level and pan presets, then the kit's own values. A Layer pad's sample
    tune is stored relative to its tune, so the fill can give the pitch the sample is meant to sound at. */
KitDef makeKit (const char* name, const char* category, const KitFill& fill, float comp);

/** The 21 factory kits, built once on first use. */
const std::vector<KitDef>& factoryKits();

/** Writes the kit's sound into the parameters (host notified) and makes it the current kit name. */
void applyKit (BexilProcessor& processor, const KitDef& kit);

/** Reads the current sound back from the parameters as a user kit. */
KitDef captureKit (const BexilProcessor& processor, const juce::String& name = {});

} // namespace bexil
