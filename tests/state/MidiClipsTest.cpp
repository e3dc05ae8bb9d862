/*
 * Tests the MIDI clip writers. makePatternClip and makeChainClip write long notes on channel 1
 * keyed by pattern slot, with key 32 over fills. renderPatternToMidi and renderChainToMidi write
 * the drum hits on channel 10. Each MidiFile is written to memory as type 1 and examined two ways.
 * readBack runs JUCE's reader and pairs note-ons with note-offs into sorted Note values. parseRaw
 * walks the first track's bytes, so the written order of events at one tick stays visible. Table
 * cases fix exact notes for flams, ratchets, swing, fills and crashes, and a seeded random run
 * checks that every clip is well formed.
 */
#include "state/MidiClips.h"

#include "engine/BexilProcessor.h"
#include "tests/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

namespace bexil::test
{
namespace
{

/** One note as a reader sees it: ticks, channel 1..16, key and note-on velocity. */
struct Note
{
    int on = 0;
    int off = 0;
    int channel = 0;
    int key = 0;
    int velocity = 0;

    bool operator== (const Note&) const = default;
    // Sorts by start tick, then key, then end, channel and velocity. Both the read notes and the
    // expected ones are sorted before comparing, so cases may list notes in any order.
    bool operator<(const Note& o) const
    {
        return std::tie (on, key, off, channel, velocity) < std::tie (o.on, o.key, o.off, o.channel, o.velocity);
    }
};

// Lets a failing EXPECT_EQ on note lists print ticks, channel, key and velocity.
std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{" << n.on << ".." << n.off << " ch" << n.channel << " key " << n.key << " vel " << n.velocity << "}";
}

// Writes the file as MIDI type 1 into memory. The write's success is checked, and the bytes are
// returned either way.
juce::MemoryBlock writeToMemory (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, 1));
    return out.getMemoryBlock();
}

/** What JUCE's own reader makes of a written clip. */
struct ReadBack
{
    bool ok = false;
    // fileType stays at -1 until the reader reports the type stored in the header.
    int fileType = -1;
    int ticksPerQuarter = 0;
    int tracks = 0;
    juce::String trackName;
    // firstEventTime and endOfTrack stay at -1 when no such event was seen.
    double firstEventTime = -1.0;
    double endOfTrack = -1.0;
    bool endOfTrackIsLast = false;
    std::vector<Note> notes;
    // Note-ons for which JUCE finds no matching key-up; they are counted and left out of notes.
    int unmatchedNoteOns = 0;
};

ReadBack readBack (const juce::MemoryBlock& data)
{
    ReadBack r;
    juce::MemoryInputStream in (data, false);
    juce::MidiFile file;
    r.ok = file.readFrom (in, true, &r.fileType);
    // getTimeFormat gives the header's ticks per quarter note. Nothing converts the timestamps to
    // seconds, so they stay in ticks.
    r.ticksPerQuarter = file.getTimeFormat();
    r.tracks = file.getNumTracks();
    // A failed read, or a file with no track, returns with the remaining fields at their initial
    // values.
    if (!r.ok || r.tracks < 1)
        return r;

    // Only the first track is examined.
    const auto& track = *file.getTrack (0);
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (i == 0)
            r.firstEventTime = m.getTimeStamp();
        if (m.isTrackNameEvent())
            r.trackName = m.getTextFromTextMetaEvent();
        if (m.isEndOfTrackMetaEvent())
        {
            r.endOfTrack = m.getTimeStamp();
            r.endOfTrackIsLast = i == track.getNumEvents() - 1;
        }
        if (m.isNoteOn())
        {
            // getIndexOfMatchingKeyUp gives the index of the event that ends this note; that
            // event's tick becomes the note's end.
            const int off = track.getIndexOfMatchingKeyUp (i);
            if (off < 0)
            {
                ++r.unmatchedNoteOns;
                continue;
            }
            r.notes.push_back ({(int) m.getTimeStamp(), (int) track.getEventPointer (off)->message.getTimeStamp(),
                                m.getChannel(), m.getNoteNumber(), m.getVelocity()});
        }
    }
    std::sort (r.notes.begin(), r.notes.end());
    return r;
}

/** The track as written, byte by byte: JUCE's reader re-sorts events at equal ticks, so the written order can only
    be checked on the raw file. */
struct RawEvent
{
    int64_t tick = 0;
    // The status byte is stored explicitly, so a running-status event reads like a full one. Meta
    // events keep FF, their type and their data, but not the length.
    std::vector<uint8_t> bytes;
};

struct RawFile
{
    // Empty when the bytes parsed. Otherwise it names the first problem, and the other fields hold
    // what was read before it.
    juce::String error;
    int format = -1;
    int tracks = -1;
    int division = -1;
    std::vector<RawEvent> events;
    // True when any bytes follow the first track, such as a second track.
    bool trailingBytes = false;
};

