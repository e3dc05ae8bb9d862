/*
 * Builds what a pattern panel drag handle exports, and the texts around it. makeDragClip chooses
 * between the whole chain and one pattern slot, and between a pattern-select clip and rendered
 * drum notes. writeDragClip stores the result on disk through a temporary file, and fileUri turns
 * that file's path into the string an external drop receives. dragHandleLabel and
 * dragHandleTooltip only pick texts from the same two mode flags.
 */
#include "editor/DragClip.h"

#include "engine/BexilProcessor.h"
#include "state/MidiClips.h"

#include <algorithm>

namespace bexil
{

DragClip makeDragClip (const BexilProcessor& processor, bool chainMode, bool clipMode, int slot)
{
    DragClip clip;
    // The suffix ends every file name, so the note and clip forms of one slot go to different
    // files; the chain in clip mode becomes "Bexil chain clip".
    const auto kind = clipMode ? juce::String (" clip") : juce::String (" beat");

    // Chain mode never reads slot, so any value works there.
    if (chainMode)
    {
        clip.fileName = "Bexil chain" + kind;
        clip.midi = clipMode ? makeChainClip (processor) : renderChainToMidi (processor);
        clip.message =
            clipMode ? "SONG CLIP: SET PLAYS TO FROM CLIPS" : "DROPPED THE SONG AS NOTES? SET PLAYS TO FROM CLIPS";
        return clip;
    }

    const auto label = patternSlotName (slot);
    juce::String name;
    {
        // The name is copied while sharedStateLock is held, and the lock is released at the end of
        // this block before any rendering starts.
        const juce::ScopedLock lock (processor.sharedStateLock);
        // The clamp only guards this read: slot -1 reads pattern 0. The label and the clip calls
        // below get slot as it was passed.
        name = processor.patterns[(size_t) std::clamp (slot, 0, numPatterns - 1)].name;
    }

    // An empty pattern name adds nothing, so the name is just the label followed by the kind, with
    // no double space.
    clip.fileName = "Bexil " + label + (name.isNotEmpty() ? " " + name : juce::String()) + kind;
    clip.midi = clipMode ? makePatternClip (processor, slot) : renderPatternToMidi (processor, slot);
    clip.message = clipMode ? "DROP ON THIS TRACK: THE CLIP PLAYS " + label : "DROPPED NOTES? SET PLAYS TO FROM CLIPS";
    return clip;
}

juce::String dragHandleLabel (bool chainMode, bool clipMode)
{
    if (chainMode)
        return clipMode ? "SONG CLIP" : "DRAG SONG";
    return clipMode ? "DRAG CLIP" : "DRAG BEAT";
}

juce::String dragHandleTooltip (bool chainMode, bool clipMode, const juce::String& host)
{
    // "the host" reads badly inside "a ... MIDI clip", so an unknown host moves behind the clip.
    const bool known = !host.equalsIgnoreCase ("the host");
    // The first letter is upper-cased before the vowel test, so a host called "echo" gives "an
    // echo MIDI clip". The test is a case-insensitive match, so "THE HOST" also takes the fallback
    // wording.
    const auto hostClip =
        known ? (juce::String ("AEIOU").containsChar (juce::CharacterFunctions::toUpperCase (host[0])) ? "an " : "a ") +
                    host + " MIDI clip"
              : juce::String ("a MIDI clip in the host");

    // The clip-mode texts put the bare host name after "into", so they never use hostClip.
    if (clipMode)
        return chainMode ? "Drag the chain as a clip of pattern notes (for PLAYS: FROM CLIPS)"
                         : "Drag a pattern clip into " + host + ": one note that tells Bexil to play this pattern";
    return chainMode ? "Drag the whole chain into " + hostClip + " as notes"
                     : "Drag this beat into " + hostClip + " as notes (C1 kick, D1 snare, ...)";
}

juce::File writeDragClip (const DragClip& clip, const juce::File& folder)
{
    // An empty File stands for "no folder" and is rejected here along with any path that is not an
    // existing directory.
    if (folder == juce::File() || !folder.isDirectory())
        return {};

    // The cleaned name is the same on every drag of the same slot and mode, so each drag replaces
    // the previous file instead of adding a new one.
    const auto file = folder.getChildFile (juce::File::createLegalFileName (clip.fileName) + ".mid");

    // Written beside the target and renamed over it, so a drop target reading the file never sees half of it.
    juce::TemporaryFile temporary (file);
    // The stream lives in its own block so that it is closed before the rename. Flushing before
    // the status check also catches errors that only appear once buffered data reaches the disk.
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile());
        written = out.openedOk() && clip.midi.writeTo (out, 1);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    // On either failure the function returns early and the TemporaryFile goes out of scope, which
    // deletes its file.
    if (!written || !temporary.overwriteTargetFileWithTemporary())
        return {};
    return file;
}

juce::String fileUri (const juce::File& file)
{
    // Digits for percent-encoding, indexed by one nibble each.
    static const char* const hex = "0123456789ABCDEF";
    juce::String uri ("file://");

    // Each UTF-8 byte is handled on its own, so a non-ASCII character becomes several %XX groups.
    // A space (0x20) gives hex[2] and hex[0], that is "%20".
    const auto path = file.getFullPathName().toUTF8();
    for (const auto* p = path.getAddress(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        // The c < 128 test keeps bytes of multi-byte sequences encoded even if the character test
        // would count them as letters.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            uri << (char) c;
        else if (c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }
    return uri;
}

} // namespace bexil
