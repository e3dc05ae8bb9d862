#pragma once

#include "state/UserFolder.h"

#include <juce_core/juce_core.h>

namespace bexil::test
{

/** Points the documents folder at a fresh temporary folder for as long as it lives, so that tests never touch the
    user's real Documents. */
class TempDocumentsFolder
{
public:
    TempDocumentsFolder() : folder (juce::File::createTempFile ("bexil-documents"))
    {
        folder.createDirectory();
        setDocumentsFolderOverride (folder);
    }

    ~TempDocumentsFolder()
    {
        setDocumentsFolderOverride ({});
        folder.deleteRecursively();
    }

    juce::File kits() const { return folder.getChildFile ("Bexil").getChildFile ("Kits"); }
    juce::File beats() const { return folder.getChildFile ("Bexil").getChildFile ("Beats"); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempDocumentsFolder)
};

} // namespace bexil::test
