#pragma once

#include "engine/SampleData.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace bexil
{

class BexilProcessor;

/** Index of the first factory row with this display name (case-sensitive), 0 when none has it. */
int findFactorySample (const juce::String& displayName);

/** Index of the first factory row that suits the pad (clamped to 0..11), 0 when none does. */
int defaultFactorySample (int pad);

/** Hands the processor the decoded factory samples, in table order. */
void loadFactorySamples (BexilProcessor& processor);

/** The 55 factory samples, decoded from the embedded WAV files on first use and then shared by every processor in
    the process: they never change, so one copy serves all instances. A resource that is missing or does not decode
    becomes 16 samples of silence under its display name, so indexes never shift. Thread-safe. */
const std::vector<SampleRef>& sharedFactorySamples();

/** Decodes one factory row afresh from its embedded bytes (what sharedFactorySamples does once per row). */
SampleRef decodeFactorySample (int index);

} // namespace bexil
