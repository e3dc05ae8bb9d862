#pragma once

#include "state/UserFolder.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace bexil
{

/** The files directly inside the user folder `subFolder` (created when missing) whose names end in `extension`,
    sorted by full path ignoring case. */
juce::Array<juce::File> listUserFiles (const juce::String& subFolder, const juce::String& extension);

/** Whether `list` holds `file`, compared by full path exactly: two saved files may differ only in case here. */
bool listHoldsExactly (const juce::Array<juce::File>& list, const juce::File& file);

/** The status message after saving a kit or a beat (`what`: "KIT", "BEAT") under a typed name. */
juce::String saveMessage (SaveOutcome outcome, const juce::String& name, const juce::String& what);

/** Hands a folder to the desktop's file browser. Returns false when there is no opener to start. */
bool openFolderInFileBrowser (const juce::File& folder);

/** Test seam: when set, receives the command line instead of starting it; its result stands for the start's. */
inline std::function<bool (const juce::StringArray&)> folderOpenerInterceptor;

} // namespace bexil
