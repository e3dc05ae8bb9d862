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

/** How a save of a kit or beat under a typed name ended. */
enum class SaveOutcome : int
{
    saved,  // written: a new file, or the file of a kit or beat saved under this very name, replaced
    taken,  // nothing written: the file the name cleans to holds a kit or beat saved under another name, or
            // something that can't be read as one
    failed, // nothing written: no folder to write into, or the write failed
};

/** The name a kit or beat document carries: its "name" attribute (even when empty), else the name of its file
    without the extension. */
juce::String documentName (const juce::XmlElement& document, const juce::String& fileStem);

/** Writes a kit or beat document that carries `name` into the user sub-folder, as legalFileName (name) followed by
    the extension. Names that differ only in what the cleaning drops ("Funk/Rock", "FunkRock", "Funk:Rock") share
    one file, so a file that is already there is replaced only when it holds a document of the same root element
    saved under exactly this name, which is how a user updates a kit or beat; anything else there is left as it
    was. */
SaveOutcome saveUserDocument (const juce::XmlElement& document, const juce::String& name, const juce::String& subFolder,
                              const juce::String& extension);

/** Puts the documents folder somewhere else for the rest of the process (an empty File restores the normal one).
    Tests point it at a temporary folder. */
void setDocumentsFolderOverride (const juce::File& folder);

} // namespace bexil
