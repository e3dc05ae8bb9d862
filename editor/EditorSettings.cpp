/*
 * Finds and opens the editor's per-user settings file under the XDG config folder.
 * openEditorSettings hands the path from editorSettingsFile() straight to PropertiesFile, so the
 * folder and name fields in Options do not decide where the file goes.
 */
#include "editor/EditorSettings.h"

#include "platform/UserFolders.h"

namespace bexil
{

juce::File editorSettingsFile()
{
    juce::File configFolder;
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The XDG rules ignore a relative setting: it would move with the working folder.
    if (juce::File::isAbsolutePath (xdg))
        configFolder = juce::File (xdg);
    else if (const auto home = userHomeFolder(); home != juce::File())
        configFolder = home.getChildFile (".config");
    else
        return {};

    return configFolder.getChildFile ("Bexil").getChildFile ("Bexil.settings");
}

std::unique_ptr<juce::PropertiesFile> openEditorSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Bexil";
    options.filenameSuffix = ".settings";
    options.folderName = "Bexil";
    options.osxLibrarySubFolder = "Application Support";
    return std::make_unique<juce::PropertiesFile> (editorSettingsFile(), options);
}

} // namespace bexil
