#pragma once

#include "tools/samplegen/Dsp.h"

#include <string_view>

namespace samplegen
{

// Synthesises the factory sound with the given resource name, finished and normalised to -1 dBFS.
// Returns an empty signal for a name it has no recipe for.
Signal renderSample (std::string_view resourceName);

} // namespace samplegen