// Parses the Standard MIDI File header and the first track by hand. Only meta events and channel
// messages are accepted; any other system message fails the parse.
RawFile parseRaw (const juce::MemoryBlock& block)
{
    RawFile f;
    const auto* d = static_cast<const uint8_t*> (block.getData());
    const size_t size = block.getSize();
    size_t pos = 0;
    // need checks that n more bytes from pos fit in the block. be reads an n-byte big-endian
    // number at pos and advances past it.
    auto need = [&] (size_t n) { return pos + n <= size; };
    auto be = [&] (int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | d[pos++];
        return v;
    };

    // 14 bytes are needed: the MThd tag, a 4-byte length that must be 6, and format, track count
    // and division of 2 bytes each.
    if (!need (14) || std::memcmp (d, "MThd", 4) != 0)
        return f.error = "no header", f;
    pos = 4;
    if (be (4) != 6)
        return f.error = "header length", f;
    f.format = (int) be (2);
    f.tracks = (int) be (2);
    f.division = (int) be (2);
    // The first track's 8-byte header must follow directly. Its length must fit in what remains,
    // and end marks where its events stop.
    if (!need (8) || std::memcmp (d + pos, "MTrk", 4) != 0)
        return f.error = "no track", f;
    pos += 4;
    const size_t length = be (4);
    if (!need (length))
        return f.error = "track length", f;
    const size_t end = pos + length;

    // Reads a variable-length number of at most four bytes, seven bits per byte, with the high bit
    // set on every byte but the last. Running past the track end, or needing a fifth byte, fails.
    // Example: bytes 81 40 give 1 × 128 + 64 = 192.
    auto varLen = [&] (uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (pos >= end)
                return false;
            const auto b = d[pos++];
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    };

    int64_t tick = 0;
    uint8_t running = 0;
    while (pos < end)
    {
        uint32_t delta = 0;
        if (!varLen (delta))
            return f.error = "delta", f;
        // Deltas accumulate into absolute ticks.
        tick += delta;
        if (pos >= end)
            return f.error = "event cut", f;
        RawEvent e;
        e.tick = tick;
        // A byte below 0x80 is data, so the last channel status is reused without consuming a
        // byte. With no earlier channel status, the track is malformed.
        uint8_t status = d[pos];
        if (status >= 0x80)
            ++pos;
        else if (running == 0)
            return f.error = "running status without status", f;
        else
            status = running;
        e.bytes.push_back (status);
        // A meta event is FF, a type byte, a variable length, and that many data bytes, all of
        // which must lie inside the track.
        if (status == 0xFF)
        {
            if (pos >= end)
                return f.error = "meta cut", f;
            e.bytes.push_back (d[pos++]);
            uint32_t n = 0;
            if (!varLen (n) || pos + n > end)
                return f.error = "meta length", f;
            e.bytes.insert (e.bytes.end(), d + pos, d + pos + n);
            pos += n;
        }
        else if (status >= 0xF0)
        {
            return f.error = "unexpected system message", f;
        }
        else
        {
            // Only channel messages set running status. 0xCn and 0xDn carry one data byte and the
            // others carry two.
            running = status;
            const int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (pos + (size_t) dataBytes > end)
                return f.error = "channel message cut", f;
            e.bytes.insert (e.bytes.end(), d + pos, d + pos + dataBytes);
            pos += (size_t) dataBytes;
        }
        f.events.push_back (std::move (e));
    }
    // Bytes left over after the first track are flagged here rather than parsed.
    f.trailingBytes = end != size;
    return f;
}

// Builds an empty Pattern of length steps. The case ends below show the step sizes: 0 is a
// 240-tick sixteenth, 1 a 160-tick triplet, 2 a 480-tick eighth and 3 a 120-tick thirty-second.
Pattern makePattern (int length, int stepSize = 0, int swing = 50)
{
    Pattern p;
    p.length = length;
    p.stepSize = stepSize;
    p.swing = swing;
    return p;
}

// In the cases below, repeat 1 makes a flam and repeats 2 to 4 make that many ratchet hits.
// Condition 1 marks a fill-only step and condition 2 a never-in-fill step.
void hit (Pattern& p, int row, int step, int velocity, int repeat = 0, int condition = 0)
{
    auto& s = p.steps[(size_t) row][(size_t) step];
    s.velocity = (uint8_t) velocity;
    s.repeat = (uint8_t) repeat;
    s.condition = (uint8_t) condition;
}

using Builder = std::function<juce::MidiFile (const BexilProcessor&)>;

