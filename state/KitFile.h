#pragma once

#include "engine/FactoryKits.h"
#include "engine/SampleData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

namespace bexil
{

/** A kit file once read: the kit, and per pad the user-sample file to load before the kit is applied (an empty File
    when the pad names none). A pad with a file has smp 55 until that load fails. */
struct KitFileContents
{
    KitDef kit;
    std::array<juce::File, numPads> userFiles;
};

/** The "BEXILKIT" document of a kit. userSamples holds, per pad, the user sample to name when the pad's Sample is the
    user choice (may be empty). */
std::unique_ptr<juce::XmlElement> kitToXml (const KitDef& kit, const std::array<SampleRef, numPads>& userSamples);

/** Reads a "BEXILKIT" document (any other root gives nothing). Missing, unreadable and non-finite values take their
    defaults; fileStem names a kit whose document carries no name. Opens no file: only a "userPath" that is an
    absolute path to an existing regular file becomes a user file. */
std::optional<KitFileContents> kitFromXml (const juce::XmlElement& xml, const juce::String& fileStem);

} // namespace bexil
