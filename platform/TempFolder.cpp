#include "platform/TempFolder.h"

#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace bexil
{

namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)).trim() : juce::String();
}

/** The folder at path, made if missing, when only this user can reach into it; else an empty File. The parent must
    already exist: the XDG folders belong to the session, and creating them here could pick the wrong owner. */
juce::File ownPrivateFolder (const juce::String& path)
{
    if (!path.startsWithChar ('/'))
        return {};

    const auto* raw = path.toRawUTF8();
    if (::mkdir (raw, 0700) != 0 && errno != EEXIST)
        return {};

    // lstat, not stat: a link planted in our place must not lead us into somebody else's folder.
    struct stat info
    {
    };
    if (::lstat (raw, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return {};

    if ((info.st_mode & 077) != 0 && ::chmod (raw, 0700) != 0)
        return {};

    return juce::File (path);
}

juce::String childPath (const juce::String& parent, const juce::String& name)
{
    if (!parent.startsWithChar ('/') || !juce::File (parent).isDirectory())
        return {};
    return juce::File (parent).getChildFile (name).getFullPathName();
}
} // namespace

TempFolderPlaces currentTempFolderPlaces()
{
    TempFolderPlaces places;
    places.runtimeFolder = environment ("XDG_RUNTIME_DIR");

    places.cacheFolder = environment ("XDG_CACHE_HOME");
    if (!places.cacheFolder.startsWithChar ('/'))
        if (const auto home = userHomeFolder(); home != juce::File())
            places.cacheFolder = home.getChildFile (".cache").getFullPathName();

    places.sharedTemp = juce::File ("/tmp");
    return places;
}

juce::File privateTempFolder (const TempFolderPlaces& places)
{
    if (auto folder = ownPrivateFolder (childPath (places.runtimeFolder, "Bexil")); folder != juce::File())
        return folder;

    // ~/.cache may not exist yet on a fresh account; it is the user's own, so making it is fine.
    if (places.cacheFolder.startsWithChar ('/') && !juce::File (places.cacheFolder).exists())
        juce::File (places.cacheFolder).createDirectory();
    if (auto folder = ownPrivateFolder (childPath (places.cacheFolder, "Bexil")); folder != juce::File())
        return folder;

    // In a shared folder the name is predictable, so somebody else may have made it first: the owner check decides.
    return ownPrivateFolder (
        childPath (places.sharedTemp.getFullPathName(), "Bexil-" + juce::String ((int) ::geteuid())));
}

juce::File privateTempFolder()
{
    return privateTempFolder (currentTempFolderPlaces());
}

} // namespace bexil
