// The audio thread's work must neither allocate nor free, and must stay sound while the editor changes everything
// underneath it.

#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioChecks.h"
#include "tests/support/RenderFixture.h"

#include <atomic>
#include <thread>

namespace bexil::test
{
namespace
{

/** A processor doing as much as it can: rolls and flams on swung steps, a chain with fills, automatic fills,
    humanize, the click, recording, and a pad playing its user sample. */
void makeBusy (BexilProcessor& p)
{
    // Pattern 0 is read, edited and written back whole, so the live copy only changes through
    // writeLivePattern. Row 4 gets a hit on every column and row 3 gets a first argument of 127 on
    // columns 2, 6, 10 and 14 and 0 on the rest.
    auto a = p.readLivePattern (0);
    a.swing = 66;
    for (int col = 0; col < 16; ++col)
    {
        // The second argument cycles 4, 1, 2, 4, 1, 2, …, because col % 3 == 0 maps to 4: col 0
        // gives 4, col 1 gives 1, col 2 gives 2, col 3 gives 4.
        a.steps[4][(size_t) col] = hit (80 + col, col % 3 == 0 ? 4 : col % 3, 70);
        a.steps[3][(size_t) col] = hit (col % 4 == 2 ? 127 : 0);
    }
    p.writeLivePattern (0, a);
    auto b = p.readLivePattern (1);
    b.stepSize = 1;
    b.length = 24;
    // col % 12 picks the row, so the even columns 0 to 22 hit rows 0, 2, 4, 6, 8 and 10 twice
    // each: col 2 and col 14 both land on row 2. The last argument cycles 0, 2, 1.
    for (int col = 0; col < 24; col += 2)
        b.steps[(size_t) (col % 12)][(size_t) col] = hit (100, 2, 90, col % 3);
    p.writeLivePattern (1, b);

    p.setChain ({ { 0, 1, true }, { 1, 2, false }, { 2, 1, true } });
    // Every id below goes through setParameterValue before any block is rendered, so the first
    // processBlock already sees these values.
    auto set = [&p] (const char* id, float v) { setParameterValue (p.parameters, id, v); };
    set ("chain", 1);
    set ("autofill", 1);
    set ("human", 0.4f);
    set ("click", 1);
    set ("comp", 0.6f);
    p.recordEnabled = true;
}

// Each call builds a new SampleData behind a shared pointer, with frames copies of value at 44100
// Hz while the tests render at 48000.
SampleRef makeSample (int frames, float value)
{
    auto s = std::make_shared<SampleData>();
    s->samples.assign ((size_t) frames, value);
    s->sampleRate = 44100.0;
    s->name = "test";
    return s;
}

/** Fills the block's MIDI: drum notes, and now and then pattern notes, the fill note and an all-notes-off. */
void fillMidi (juce::MidiBuffer& midi, int block, int blockSize)
{
    // The same MidiBuffer is refilled for every block, so the last block's events are removed
    // first.
    midi.clear();
    const int last = blockSize - 1;
    // Each block gets one channel-10 note-on. For example, block 45 with 37-sample blocks gives
    // note 41, velocity 46, at sample 8.
    midi.addEvent (juce::MidiMessage::noteOn (10, 36 + block % 40, (juce::uint8) (1 + block % 127)), block % blockSize);
    // The note-off comes 15 blocks after the note-on, and block % 8 has moved on by 7 in that
    // time, so the two name different notes.
    if (block % 37 == 5)
        midi.addEvent (juce::MidiMessage::noteOn (1, block % 8, (juce::uint8) 100), last / 2);
    if (block % 37 == 20)
        midi.addEvent (juce::MidiMessage::noteOff (1, block % 8), last / 3);
    if (block % 53 == 9)
        midi.addEvent (juce::MidiMessage::noteOn (1, 32, (juce::uint8) 100), 0);
    if (block % 101 == 50)
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 123, 0), last);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7 };
    // The system-exclusive message goes at the block's last sample every 61st block, block 0
    // included.
    if (block % 61 == 0)
        midi.addEvent (sysex, (int) sizeof (sysex), last);
}

