#pragma once

#include <juce_core/juce_core.h>

namespace bexil
{

/** The file name (without extension) for a name the user typed: trimmed, without the characters file systems refuse,
    at most 128 characters, "Untitled" when nothing is left. */
juce::String legalFileName (const juce::String& name);

/** Documents/Bexil/<subFolder> ("Kits", "Beats"; an empty name gives Documents/Bexil itself), created with any missing
    parent. When no documents folder can be told the home folder takes its place; when no home is known either, an
    empty File, so that writes fail instead of landing at the root of the file system. */
juce::File userFolder (const juce::String& subFolder);

/** Puts the documents folder somewhere else for the rest of the process (an empty File restores the normal one).
    Tests point it at a temporary folder. */
void setDocumentsFolderOverride (const juce::File& folder);

} // namespace bexil
