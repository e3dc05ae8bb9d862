#pragma once

#include <juce_core/juce_core.h>

namespace bexil
{

/** Where a private temporary folder may live. The live answer comes from the environment; tests pass their own. */
struct TempFolderPlaces
{
    juce::String runtimeFolder; // $XDG_RUNTIME_DIR: per user, private by design
    juce::String cacheFolder;   // $XDG_CACHE_HOME, else ~/.cache
    juce::File sharedTemp;      // the world-writable temp folder, used last
};

/** The places this process would use: the XDG runtime and cache folders and /tmp. */
TempFolderPlaces currentTempFolderPlaces();

/** A folder for files handed to other programs (dragged MIDI clips) that no other user can have put there or can
    change: "<runtime>/Bexil", else "<cache>/Bexil", else "<shared temp>/Bexil-<uid>". Each is created with mode 0700
    when missing; an existing one is used only when it is a real folder (not a link) owned by this user, and is made
    private when it is not. Returns an empty File when no place passes. */
juce::File privateTempFolder (const TempFolderPlaces& places);
juce::File privateTempFolder();

} // namespace bexil
