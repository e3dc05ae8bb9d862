#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace bexil
{

class BexilProcessor;

/** Resolution of every clip file: ticks per quarter note (one beat). */
inline constexpr int midiClipTicksPerQuarter = 960;

/** Pattern-select notes go out on channel 1, drum notes on the General MIDI drum channel. */
inline constexpr int midiClipChannel = 1;
inline constexpr int midiDrumChannel = 10;

/** The note that selects a fill when a clip drives the plug-in. */
inline constexpr int midiFillNote = 32;

/** General MIDI drum note of a pad (Kick 36 .. Percussion 54); pads outside 0..11 are clamped. */
int padMidiNotes (int pad) noexcept;

/** A clip of pattern-select notes that plays the chain when a host track feeds it back to the plug-in: one note per
    chain slot and a fill note over the last bar of each slot that has a fill. */
juce::MidiFile makeChainClip (const BexilProcessor& processor);

/** A clip holding one pattern-select note for the length of the pattern in the slot. */
juce::MidiFile makePatternClip (const BexilProcessor& processor, int slot);

/** The pattern in the slot written out as drum notes (swing, flams and ratchets included), for any drum instrument. */
juce::MidiFile renderPatternToMidi (const BexilProcessor& processor, int slot);

/** The whole chain written out once from its start as drum notes, with fill bars, automatic fills and the crash
    after a fill. */
juce::MidiFile renderChainToMidi (const BexilProcessor& processor);

} // namespace bexil