// Captures the slot, so each case can carry its writer and slot as one Builder.
Builder patternClip (int slot)
{
    return [slot] (const BexilProcessor& p) { return makePatternClip (p, slot); };
}
Builder patternRender (int slot)
{
    return [slot] (const BexilProcessor& p) { return renderPatternToMidi (p, slot); };
}
const Builder chainClip = [] (const BexilProcessor& p) { return makeChainClip (p); };
const Builder chainRender = [] (const BexilProcessor& p) { return renderChainToMidi (p); };

class MidiClipsTest : public ProcessorFixture
{
protected:
    // Clears every pattern slot and the chain, and restores the default timing, so each case
    // starts from the same state.
    void resetProcessor()
    {
        for (int slot = 0; slot < numPatterns; ++slot)
            processor->writeLivePattern (slot, Pattern{});
        processor->setChain ({});
        setTiming (4, 4, 120.0, 22.0f);
    }

    // Stores the time signature and the tempo in the processor's atomics, and sets the flam time
    // in milliseconds through its parameter.
    void setTiming (int numerator, int denominator, double bpm, float flamMs)
    {
        processor->timeSigNumerator.store (numerator);
        processor->timeSigDenominator.store (denominator);
        processor->statusBpm.store (bpm);
        setParameterValue (processor->parameters, "flam", flamMs);
    }
};

struct ClipCase
{
    const char* name;
    std::function<void (BexilProcessor&)> setUp;
    Builder build;
    juce::String trackName;
    // Tick of the end-of-track event, which is the clip's length.
    int endTick;
    std::vector<Note> notes;
    int onlyKey = -1; // compare only the notes of this key
};

// Expected note of a render: channel 10, the pad's drum key, and the hit's velocity.
Note drum (int on, int off, int key, int velocity)
{
    return {on, off, 10, key, velocity};
}
// Expected note of a pattern or chain clip: channel 1 and velocity 100, with the key given by the
// case.
Note clip (int on, int off, int key)
{
    return {on, off, 1, key, 100};
}

