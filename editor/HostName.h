#pragma once

#include <juce_core/juce_core.h>

namespace bexil
{

/** The name of the host the plug-in runs in, for texts shown to the user: JUCE's description of the host ("Ardour"),
    in capitals for the all-capitals status texts. When the host cannot be told, and in the standalone app (which
    has no host of its own), "the host" / "THE HOST". */
juce::String hostName (bool capitals);

} // namespace bexil
