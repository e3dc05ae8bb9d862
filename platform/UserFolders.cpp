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

namespace
{
/** An XDG user folder: $variable, else the XDG user-dirs entry JUCE reads (with its own fallback), else empty. */
juce::File xdgUserFolder (const char* variable, juce::File::SpecialLocationType jucesLocation)
{
    const auto home = userHomeFolder();

    auto fromEnvironment = environment (variable);
    if (home != juce::File() && fromEnvironment.startsWith ("$HOME"))
        fromEnvironment = home.getFullPathName() + fromEnvironment.substring (5);
    if (auto folder = usableFolder (fromEnvironment); folder != juce::File())
        return folder;

    if (home == juce::File())
        return {};

    // JUCE reads the XDG user-dirs file, but expands "~" from $HOME alone; trust its answer only when that home is
    // the one found above.
    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == home)
        if (auto folder = usableFolder (juce::File::getSpecialLocation (jucesLocation).getFullPathName());
            folder != juce::File())
            return folder;

    return {};
}
} // namespace

juce::File userDocumentsFolder() { return xdgUserFolder ("XDG_DOCUMENTS_DIR", juce::File::userDocumentsDirectory); }

juce::File audioStartFolder()
{
    if (auto music = xdgUserFolder ("XDG_MUSIC_DIR", juce::File::userMusicDirectory); music.isDirectory())
        return music;
    return userHomeFolder();
}

} // namespace bexil
