#include "editor/UserFiles.h"

#include "editor/Drawing.h"
#include "editor/StatusDisplay.h"

#include <unistd.h>

#include <memory>
#include <vector>

namespace bexil
{

juce::Array<juce::File> listUserFiles (const juce::String& subFolder, const juce::String& extension)
{
    const auto folder = userFolder (subFolder);
    if (!folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + extension);
    // JUCE orders files case-sensitively on Linux; people expect apple, Banana, cherry.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const int order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
                   return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
               });
    return files;
}

bool listHoldsExactly (const juce::Array<juce::File>& list, const juce::File& file)
{
    for (const auto& f : list)
        if (f.getFullPathName() == file.getFullPathName())
            return true;
    return false;
}

juce::String saveMessage (SaveOutcome outcome, const juce::String& name, const juce::String& what)
{
    switch (outcome)
    {
        case SaveOutcome::saved:
            return "SAVED " + what + " " + shownName (name).toUpperCase();
        // Named after the file the menu lists, which is what the typed name collides with.
        case SaveOutcome::taken:
            return LedDisplay::messageAround ({}, legalFileName (name), " IS TAKEN: PICK ANOTHER NAME");
        case SaveOutcome::failed:
            break;
    }
    return "COULDN'T SAVE THE " + what;
}

namespace
{
juce::File findOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
    for (const auto& dir : juce::StringArray::fromTokens (path, ":", {}))
        if (dir.isNotEmpty())
            if (auto candidate = juce::File (dir).getChildFile (program);
                candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
    return {};
}
} // namespace

bool openFolderInFileBrowser (const juce::File& folder)
{
    // The opener is started directly with the path as one argument, so no character of a folder name can reach a
    // shell.
    const auto opener = findOnPath ("xdg-open");
    const juce::StringArray command{opener == juce::File() ? juce::String ("xdg-open") : opener.getFullPathName(),
                                    folder.getFullPathName()};
    if (folderOpenerInterceptor)
        return folderOpenerInterceptor (command);
    if (opener == juce::File())
        return false;

    // Kept until they end, so that each finished opener is reaped instead of lingering as a zombie.
    static std::vector<std::unique_ptr<juce::ChildProcess>> running;
    running.erase (std::remove_if (running.begin(), running.end(), [] (auto& p) { return !p->isRunning(); }),
                   running.end());
    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (command, 0))
        return false;
    running.push_back (std::move (process));
    return true;
}

} // namespace bexil