// The processor is prepared once for 4096 samples, the largest size used, and is then fed eight
// sizes in turn, from 1 sample up to 4096.
TEST (RealTime, TheAudioThreadNeitherAllocatesNorFrees)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer's runtime owns operator new here";
    {
        // One known new/delete pair is counted first, so a zero later cannot come from a counter
        // that sees nothing.
        const ScopedAllocationCount selfCheck;
        ::operator delete (::operator new (16));
        ASSERT_EQ (selfCheck.allocations(), 1) << "the counter does not see allocations";
        ASSERT_EQ (selfCheck.releases(), 1);
    }

    BexilProcessor processor (HostKind::plugin);
    FakePlayHead head;
    head.isPlaying = true;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (48000.0, 4096);
    processor.prepareToPlay (48000.0, 4096);
    makeBusy (processor);
    processor.setUserSample (3, makeSample (20000, 0.25f));

    const int sizes[] = { 512, 1, 37, 4096, 64, 480, 2048, 7 };
    // One buffer per size is made before the loop, so their allocation happens outside every
    // counted scope.
    std::vector<juce::AudioBuffer<float>> buffers;
    for (int size : sizes)
        buffers.emplace_back (processor.getTotalNumOutputChannels(), size);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    int64_t allocations = 0, releases = 0;
    // The sizes add up to 7245 samples per cycle of eight blocks. So 3000 blocks are 375 cycles,
    // 2,716,875 samples, about 56.6 s at 48 kHz.
    for (int block = 0; block < 3000; ++block)
    {
        // The editor's side, between blocks: its own allocations are its business.
        if (block % 50 == 10)
            processor.setUserSample (3, makeSample (4000 + block, 0.1f + (float) (block % 7) * 0.1f));
        if (block % 9 == 0)
            processor.pushUiTrigger (block % 12, 40 + block % 88);
        if (block % 211 == 0)
            processor.fillRequested = true;
        // 400 is a multiple of 8, so block % 8 is 4 on blocks 300, 700, 1100 and so on, and
        // pattern 4 is selected each time.
        if (block % 400 == 300)
            processor.selectPattern (block % 8);
        if (block == 1500)
            processor.clockRunRequested = true;
        // block % 700 < 600 stops the head on blocks 2000–2099 and 2700–2799 and plays it on the
        // rest from 1500 on.
        if (block >= 1500)
            head.isPlaying = block % 700 < 600; // stop and start, with the own clock in between

        auto& buffer = buffers[(size_t) block % buffers.size()];
        // MIDI positions are computed from this block's own length, so they stay inside the
        // buffer. In the 1-sample block everything lands at sample 0.
        fillMidi (midi, block, buffer.getNumSamples());
        {
            // Only processBlock runs inside the counting scope. The editor-side calls, fillMidi
            // and the play-head advance fall outside it.
            const ScopedAllocationCount count;
            processor.processBlock (buffer, midi);
            allocations += count.allocations();
            releases += count.releases();
        }
        // The fake head only moves while playing, so it keeps its position across a stop.
        if (head.isPlaying)
            head.advance (buffer.getNumSamples(), 48000.0);
        ASSERT_TRUE (allFinite (buffer)) << block;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (releases, 0);
    // More than 100 triggers on pad 3 shows that the user sample was played while it was being
    // replaced every 50 blocks.
    EXPECT_GT (processor.padEngines[3].triggerCount.load(), 100) << "the user sample's pad was busy";
}

TEST (RealTime, ABurstOfNotesNeitherAllocatesNorGrowsTheEventList)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer's runtime owns operator new here";

    // 5,000 notes in one block: a block of 512 has room for them all; a block of 64 keeps what its list holds
    // (a hit per pad and sample, and the editor's queue) and counts the rest as dropped.
    struct Case
    {
        int blockSize;
        int64_t played;
    };
    // For 64-sample blocks the expected count is 12 * 64 + 256 = 1024, so droppedHits must read
    // 3976. For 512 it is all 5000 and none are dropped.
    for (const auto c : { Case { 512, 5000 }, Case { 64, 12 * 64 + 256 } })
    {
        // A fresh processor per case means the trigger and drop counters read below come from this
        // case alone.
        BexilProcessor processor (HostKind::plugin);
        processor.setRateAndBufferSizeDetails (48000.0, c.blockSize);
        processor.prepareToPlay (48000.0, c.blockSize);
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), c.blockSize);

        const int notes[] = { 36, 38, 37, 39, 42, 46, 41, 45, 48, 49, 56, 75 };
        juce::MidiBuffer midi;
        // 7 shares no factor with 64 or 512, so (i * 7) % blockSize visits every sample of the
        // block. For example, i = 10 in a 64-sample block lands at sample 6.
        for (int i = 0; i < 5000; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (10, notes[i % 12], (juce::uint8) (1 + i % 127)),
                           (i * 7) % c.blockSize);

        const ScopedAllocationCount count;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (count.allocations(), 0) << c.blockSize;
        EXPECT_EQ (count.releases(), 0) << c.blockSize;

        int64_t played = 0;
        for (const auto& pad : processor.padEngines)
            played += pad.triggerCount.load();
        EXPECT_EQ (played, c.played) << c.blockSize;
        EXPECT_EQ (processor.droppedHits.load(), 5000 - c.played) << c.blockSize;
        EXPECT_TRUE (allFinite (buffer)) << c.blockSize;
    }
}

