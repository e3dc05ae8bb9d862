#pragma once

#include "engine/SampleData.h"

#include <juce_core/juce_core.h>

namespace bexil
{

class BexilProcessor;

/** Index of the first factory row with this display name (case-sensitive), 0 when none has it. */
int findFactorySample (const juce::String& displayName);

/** Index of the first factory row that suits the pad, 0 when none does. */
int defaultFactorySample (int pad);

/** Hands the processor the shared, decoded factory samples. */
void loadFactorySamples (BexilProcessor& processor);

} // namespace bexil
