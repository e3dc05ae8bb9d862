#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bexil::test
{

/** One way a kit or beat file can be beyond reading. plant puts it in place of a file, given the text of a good
    document of that kind; it returns false when this machine can't make it (no permission is needed to read
    anything as root). */
struct Damage
{
    const char* what;
    std::function<bool (const juce::File& file, const juce::String& goodDocument)> plant;
};

/** Every damage a user folder may hold: each leaves the file listed (the file name is right) but unreadable. */
inline std::vector<Damage> damages()
{
    const auto writeText = [] (const juce::File& file, const juce::String& text)
    { return file.replaceWithText (text, false, false, "\n"); };

    return {
        {"truncated", [=] (const juce::File& f, const juce::String& good)
         { return writeText (f, good.substring (0, good.length() / 2)); }},
        {"garbage",
         [] (const juce::File& f, const juce::String&)
         {
             juce::MemoryBlock bytes (4096);
             juce::Random random (42);
             random.fillBitsRandomly (bytes.getData(), bytes.getSize());
             return f.replaceWithData (bytes.getData(), bytes.getSize());
         }},
        {"empty", [] (const juce::File& f, const juce::String&) { return f.deleteFile() && f.create().wasOk(); }},
        // Well-formed and of the right kind, but past the size anything is read up to.
        {"too large",
         [=] (const juce::File& f, const juce::String& good)
         {
             return writeText (f, "<!--" + juce::String::repeatedString (" ", 2 << 20) + "-->" +
                                      good.fromFirstOccurrenceOf ("?>", false, false));
         }},
        {"no read permission",
         [=] (const juce::File& f, const juce::String& good)
         {
             if (!writeText (f, good) || ::chmod (f.getFullPathName().toRawUTF8(), 0) != 0)
                 return false;
             return !juce::FileInputStream (f).openedOk();
         }},
        {"dangling link",
         [] (const juce::File& f, const juce::String&)
         {
             f.deleteFile();
             return ::symlink (f.getSiblingFile ("nowhere").getFullPathName().toRawUTF8(),
                               f.getFullPathName().toRawUTF8()) == 0;
         }},
        {"pipe",
         [] (const juce::File& f, const juce::String&)
         {
             f.deleteFile();
             return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0;
         }},
        {"deep nesting",
         [=] (const juce::File& f, const juce::String& good)
         {
             const auto root =
                 good.fromFirstOccurrenceOf ("<BEXIL", false, false).upToFirstOccurrenceOf (" ", false, false);
             return writeText (f, "<BEXIL" + root + ">" + juce::String::repeatedString ("<a>", 200) +
                                      juce::String::repeatedString ("</a>", 200) + "</BEXIL" + root + ">");
         }},
        // Tags are compared exactly: in lower case the document is of no kind we read.
        {"another kind", [=] (const juce::File& f, const juce::String& good)
         { return writeText (f, good.replace ("BEXIL", "bexil")); }},
    };
}

/** What stands under a name in a folder, without following links or opening anything but regular files. */
struct EntrySnapshot
{
    std::filesystem::file_type type = std::filesystem::file_type::not_found;
    juce::int64 identifier = 0;
    std::string bytes;
    std::string linkTarget;

    bool operator== (const EntrySnapshot& other) const
    {
        return type == other.type && identifier == other.identifier && bytes == other.bytes &&
               linkTarget == other.linkTarget;
    }
};

inline EntrySnapshot snapshotEntry (const std::filesystem::path& path)
{
    EntrySnapshot entry;
    std::error_code error;
    entry.type = std::filesystem::symlink_status (path, error).type();
    struct stat info
    {
    };
    if (::lstat (path.c_str(), &info) == 0)
        entry.identifier = (juce::int64) info.st_ino;
    if (entry.type == std::filesystem::file_type::regular)
    {
        std::ifstream in (path, std::ios::binary);
        entry.bytes.assign (std::istreambuf_iterator<char> (in), {});
    }
    if (entry.type == std::filesystem::file_type::symlink)
        entry.linkTarget = std::filesystem::read_symlink (path, error).string();
    return entry;
}

/** Every entry of a folder by name: the same snapshot later means nothing there was replaced, rewritten or added. */
inline std::map<std::string, EntrySnapshot> snapshotFolder (const juce::File& folder)
{
    std::map<std::string, EntrySnapshot> entries;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator (folder.getFullPathName().toStdString(), error))
        entries[item.path().filename().string()] = snapshotEntry (item.path());
    return entries;
}

} // namespace bexil::test
