#pragma once

#include "engine/Pattern.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace bexil
{

/** The "BEXILBEAT" document of a pattern saved under a name: the name and the pattern's text form. */
std::unique_ptr<juce::XmlElement> beatToXml (const juce::String& name, const Pattern& pattern);

/** Reads a "BEXILBEAT" document (any other root gives nothing): the pattern of its "data" (a cleared pattern when
    there is none), named by "name", else by fileStem. Length, step size and swing come clamped from the text form. */
std::optional<Pattern> beatFromXml (const juce::XmlElement& xml, const juce::String& fileStem);

} // namespace bexil
