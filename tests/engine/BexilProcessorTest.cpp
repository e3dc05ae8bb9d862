/*
 * Tests the processor's host-facing shape: how many output buses it declares as a plugin or as a
 * standalone, which bus layouts it accepts, and basics such as its name, tail length, MIDI flags
 * and programs. The bus tests build processors directly with an explicit HostKind. One of them
 * instead sets JUCE's static wrapper type before using the default constructor, then restores it.
 * The ProcessorFixture tests check pad-output clamping, that prepareToPlay keeps its rate on
 * invalid input, the fresh transport and status fields, and that a stopped processor renders exact
 * silence.
 */
#include "tests/support/ProcessorFixture.h"

namespace bexil::test
{
namespace
{

using Set = juce::AudioChannelSet;

TEST (BexilProcessorBuses, PluginHasMainAndTwelvePadOutputs)
{
    BexilProcessor processor (HostKind::plugin);
    // ASSERT rather than EXPECT stops the test here, because the loop below dereferences getBus
    // for every index up to 12.
    ASSERT_EQ (processor.getBusCount (false), 13);
    EXPECT_EQ (processor.getBusCount (true), 0);
    // Expected names in bus order: Main first, then the twelve pad buses numbered 2 to 13.
    const char* names[] = { "Main",    "2 Kick",    "3 Snare",    "4 Rim",   "5 Clap",     "6 Closed Hat", "7 Open Hat",
                            "8 Low Tom", "9 Mid Tom", "10 High Tom", "11 Cymbal", "12 Cowbell", "13 Perc" };
    for (int bus = 0; bus < 13; ++bus)
    {
        auto* b = processor.getBus (false, bus);
        EXPECT_EQ (b->getName(), names[bus]);
        EXPECT_TRUE (b->isEnabled());
        EXPECT_EQ (b->getCurrentLayout(), Set::stereo());
        EXPECT_TRUE (processor.outputBusUsable (bus));
    }
    // Indices past either end are reported unusable instead of being looked up.
    EXPECT_FALSE (processor.outputBusUsable (13));
    EXPECT_FALSE (processor.outputBusUsable (-1));
}

TEST (BexilProcessorBuses, StandaloneHasOnlyMain)
{
    BexilProcessor processor (HostKind::standalone);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_TRUE (processor.outputBusUsable (0));
    EXPECT_FALSE (processor.outputBusUsable (1));
}

TEST (BexilProcessorBuses, StandaloneIsDetectedBeforeTheProcessorExists)
{
    // The standalone wrapper announces itself before it creates the processor; the buses are declared from that.
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    // The global wrapper type must be set before construction, because the default-constructed
    // processor reads it to decide its buses.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    EXPECT_TRUE (runningAsStandalone());
    BexilProcessor standalone;
    EXPECT_EQ (standalone.getBusCount (false), 1);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    EXPECT_FALSE (runningAsStandalone());
    BexilProcessor plugin;
    EXPECT_EQ (plugin.getBusCount (false), 13);
    // Restores the saved wrapper type so later tests see the global state unchanged.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
}

TEST (BexilProcessorBuses, LayoutSupport)
{
    BexilProcessor processor (HostKind::plugin);
    // Builds a layout with the main bus first, then `extras` copies of `extra`; an input bus is
    // added only when withInput is set.
    auto layoutWith = [] (Set main, Set extra, int extras, bool withInput = false, Set input = Set::disabled())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (main);
        for (int i = 0; i < extras; ++i)
            layout.outputBuses.add (extra);
        if (withInput)
            layout.inputBuses.add (input);
        return layout;
    };

    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };
    // Together the cases say: main must be stereo, each extra bus must be stereo or disabled,
    // fewer than twelve extras is still accepted, and an input bus is allowed only when disabled.
    const Case cases[] = {
        { "all stereo", layoutWith (Set::stereo(), Set::stereo(), 12), true },
        { "main only", layoutWith (Set::stereo(), Set::stereo(), 0), true },
        { "extras disabled", layoutWith (Set::stereo(), Set::disabled(), 12), true },
        { "mono main", layoutWith (Set::mono(), Set::stereo(), 12), false },
        { "disabled main", layoutWith (Set::disabled(), Set::stereo(), 12), false },
        { "mono extra", layoutWith (Set::stereo(), Set::mono(), 3), false },
        { "quad extra", layoutWith (Set::stereo(), Set::quadraphonic(), 1), false },
        { "disabled input", layoutWith (Set::stereo(), Set::stereo(), 12, true, Set::disabled()), true },
        { "stereo input", layoutWith (Set::stereo(), Set::stereo(), 12, true, Set::stereo()), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.supported) << c.what;
}

TEST (BexilProcessorBuses, DisabledBusIsNotUsable)
{
    BexilProcessor processor (HostKind::plugin);
    auto layout = processor.getBusesLayout();
    // Index 4 is the "5 Clap" bus; disabling it must leave its neighbour at index 5 usable.
    layout.outputBuses.getReference (4) = Set::disabled();
    // The usability checks only mean something if the modified layout was accepted.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    EXPECT_FALSE (processor.outputBusUsable (4));
    EXPECT_TRUE (processor.outputBusUsable (5));
}

class BexilProcessorShell : public ProcessorFixture
{
};

TEST_F (BexilProcessorShell, HostFacingBasics)
{
    EXPECT_EQ (processor->getName(), "Bexil");
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FALSE (processor->getProgramName (0).isEmpty());
    // One program: index 7 is past the end, yet it returns the same non-empty name as program 0.
    EXPECT_EQ (processor->getProgramName (0), processor->getProgramName (7));
}

TEST_F (BexilProcessorShell, SetPadOutputClamps)
{
    struct Case
    {
        int out;
        float stored;
    };
    // The out value clamps to 0..12: 20 is stored as 12, -1 as 0, and 5 is kept as is, all as
    // float parameter values.
    for (auto c : { Case { 20, 12.0f }, Case { -1, 0.0f }, Case { 5, 5.0f } })
    {
        processor->setPadOutput (3, c.out);
        EXPECT_EQ (processor->padParamValue (3, "out"), c.stored) << c.out;
    }
    // Pad n gets output n + 1, so no pad takes output 0, the value routeAllPadsToMain writes.
    processor->routeAllPadsToOwnOutputs();
    for (int pad = 0; pad < numPads; ++pad)
        EXPECT_EQ (processor->padParamValue (pad, "out"), (float) pad + 1);
    processor->routeAllPadsToMain();
    for (int pad = 0; pad < numPads; ++pad)
        EXPECT_EQ (processor->padParamValue (pad, "out"), 0.0f);
}

TEST_F (BexilProcessorShell, PrepareKeepsTheRateWhenTheHostSendsNonsense)
{
    // A valid rate first, so there is a previous value to keep.
    processor->prepareToPlay (44100.0, 256);
    // Zero, negative, NaN and infinite rates are each ignored, leaving sampleRate at 44100.
    for (double bad : { 0.0, -48000.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        processor->prepareToPlay (bad, 256);
        EXPECT_EQ (processor->sampleRate, 44100.0) << bad;
    }
}

TEST_F (BexilProcessorShell, FreshTransportAndStatus)
{
    EXPECT_EQ (processor->kitName, "Bexil Classic");
    EXPECT_EQ (processor->currentPatternIndex.load(), 0);
    EXPECT_EQ (processor->queuedPatternIndex.load(), -1);
    EXPECT_EQ (processor->bpm, 120.0);
    EXPECT_EQ (processor->timeSigNumerator.load(), 4);
    EXPECT_EQ (processor->timeSigDenominator.load(), 4);
    EXPECT_EQ (processor->chainCount.load(), 0);
    EXPECT_EQ (processor->statusStep.load(), -1);
    // Capacity is checked rather than size: the event list is reserved up front, before any block
    // is rendered.
    EXPECT_GE (processor->events.capacity(), 1024u);
    EXPECT_EQ (processor->factorySampleData.size(), 55u);
}

TEST_F (BexilProcessorShell, StoppedProcessorIsSilentAndFinite)
{
    // Eight 512-sample blocks without transport must produce no NaN or infinity, and a magnitude
    // of exactly zero.
    const auto out = renderBlocks (8, 512);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

} // namespace
} // namespace bexil::test