// Nothing is counted here. Rendering runs on its own thread and must stay finite and keep playing
// while the main thread rewrites patterns, chain, samples and parameters as fast as it can.
TEST (RealTime, EditorChangesWhileRenderingStress)
{
    BexilProcessor processor (HostKind::plugin);
    FakePlayHead head;
    head.isPlaying = true;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    makeBusy (processor);

    // Both threads touch these flags. The audio thread writes them and the main thread reads them,
    // and finite only ever goes from true to false.
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    // The lambda captures by reference, and join is called before any of the captured locals go
    // out of scope.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 1500; ++block)
            {
                fillMidi (midi, block, 256);
                processor.processBlock (buffer, midi);
                head.advance (256, 48000.0);
                if (! allFinite (buffer))
                    finite = false;
            }
            done = true;
        });

    juce::Random random (42);
    int i = 0;
    // The number of edit rounds depends on thread scheduling, which is why the end only asks for
    // more than 10.
    while (! done)
    {
        Pattern p;
        // length falls in 1–64, stepSize in 0–3 and swing in 50–75.
        p.length = 1 + random.nextInt (64);
        p.stepSize = random.nextInt (4);
        p.swing = 50 + random.nextInt (26);
        // Forty random cells out of 12 × 64 are filled, and two draws can hit the same cell.
        for (int n = 0; n < 40; ++n)
            p.steps[(size_t) random.nextInt (12)][(size_t) random.nextInt (64)] =
                hit (random.nextInt (128), random.nextInt (5), random.nextInt (101), random.nextInt (3));
        processor.writeLivePattern (random.nextInt (8), p);
        // selectPattern gets indexes up to 31, while writeLivePattern only writes slots 0 to 7.
        processor.selectPattern (random.nextInt (32));
        // The chain length is 0–5, so an empty chain is set too.
        std::vector<ChainSlot> chain ((size_t) random.nextInt (6));
        for (auto& slot : chain)
            slot = { random.nextInt (8), 1 + random.nextInt (3), random.nextBool() };
        processor.setChain (chain);
        processor.pushUiTrigger (random.nextInt (12), random.nextInt (128));
        if (i % 8 == 0)
            processor.setUserSample (random.nextInt (12), makeSample (100 + random.nextInt (5000), 0.3f));
        setParameterValue (processor.parameters, padParamId (random.nextInt (12), "src"), (float) random.nextInt (3));
        setParameterValue (processor.parameters, padParamId (random.nextInt (12), "out"), (float) random.nextInt (13));
        setParameterValue (processor.parameters, "chain", (float) random.nextInt (2));
        setParameterValue (processor.parameters, "comp", random.nextFloat());
        processor.fillRequested = random.nextBool();
        // fillHeldByKey is true in about one round in ten.
        processor.fillHeldByKey = random.nextInt (10) == 0;
        processor.recordEnabled = random.nextBool();
        // yield lets the audio thread run between edit rounds.
        std::this_thread::yield();
        ++i;
    }
    // The join comes before the checks, so every write from the audio thread is visible to them.
    audio.join();

    EXPECT_TRUE (finite.load());
    // head.isPlaying is never cleared in this test, so the processor must still report playing.
    EXPECT_TRUE (processor.statusPlaying.load());
    EXPECT_GT (i, 10);
}

} // namespace
} // namespace bexil::test
