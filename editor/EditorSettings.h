#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace bexil
{

/** Where the editor keeps its look and scale: Bexil/Bexil.settings in the XDG config folder ($XDG_CONFIG_HOME when
    it names an absolute folder, else ~/.config). JUCE 7 on Linux would put the folder straight into the home folder.
    An empty File when there is no home folder to put it in. */
juce::File editorSettingsFile();

/** The editor's settings as a JUCE properties file (XML, per user), read from editorSettingsFile(). A missing or
    unreadable file gives an empty set; saving failures are left to the caller to ignore. */
std::unique_ptr<juce::PropertiesFile> openEditorSettings();

} // namespace bexil
