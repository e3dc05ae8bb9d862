#include "state/UserFolder.h"

#include "platform/UserFolders.h"
#include "state/SafeXml.h"

#include <filesystem>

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

juce::String documentName (const juce::XmlElement& document, const juce::String& fileStem)
{
    return document.hasAttribute ("name") ? document.getStringAttribute ("name") : fileStem;
}

SaveOutcome saveUserDocument (const juce::XmlElement& document, const juce::String& name, const juce::String& subFolder,
                              const juce::String& extension)
{
    const auto folder = userFolder (subFolder);
    if (folder == juce::File())
        return SaveOutcome::failed;

    const auto target = folder.getChildFile (legalFileName (name) + extension);

    // Whatever has the name counts, a link to nowhere, a folder or a pipe included: the write would replace it.
    std::error_code error;
    const auto status = std::filesystem::symlink_status (target.getFullPathName().toStdString(), error);
    if (status.type() != std::filesystem::file_type::not_found)
    {
        // The folder can't be searched: the write could not go ahead either.
        if (error)
            return SaveOutcome::failed;

        const auto existing = readXmlFile (target);
        if (existing == nullptr || existing->getTagName() != document.getTagName() ||
            documentName (*existing, target.getFileNameWithoutExtension()) != name)
            return SaveOutcome::taken;
    }

    return writeXmlFile (document, target) ? SaveOutcome::saved : SaveOutcome::failed;
}

void setDocumentsFolderOverride (const juce::File& folder)
{
    const juce::ScopedLock sl (overrideLock);
    documentsOverride = folder;
}

} // namespace bexil
