/*
 * Picks a host name for user texts: JUCE's description when running as a plug-in in a host it
 * recognises, otherwise "the host", upper-cased on request.
 */
#include "editor/HostName.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace bexil
{

juce::String hostName (bool capitals)
{
    const juce::PluginHostType host;
    const bool known = juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone
                       && host.type != juce::PluginHostType::UnknownHost;
    const juce::String name = known ? juce::String (host.getHostDescription()) : juce::String ("the host");
    return capitals ? name.toUpperCase() : name;
}

} // namespace bexil
