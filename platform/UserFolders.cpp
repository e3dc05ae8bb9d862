#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace bexil
{

namespace
{
juce::File usableFolder (const juce::String& path)
{
    // JUCE treats "~" as absolute and expands it from $HOME, which is exactly what may be broken here.
    if (!path.startsWithChar ('/'))
        return {};

    const juce::File folder (path);
    if (folder == juce::File ("/"))
        return {};
    return folder;
}

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)).trim() : juce::String();
}
} // namespace

juce::File userHomeFolder()
{
    if (auto home = usableFolder (environment ("HOME")); home != juce::File())
        return home;

    if (const auto* account = getpwuid (getuid()); account != nullptr && account->pw_dir != nullptr)
        return usableFolder (juce::String (juce::CharPointer_UTF8 (account->pw_dir)));

    return {};
}

juce::File userDocumentsFolder()
{
    const auto home = userHomeFolder();

    auto fromEnvironment = environment ("XDG_DOCUMENTS_DIR");
    if (home != juce::File() && fromEnvironment.startsWith ("$HOME"))
        fromEnvironment = home.getFullPathName() + fromEnvironment.substring (5);
    if (auto documents = usableFolder (fromEnvironment); documents != juce::File())
        return documents;

    if (home == juce::File())
        return {};

    // JUCE reads the XDG user-dirs file, falling back to ~/Documents, but expands "~" from $HOME alone; trust its
    // answer only when that home is the one found above.
    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == home)
        if (auto documents =
                usableFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName());
            documents != juce::File())
            return documents;

    return {};
}

} // namespace bexil
