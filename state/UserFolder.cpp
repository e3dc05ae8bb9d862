#include "state/UserFolder.h"

#include "platform/UserFolders.h"


namespace bexil
{

namespace
{
juce::CriticalSection overrideLock;
juce::File documentsOverride; // guarded by overrideLock

juce::File documentsBase()
{
    {
        const juce::ScopedLock sl (overrideLock);
        if (documentsOverride != juce::File())
            return documentsOverride;
    }

    if (auto documents = userDocumentsFolder(); documents != juce::File())
        return documents;

    return userHomeFolder();
}
} // namespace

juce::String legalFileName (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name.trim());
    return legal.isEmpty() ? juce::String ("Untitled") : legal;
}

juce::File userFolder (const juce::String& subFolder)
{
    const auto base = documentsBase();
    if (base == juce::File())
        return {};

    auto folder = base.getChildFile ("Bexil");
    if (subFolder.isNotEmpty())
        folder = folder.getChildFile (subFolder);

    // A failure shows up as a failed write into the folder later.
    folder.createDirectory();
    return folder;
}

void setDocumentsFolderOverride (const juce::File& folder)
{
    const juce::ScopedLock sl (overrideLock);
    documentsOverride = folder;
}

} // namespace bexil
