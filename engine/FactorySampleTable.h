/*
 * Lists each built-in sample's resource name, display name and suited pad category, with a row's
 * position serving as its sample choice index.
 */
#pragma once

// The 55 built-in samples in table order. Plain C++ with no JUCE dependency, so the build-time sample generator and
// the engine read the very same rows and resource names cannot drift apart.

#include <array>
#include <string_view>

namespace bexil
{

// One row: the resource to load, the name shown to users and matched by the kit tables, and the
// pad category it suits.
struct FactorySample
{
    std::string_view resourceName;
    std::string_view displayName;
    std::string_view category; // the capital pad name the sample suits
};

// This is also the array's declared size. If fewer rows were listed, the rest would be
// value-initialised with empty strings instead of failing to compile, while extra rows do fail to
// compile.
inline constexpr int numFactorySamples = 55;
// Equals the row count, so the user sample is the first choice past the last factory row, and
// choices 0..54 index the table.
inline constexpr int userSampleChoice = 55;

// Rows are indexed by position, so inserting or reordering renumbers every later choice, including
// numbers captureKit reads back. Categories are not contiguous: the last three KICK rows come
// after PERC.
inline constexpr std::array<FactorySample, numFactorySamples> factorySamples{ {
    { "kick_studio_wav", "Studio Kick", "KICK" },
    { "kick_punch_wav", "Punch Kick", "KICK" },
    { "kick_deep_wav", "Deep Kick", "KICK" },
    { "kick_crunch_wav", "Crunch Kick", "KICK" },
    { "kick_machine_wav", "Machine Kick", "KICK" },
    { "kick_lofi_wav", "Lofi Kick", "KICK" },
    { "snare_studio_wav", "Studio Snare", "SNARE" },
    { "snare_gated_wav", "Gated Snare", "SNARE" },
    { "snare_tight_wav", "Tight Snare", "SNARE" },
    { "snare_crunch_wav", "Crunch Snare", "SNARE" },
    { "snare_fat_wav", "Fat Snare", "SNARE" },
    { "snare_lofi_wav", "Lofi Snare", "SNARE" },
    { "rim_click_wav", "Rim Click", "RIM" },
    { "rim_shot_wav", "Rim Shot", "RIM" },
    { "rim_crunch_wav", "Crunch Rim", "RIM" },
    { "clap_studio_wav", "Studio Clap", "CLAP" },
    { "clap_big_wav", "Big Clap", "CLAP" },
    { "clap_crunch_wav", "Crunch Clap", "CLAP" },
    { "clap_snap_wav", "Finger Snap", "CLAP" },
    { "chat_studio_wav", "Studio Hat", "C.HAT" },
    { "chat_tight_wav", "Tight Hat", "C.HAT" },
    { "chat_crunch_wav", "Crunch Hat", "C.HAT" },
    { "chat_lofi_wav", "Lofi Hat", "C.HAT" },
    { "ohat_studio_wav", "Studio Open", "O.HAT" },
    { "ohat_short_wav", "Short Open", "O.HAT" },
    { "ohat_crunch_wav", "Crunch Open", "O.HAT" },
    { "ohat_lofi_wav", "Lofi Open", "O.HAT" },
    { "tom_studio_lo_wav", "Studio Tom Lo", "LO TOM" },
    { "tom_studio_mid_wav", "Studio Tom Mid", "MID TOM" },
    { "tom_studio_hi_wav", "Studio Tom Hi", "HI TOM" },
    { "tom_gated_lo_wav", "Gated Tom Lo", "LO TOM" },
    { "tom_gated_mid_wav", "Gated Tom Mid", "MID TOM" },
    { "tom_gated_hi_wav", "Gated Tom Hi", "HI TOM" },
    { "tom_crunch_lo_wav", "Crunch Tom Lo", "LO TOM" },
    { "tom_crunch_mid_wav", "Crunch Tom Mid", "MID TOM" },
    { "tom_crunch_hi_wav", "Crunch Tom Hi", "HI TOM" },
    { "tom_syn_lo_wav", "Syn Tom Lo", "LO TOM" },
    { "tom_syn_mid_wav", "Syn Tom Mid", "MID TOM" },
    { "tom_syn_hi_wav", "Syn Tom Hi", "HI TOM" },
    { "cym_crash_wav", "Crash", "CYMBAL" },
    { "cym_ride_wav", "Ride", "CYMBAL" },
    { "cym_crunch_wav", "Crunch Crash", "CYMBAL" },
    { "cym_splash_wav", "Splash", "CYMBAL" },
    { "bell_cow_wav", "Cowbell", "COWBELL" },
    { "bell_agogo_wav", "Agogo", "COWBELL" },
    { "bell_crunch_wav", "Crunch Bell", "COWBELL" },
    { "perc_tamb_wav", "Tambourine", "PERC" },
    { "perc_shaker_wav", "Shaker", "PERC" },
    { "perc_clave_wav", "Clave", "PERC" },
    { "perc_conga_hi_wav", "Conga Hi", "PERC" },
    { "perc_conga_lo_wav", "Conga Lo", "PERC" },
    { "perc_crunch_tamb_wav", "Crunch Tamb", "PERC" },
    { "kick_boom_wav", "Boom Kick", "KICK" },
    { "kick_sub_wav", "Sub Kick", "KICK" },
    { "kick_thump_wav", "Thump Kick", "KICK" },
} };

} // namespace bexil
