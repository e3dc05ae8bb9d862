#include "editor/BexilEditor.h"

#include "editor/Drawing.h"
#include "platform/UserFolders.h"

namespace bexil
{

juce::String sampleFilePatterns()
{
    // Linux file systems and JUCE's wildcard filter there are case-sensitive, so a camera's or an old sampler's
    // "KICK.WAV" needs its own pattern.
    juce::StringArray patterns;
    for (const char* extension : { "wav", "aif", "aiff", "flac", "ogg", "mp3" })
    {
        patterns.add ("*." + juce::String (extension));
        patterns.add ("*." + juce::String (extension).toUpperCase());
    }
    return patterns.joinIntoString (";");
}

void BexilEditor::loadSampleFor (int pad)
{
    const int p = clampPad (pad);
    auto chooser =
        std::make_unique<juce::FileChooser> ("Load a sample onto " + voiceName (p), audioStartFolder(), sampleFilePatterns());
    // The new chooser is stored before the old one goes: destroying a chooser may run the message loop.
    sampleChooser.swap (chooser);
    sampleChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                whileOpen<const juce::FileChooser&> ([this, p] (const juce::FileChooser& finished)
                                                                     { takeChosenSample (p, finished.getResult()); }));
    chooser.reset();
}

void BexilEditor::takeChosenSample (int pad, const juce::File& file)
{
    // Cancel gives an empty result; a folder or a vanished file is no choice either.
    if (! file.existsAsFile())
        return;
    if (takeSampleFile (pad, file, voiceShortName (clampPad (pad)) + ": "))
        selectDrum (pad);
}

bool BexilEditor::takeSampleFile (int pad, const juce::File& file, const juce::String& successPrefix)
{
    juce::String error;
    if (processor.loadUserSampleFile (clampPad (pad), file, &error))
    {
        showMessage (successPrefix + shownName (file.getFileNameWithoutExtension()).toUpperCase());
        return true;
    }
    // The loader changed nothing: the pad keeps its sound and its parameters.
    showMessage (error.toUpperCase());
    return false;
}

} // namespace bexil
