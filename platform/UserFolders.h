#pragma once

#include <juce_core/juce_core.h>

namespace bexil
{

/** The user's home folder: $HOME, else the account's home from the user database. An empty File when neither names
    an absolute folder other than the file-system root. */
juce::File userHomeFolder();

/** The user's documents folder: $XDG_DOCUMENTS_DIR, else the XDG user-dirs entry, else ~/Documents. An empty File
    when it cannot be told: never the file-system root, and never a guess built on a broken $HOME (which would turn
    "~/Documents" into "/Documents"). Not created here. */
juce::File userDocumentsFolder();

/** Where a chooser for audio files starts: the user's music folder (the XDG setting, else ~/Music) when it exists,
    else the home folder; an empty File when neither can be told. */
juce::File audioStartFolder();

} // namespace bexil