// Timing used below unless a case sets its own: 4/4, 120 BPM, flam 22 ms (0.044 beat = 42.24 ticks).
std::vector<ClipCase> clipCases()
{
    std::vector<ClipCase> cases;

    // At 960 ticks per quarter, sixteen 240-tick steps end at 3840, and the single note spans the
    // whole pattern keyed by slot 10. The next cases: 12 triplets × 160 = 1920, and one eighth =
    // 480.
    cases.push_back ({"pattern clip of B3, sixteen sixteenths",
                      [] (BexilProcessor& p) { p.writeLivePattern (10, makePattern (16)); },
                      patternClip (10),
                      "Bexil pattern B3",
                      3840,
                      {clip (0, 3840, 10)}});
    cases.push_back ({"pattern clip of A6, twelve triplet steps",
                      [] (BexilProcessor& p) { p.writeLivePattern (5, makePattern (12, 1)); },
                      patternClip (5),
                      "Bexil pattern A6",
                      1920,
                      {clip (0, 1920, 5)}});
    cases.push_back ({"pattern clip of D8, one eighth step",
                      [] (BexilProcessor& p) { p.writeLivePattern (31, makePattern (1, 2)); },
                      patternClip (31),
                      "Bexil pattern D8",
                      480,
                      {clip (0, 480, 31)}});

    // The slot note spans both passes of pattern 0, 7680 ticks. Key 32 marks the fill over the
    // last 4/4 bar of 3840 ticks.
    cases.push_back ({"chain clip: A1 twice with a fill in 4/4",
                      [] (BexilProcessor& p) {
                          p.setChain ({{0, 2, true}});
                      },
                      chainClip,
                      "Bexil chain clip",
                      7680,
                      {clip (0, 7680, 0), clip (3840, 7680, 32)}});
    // A 3/4 bar is 2880 ticks, so the first entry's fill starts at 7680 - 2880 = 4800. Pattern 1
    // lasts only 1920 ticks, less than a bar, so its fill covers just 7680..9600.
    cases.push_back ({"chain clip in 3/4: fill over the last bar, but never longer than one pass",
                      [] (BexilProcessor& p)
                      {
                          p.timeSigNumerator.store (3);
                          p.writeLivePattern (1, makePattern (8));
                          p.setChain ({{0, 2, true}, {1, 1, true}});
                      },
                      chainClip,
                      "Bexil chain clip",
                      9600,
                      {clip (0, 7680, 0), clip (4800, 7680, 32), clip (7680, 9600, 1), clip (7680, 9600, 32)}});
    // A 7/8 bar is 3.5 beats, or 3360 ticks, so the fill starts at 3840 - 3360 = 480.
    cases.push_back ({"chain clip in 7/8: a bar is three and a half beats",
                      [] (BexilProcessor& p)
                      {
                          p.timeSigNumerator.store (7);
                          p.timeSigDenominator.store (8);
                          p.setChain ({{0, 1, true}});
                      },
                      chainClip,
                      "Bexil chain clip",
                      3840,
                      {clip (0, 3840, 0), clip (480, 3840, 32)}});
    // An empty chain gives a clip of length 0 with no notes.
    cases.push_back ({"chain clip of an empty chain", [] (BexilProcessor&) {}, chainClip, "Bexil chain clip", 0, {}});

    // Twelve empty eighth steps make 12 × 480 = 5760 ticks and no notes.
    cases.push_back ({"render of an empty pattern holds only its name and length",
                      [] (BexilProcessor& p) { p.writeLivePattern (3, makePattern (12, 2)); },
                      patternRender (3),
                      "Bexil A4",
                      5760,
                      {}});

    // 22 ms at 120 BPM is 42.24 ticks. The grace note runs 0..34, since 0.8 × 42.24 rounds to 34,
    // at half velocity. The main note starts at 42 and lasts 120 ticks, half a sixteenth. Half of
    // 127 gives 63, and velocity 1 stays 1.
    cases.push_back ({"flam: grace at half velocity for 0.8 of the flam, main note one flam later",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16);
                          hit (pat, 0, 0, 100, 1);
                          hit (pat, 0, 4, 1, 1);
                          hit (pat, 0, 8, 127, 1);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (0, 34, 36, 50), drum (42, 162, 36, 100), drum (960, 994, 36, 1), drum (1002, 1122, 36, 1),
                       drum (1920, 1954, 36, 63), drum (1962, 2082, 36, 127)}});
    // At 100 BPM, 30 ms is 48 ticks. The grace note runs 0..38 (0.8 × 48 = 38.4) at velocity 40,
    // and the main note starts at 48.
    cases.push_back ({"flam follows the tempo of the last block and the flam time",
                      [] (BexilProcessor& p)
                      {
                          p.statusBpm.store (100.0);
                          setParameterValue (p.parameters, "flam", 30.0f); // 0.05 beat
                          auto pat = makePattern (16);
                          hit (pat, 3, 0, 80, 1);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (0, 38, 39, 40), drum (48, 168, 39, 80)}});

    // Repeat n spreads n hits over the step. Three hits are 80 ticks apart and 40 long, at 70, 85
    // and 100 of 100. Four hits are 60 apart and 30 long, at 70, 80, 90 and 100. Two hits of 90
    // give 63 and 90, and velocity 1 stays 1 on every hit.
    cases.push_back ({"ratchets of 2, 3 and 4: velocities rise from 0.7 to 1.0 of the step's",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16);
                          hit (pat, 1, 0, 100, 3);
                          hit (pat, 2, 4, 100, 4);
                          hit (pat, 3, 8, 90, 2);
                          hit (pat, 4, 12, 1, 4);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (0, 40, 38, 70), drum (80, 120, 38, 85), drum (160, 200, 38, 100), drum (960, 990, 37, 70),
                       drum (1020, 1050, 37, 80), drum (1080, 1110, 37, 90), drum (1140, 1170, 37, 100),
                       drum (1920, 1980, 39, 63), drum (2040, 2100, 39, 90), drum (2880, 2910, 42, 1),
                       drum (2940, 2970, 42, 1), drum (3000, 3030, 42, 1), drum (3060, 3090, 42, 1)}});

    // Swing 75 moves step 1 from 240 to 360, while steps 0 and 2 stay on the grid.
    cases.push_back ({"swing 75 puts odd sixteenths an eighth of a beat late",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16, 0, 75);
                          for (int j = 0; j < 3; ++j)
                              hit (pat, 4, j, 80);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (0, 120, 42, 80), drum (360, 480, 42, 80), drum (480, 600, 42, 80)}});
    // Triplet step 1 lands at 160 + 35 = 195 and lasts 80 ticks. In the second entry,
    // thirty-second step 3 lands at 1920 + 360 + 24 = 2304 and lasts 60 ticks.
    cases.push_back ({"swing on triplets and thirty-seconds rounds to the nearest tick",
                      [] (BexilProcessor& p)
                      {
                          auto triplets = makePattern (12, 1, 61);
                          hit (triplets, 4, 1, 80);
                          p.writeLivePattern (0, triplets);
                          auto thirtySeconds = makePattern (8, 3, 60);
                          hit (thirtySeconds, 5, 3, 90);
                          p.writeLivePattern (1, thirtySeconds);
                          p.setChain ({{0, 1, false}, {1, 1, false}});
                      },
                      chainRender,
                      "Bexil chain",
                      2880,
                      {drum (195, 275, 42, 80), drum (2304, 2364, 46, 90)}});

    // Step 0 is fill-only and dropped. Step 4, at 960, is never-in-fill and is written because the
    // render has no fill.
    cases.push_back ({"pattern render leaves fill-only steps out and writes never-in-fill steps",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16);
                          hit (pat, 0, 0, 100, 0, 1);
                          hit (pat, 0, 4, 100, 0, 2);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (960, 1080, 36, 100)}});
    // Pattern 0 plays twice with a fill on the second pass. Step 8 (never-in-fill) sounds only at
    // 1920, step 4 (fill-only) only at 3840 + 960 = 4800, and row 1's step 12 in both passes. No
    // key 49 appears after the fill.
    cases.push_back ({"chain render plays fill-only steps in the fill bar only, and brings no crash after it",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16);
                          hit (pat, 0, 4, 100, 0, 1);
                          hit (pat, 0, 8, 110, 0, 2);
                          hit (pat, 1, 12, 90);
                          p.writeLivePattern (0, pat);
                          p.setChain ({{0, 2, true}, {1, 1, false}});
                      },
                      chainRender,
                      "Bexil chain",
                      11520,
                      {drum (1920, 2040, 36, 110), drum (2880, 3000, 38, 90), drum (4800, 4920, 36, 100),
                       drum (6720, 6840, 38, 90)}});

    // After pattern 0's fill, the next entry of sixteen 480-tick eighths starts at 3840 with a
    // crash of 127 lasting 240 ticks. Its own cymbal on step 1 follows at 4320. Only key 49 is
    // compared.
    cases.push_back ({"crash after a fill without a cymbal on the next slot's first step",
                      [] (BexilProcessor& p)
                      {
                          auto next = makePattern (16, 2);
                          hit (next, 9, 1, 60);
                          p.writeLivePattern (1, next);
                          p.setChain ({{0, 1, true}, {1, 1, false}});
                      },
                      chainRender,
                      "Bexil chain",
                      11520,
                      {drum (3840, 4080, 49, 127), drum (4320, 4560, 49, 60)},
                      49});
    // The next slot's own two-hit ratchet on step 0, at 63 and 90, is all key 49 shows; no added
    // crash appears.
    cases.push_back ({"no crash when the next slot has its own cymbal on step 0",
                      [] (BexilProcessor& p)
                      {
                          auto next = makePattern (16);
                          hit (next, 9, 0, 90, 2);
                          p.writeLivePattern (1, next);
                          p.setChain ({{0, 1, true}, {1, 1, false}});
                      },
                      chainRender,
                      "Bexil chain",
                      7680,
                      {drum (3840, 3900, 49, 63), drum (3960, 4020, 49, 90)},
                      49});
    // The fill is on the chain's last entry, so nothing follows it and no crash is written.
    cases.push_back ({"no crash after the last slot's fill",
                      [] (BexilProcessor& p) {
                          p.setChain ({{0, 1, false}, {0, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      7680,
                      {},
                      49});

    // The fill entry covers 3840..7680, and its last beat, 6720..7680, plays snares at 70, 85, 100
    // and 127. Row 1's hit at 5760 lies before that beat and stays. The kick on row 0 and row 11's
    // hit stay. Row 6's hit on step 13 is dropped.
    cases.push_back (
        {"automatic fill, variant 0: rows 1..8 give way to the snare table over the last beat",
         [] (BexilProcessor& p)
         {
             auto pat = makePattern (16);
             hit (pat, 1, 8, 100);
             for (int j = 12; j < 16; ++j)
                 hit (pat, 1, j, 100);
             hit (pat, 0, 12, 100);
             hit (pat, 6, 13, 100);
             hit (pat, 11, 14, 100);
             p.writeLivePattern (0, pat);
             p.setChain ({{1, 1, false}, {0, 1, true}});
         },
         chainRender,
         "Bexil chain",
         7680,
         {drum (5760, 5880, 38, 100), drum (6720, 6840, 36, 100), drum (6720, 6840, 38, 70), drum (6960, 7080, 38, 85),
          drum (7200, 7320, 38, 100), drum (7200, 7320, 54, 100), drum (7440, 7560, 38, 127)}});
    // The fill entry is third, so its last beat is 10560..11520: two hits on key 48, then 45 and
    // 41.
    cases.push_back ({"automatic fill, variant 1: toms",
                      [] (BexilProcessor& p) {
                          p.setChain ({{1, 1, false}, {1, 1, false}, {0, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      11520,
                      {drum (10560, 10680, 48, 100), drum (10800, 10920, 48, 90), drum (11040, 11160, 45, 100),
                       drum (11280, 11400, 41, 127)}});
    // The last beat, 2880..3840, holds two-hit ratchets of 70 (49, 70) and 85 (59, 85), three hits
    // of 100 (70, 85, 100), then one of 127. Each hit has its own note-off.
    cases.push_back ({"automatic fill, variant 3: snare ratchets, and their note-offs",
                      [] (BexilProcessor& p) {
                          p.setChain ({{0, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      3840,
                      {drum (2880, 2940, 38, 49), drum (3000, 3060, 38, 70), drum (3120, 3180, 38, 59),
                       drum (3240, 3300, 38, 85), drum (3360, 3400, 38, 70), drum (3440, 3480, 38, 85),
                       drum (3520, 3560, 38, 100), drum (3600, 3720, 38, 127)}});
    // Twenty-four triplet steps fill 3840 ticks. The last beat holds six 160-tick steps, which get
    // 70, 70, 85, 100, 100 and 127.
    cases.push_back ({"automatic fill on triplets: six steps in four sections",
                      [] (BexilProcessor& p)
                      {
                          p.writeLivePattern (0, makePattern (24, 1));
                          p.setChain ({{1, 1, false}, {0, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      7680,
                      {drum (6720, 6800, 38, 70), drum (6880, 6960, 38, 70), drum (7040, 7120, 38, 85),
                       drum (7200, 7280, 38, 100), drum (7360, 7440, 38, 100), drum (7520, 7600, 38, 127)}});
    // Entry 1 lasts 160 ticks and the fill entry 320, so a full beat would reach back before the
    // chain start. The fill still begins at pattern 0's first step, at 160, and covers both of its
    // steps.
    cases.push_back ({"a fill window that starts after a triplet slot still holds its first step",
                      [] (BexilProcessor& p)
                      {
                          p.writeLivePattern (1, makePattern (1, 1));
                          p.writeLivePattern (0, makePattern (2, 1));
                          p.setChain ({{1, 1, false}, {0, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      480,
                      {drum (160, 240, 38, 70), drum (320, 400, 38, 100)}});
    // A two-step pattern lasts 480 ticks, half a beat. Its fill plays a two-hit ratchet on step 0
    // (49, 70) and three hits on step 1 at 240, 320 and 400 (70, 85, 100).
    cases.push_back ({"automatic fill of a pattern shorter than a beat spreads over its two steps",
                      [] (BexilProcessor& p)
                      {
                          p.writeLivePattern (2, makePattern (2));
                          p.setChain ({{2, 1, true}});
                      },
                      chainRender,
                      "Bexil chain",
                      480,
                      {drum (0, 60, 38, 49), drum (120, 180, 38, 70), drum (240, 280, 38, 70), drum (320, 360, 38, 85),
                       drum (400, 440, 38, 100)}});

    // Step 15 is swung to 3720. The flam's main note at 3762 would run past 3840, so it is cut
    // there. Of the four 60-tick ratchet hits, only those at 3720 and 3780 start before the end.
    cases.push_back ({"late swung flams and ratchets end at the pattern's end",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16, 0, 75);
                          hit (pat, 0, 15, 100, 1);
                          hit (pat, 1, 15, 100, 4);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (3720, 3750, 38, 70), drum (3720, 3754, 36, 50), drum (3762, 3840, 36, 100),
                       drum (3780, 3810, 38, 80)}});
    // In a chain, the first pass's late flam keeps its full 120 ticks, 3762..3882, because more
    // follows. Only the second pass's note is cut, at the chain end of 7680.
    cases.push_back ({"late swung flam of the chain's last slot ends at the chain's end",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16, 0, 75);
                          hit (pat, 0, 15, 100, 1);
                          p.writeLivePattern (0, pat);
                          p.setChain ({{0, 2, false}});
                      },
                      chainRender,
                      "Bexil chain",
                      7680,
                      {drum (3720, 3754, 36, 50), drum (3762, 3882, 36, 100), drum (7560, 7594, 36, 50),
                       drum (7602, 7680, 36, 100)}});
    // Step 1 is swung to 360, so its main note starts at 402 and would end at 522. The row's next
    // hit at 480 cuts it there.
    cases.push_back ({"a flam running into the next hit of its row ends where that hit starts",
                      [] (BexilProcessor& p)
                      {
                          auto pat = makePattern (16, 0, 75);
                          hit (pat, 0, 1, 100, 1);
                          hit (pat, 0, 2, 90);
                          p.writeLivePattern (0, pat);
                      },
                      patternRender (0),
                      "Bexil A1",
                      3840,
                      {drum (360, 394, 36, 50), drum (402, 480, 36, 100), drum (480, 600, 36, 90)}});

    return cases;
}

TEST_F (MidiClipsTest, ClipsReadBackNoteByNote)
{
    for (const auto& c : clipCases())
    {
        SCOPED_TRACE (c.name);
        // Each case starts from cleared slots, an empty chain and the default timing, then applies
        // its own setup.
        resetProcessor();
        c.setUp (*processor);

        const auto r = readBack (writeToMemory (c.build (*processor)));
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (r.fileType, 1);
        EXPECT_EQ (r.ticksPerQuarter, midiClipTicksPerQuarter);
        ASSERT_EQ (r.tracks, 1);
        EXPECT_EQ (r.trackName, c.trackName);
        // The track name sits at tick 0 as the first event, and end of track must be the last
        // event at the case's length.
        EXPECT_EQ (r.firstEventTime, 0.0);
        EXPECT_EQ (r.endOfTrack, (double) c.endTick);
        EXPECT_TRUE (r.endOfTrackIsLast);
        EXPECT_EQ (r.unmatchedNoteOns, 0);

        auto notes = r.notes;
        // Cases with onlyKey compare just that key, leaving aside the pattern's other hits and any
        // fill.
        if (c.onlyKey >= 0)
            std::erase_if (notes, [&] (const Note& n) { return n.key != c.onlyKey; });
        auto expected = c.notes;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (notes, expected);
    }
}

TEST_F (MidiClipsTest, PadDrumNotesFollowGeneralMidiAndClampThePad)
{
    // Pad indexes outside 0..11 clamp: -3 gives pad 0's 36, and 40 gives pad 11's 54.
    const int expected[] = {36, 38, 37, 39, 42, 46, 41, 45, 48, 49, 56, 54};
    for (int pad = 0; pad < numPads; ++pad)
        EXPECT_EQ (padMidiNotes (pad), expected[pad]) << pad;
    EXPECT_EQ (padMidiNotes (-3), 36);
    EXPECT_EQ (padMidiNotes (40), 54);
}

/** Checks what a reader needs from a written clip, on the raw bytes; returns the first fault found. */
juce::String checkWrittenClip (const juce::MemoryBlock& data, int channel, int expectedEnd)
{
    const auto f = parseRaw (data);
    if (f.error.isNotEmpty())
        return "unreadable: " + f.error;
    // The header must say type 1, one track and midiClipTicksPerQuarter, with nothing after the
    // track.
    if (f.format != 1 || f.tracks != 1 || f.division != midiClipTicksPerQuarter || f.trailingBytes)
        return "header";
    if (f.events.size() < 2)
        return "too few events";
    // FF 03, the track name, must come first at tick 0. FF 2F with no data, end of track, must
    // come last at the clip's end.
    const auto& first = f.events.front();
    if (first.tick != 0 || first.bytes.size() < 2 || first.bytes[0] != 0xFF || first.bytes[1] != 3)
        return "first event is not the track name at 0";
    const auto& last = f.events.back();
    if (last.bytes != std::vector<uint8_t>{0xFF, 0x2F} || last.tick != expectedEnd)
        return "last event is not the end of track at " + juce::String (expectedEnd);

    // Between those two events only 3-byte note-ons and note-offs on the given channel are
    // allowed. A sounding key may not start again, and a note-off needs velocity 0 and a tick
    // later than its note-on. Every note must be closed by the end.
    std::map<int, int64_t> sounding; // key -> tick of its note-on
    for (size_t i = 1; i + 1 < f.events.size(); ++i)
    {
        const auto& e = f.events[i];
        const auto& b = e.bytes;
        const juce::String where = " at tick " + juce::String (e.tick);
        if (b.size() != 3)
            return "unexpected event" + where;
        const int type = b[0] & 0xF0;
        // The low nibble of the status byte is the channel minus one, so channel 10 appears as 9.
        if ((b[0] & 0x0F) + 1 != channel)
            return "channel" + where;
        if (type == 0x90)
        {
            if (b[2] < 1 || b[2] > 127)
                return "velocity" + where;
            if (sounding.count (b[1]) != 0)
                return "note-on of a sounding key " + juce::String (b[1]) + where;
            sounding[b[1]] = e.tick;
        }
        else if (type == 0x80)
        {
            if (b[2] != 0)
                return "note-off velocity" + where;
            const auto it = sounding.find (b[1]);
            if (it == sounding.end())
                return "note-off without note-on" + where;
            if (it->second >= e.tick)
                return "note-off not after its note-on" + where;
            sounding.erase (it);
        }
        else
        {
            return "unexpected message" + where;
        }
    }
    if (!sounding.empty())
        return "note left sounding at the end of track";
    return {};
}

int endTick (double beats)
{
    // Converts beats to ticks, rounding to the nearest tick: 3.5 beats give 3360.
    return (int) std::llround (beats * midiClipTicksPerQuarter);
}

TEST_F (MidiClipsTest, RandomPatternsAndChainsWriteWellFormedClips)
{
    // A fixed seed, so every run draws the same 150 setups.
    juce::Random random (0x5eed);
    for (int iteration = 0; iteration < 150; ++iteration)
    {
        SCOPED_TRACE ("iteration " + std::to_string (iteration));
        const int denominators[] = {1, 2, 4, 8, 16};
        // Numerator 1..15 (the end of a Range is excluded), a denominator from 1 to 16, tempo
        // 20..400 BPM and flam 5..60 ms.
        setTiming (random.nextInt ({1, 16}), denominators[random.nextInt (5)], 20.0 + random.nextDouble() * 380.0,
                   5.0f + random.nextFloat() * 55.0f);

        const int usedSlots = 4;
        for (int slot = 0; slot < usedSlots; ++slot)
        {
            // Length 1..64 steps, any of the four step sizes, and swing 50..75. Each step of each
            // row is hit with a probability of up to 0.5, with velocity 1..127, repeat 0..4 and
            // condition 0..2.
            auto pat = makePattern (random.nextInt ({1, 65}), random.nextInt (4), random.nextInt ({50, 76}));
            const float density = random.nextFloat() * 0.5f;
            for (int row = 0; row < patternRows; ++row)
                for (int j = 0; j < maxSteps; ++j)
                    if (random.nextFloat() < density)
                        hit (pat, row, j, random.nextInt ({1, 128}), random.nextInt (5), random.nextInt (3));
            processor->writeLivePattern (slot, pat);
        }
        std::vector<ChainSlot> chain;
        // Zero to six entries, each naming one of the four written slots, repeated 1..4 times,
        // with or without a fill.
        for (int k = random.nextInt (7); --k >= 0;)
            chain.push_back ({random.nextInt (usedSlots), random.nextInt ({1, 5}), random.nextBool()});
        processor->setChain (chain);

        // The chain's length in beats is the sum, over all entries, of repeats times that
        // pattern's beats; both chain writers must end there.
        double chainBeats = 0.0;
        for (const auto& s : chain)
            chainBeats += s.repeats * processor->patternBeats (s.pattern);
        const int slot = random.nextInt (usedSlots);

        struct Written
        {
            const char* what;
            juce::MidiFile file;
            int channel;
            int end;
        };
        // Clips go to channel 1 and renders to channel 10. The pattern writers end at the chosen
        // slot's length.
        const Written clips[] = {
            {"pattern clip", makePatternClip (*processor, slot), 1, endTick (processor->patternBeats (slot))},
            {"pattern render", renderPatternToMidi (*processor, slot), 10, endTick (processor->patternBeats (slot))},
            {"chain clip", makeChainClip (*processor), 1, endTick (chainBeats)},
            {"chain render", renderChainToMidi (*processor), 10, endTick (chainBeats)},
        };
        for (const auto& w : clips)
        {
            const auto data = writeToMemory (w.file);
            EXPECT_EQ (checkWrittenClip (data, w.channel, w.end), juce::String()) << w.what;
            // JUCE's reader must also find every note-on closed and end of track last.
            const auto r = readBack (data);
            EXPECT_EQ (r.unmatchedNoteOns, 0) << w.what;
            EXPECT_TRUE (r.endOfTrackIsLast) << w.what;
        }
    }
}

/** Index of the first raw event at a tick with the given status byte and key, or -1. */
int findEvent (const RawFile& f, int64_t tick, uint8_t status, uint8_t key)
{
    for (size_t i = 0; i < f.events.size(); ++i)
        if (f.events[i].tick == tick && f.events[i].bytes.size() == 3 && f.events[i].bytes[0] == status &&
            f.events[i].bytes[1] == key)
            return (int) i;
    return -1;
}

TEST_F (MidiClipsTest, AdjacentSlotsOfOnePatternCloseTheNoteBeforeReopeningIt)
{
    resetProcessor();
    // A swung last step ends exactly where the next pass's first step starts.
    auto pat = makePattern (16, 0, 75);
    hit (pat, 0, 0, 100);
    hit (pat, 0, 15, 100);
    processor->writeLivePattern (0, pat);
    // The same key ends and starts again at 3840 in both writers: key 0 for the clip's slot note,
    // and key 36 for the render's row-0 hit.
    processor->setChain ({{0, 1, false}, {0, 1, false}});

    const struct
    {
        const char* what;
        juce::MidiFile file;
        // on and off are status bytes that include the channel: 0x90 and 0x80 for channel 1, 0x99
        // and 0x89 for channel 10.
        uint8_t on, off, key;
    } cases[] = {
        {"chain clip", makeChainClip (*processor), 0x90, 0x80, 0},
        {"chain render", renderChainToMidi (*processor), 0x99, 0x89, 36},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = parseRaw (writeToMemory (c.file));
        ASSERT_EQ (f.error, juce::String());
        const int off = findEvent (f, 3840, c.off, c.key);
        const int on = findEvent (f, 3840, c.on, c.key);
        ASSERT_GE (off, 0);
        ASSERT_GE (on, 0);
        // The note-off must come first in the written bytes. JUCE's reader re-sorts events at one
        // tick, so only the raw order shows this.
        EXPECT_LT (off, on);
    }
}

} // namespace
} // namespace bexil::test
