#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

namespace bexil::test
{

/** A new, empty folder "<prefix>-XXXXXX" in the temp folder, created in one step under a name no other process can
    get: tests run side by side, in one ctest run and in others on the same machine, and a name that was free when
    looked at (getNonexistentChildFile) can be taken, used and deleted by another test before this one is done.
    An invalid File when none can be made. */
inline juce::File freshTempFolder (const char* prefix)
{
    auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile (juce::String (prefix) + "-XXXXXX")
                    .getFullPathName()
                    .toStdString();
    if (mkdtemp (path.data()) == nullptr)
        return {};
    return juce::File (path);
}

} // namespace bexil::test
