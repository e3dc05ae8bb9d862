#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace bexil
{

class BexilProcessor;

/** What one of the pattern panel's drag handles hands to the host: the clip, the file name it goes out under and the
    hint shown on the display. chainMode drags the whole chain, clipMode pattern-select notes instead of drum notes. */
struct DragClip
{
    juce::String fileName; // before cleaning and without ".mid"
    juce::String message;
    juce::MidiFile midi;
};

DragClip makeDragClip (const BexilProcessor& processor, bool chainMode, bool clipMode, int slot);

/** The handle's label in its mode: DRAG BEAT, DRAG CLIP, DRAG SONG, SONG CLIP. */
juce::String dragHandleLabel (bool chainMode, bool clipMode);

/** The handle's tooltip in its mode; host is the host's name for user texts ("Ardour", "the host"). */
juce::String dragHandleTooltip (bool chainMode, bool clipMode, const juce::String& host);

/** Writes the clip as a type 1 Standard MIDI File "<legal name>.mid" in the folder, replacing a file of that name
    in one step. Returns the file, or an empty File when the folder is missing or the file could not be written
    completely (nothing is left behind then, so a broken clip never reaches the host). */
juce::File writeDragClip (const DragClip& clip, const juce::File& folder);

/** A "file://" URI of an absolute path with everything but unreserved characters and "/" percent-encoded, as drop
    targets decode it. */
juce::String fileUri (const juce::File& file);

} // namespace bexil
