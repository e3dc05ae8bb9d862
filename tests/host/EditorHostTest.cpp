// Opens the built plug-in's editor in a window the way a host does, while another thread renders, and closes it
// again: repeatedly, and with two instances open at once. JUCE's assertions and leak detector report on stderr;
// ctest fails these tests when they print (see CMakeLists.txt).

#include "engine/UnsavedChanges.h"
#include "tests/host/HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{

/** The host's audio thread: plays blocks with the transport running, paced roughly like a sound card. */
class RenderThread
{
public:
    explicit RenderThread (juce::AudioPluginInstance& instance)
        : thread ([this, &instance]
                  {
                      juce::AudioBuffer<float> buffer (instance.getTotalNumOutputChannels(), 512);
                      juce::MidiBuffer midi;
                      while (! stop.load())
                      {
                          buffer.clear();
                          midi.clear();
                          if (const int note = noteOn.exchange (-1); note >= 0)
                              midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                          if (const int note = noteOff.exchange (-1); note >= 0)
                              midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                          instance.processBlock (buffer, midi);
                          transport.advance (512, 48000.0);
                          std::this_thread::sleep_for (std::chrono::milliseconds (5));
                      }
                  })
    {
    }

    ~RenderThread()
    {
        stop = true;
        thread.join();
    }

    bexil::hosttest::HostTransport transport;
    // A note the next block starts or ends (-1: none), as a host plays a MIDI clip.
    std::atomic<int> noteOn{-1};
    std::atomic<int> noteOff{-1};

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** A loaded instance with its transport playing and the audio thread running. */
struct HostedInstance
{
    HostedInstance()
    {
        juce::String error;
        instance = bexil::hosttest::loadBexil (48000.0, 512, &error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        instance->setRateAndBufferSizeDetails (48000.0, 512);
        instance->prepareToPlay (48000.0, 512);
        render = std::make_unique<RenderThread> (*instance);
        render->transport.playing = true;
        instance->setPlayHead (&render->transport);
    }

    ~HostedInstance()
    {
        render.reset();
        if (instance != nullptr)
            instance->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<RenderThread> render;
};

/** The host's window around a plug-in editor; closing deletes the editor first, as hosts do. */
class EditorWindow
{
public:
    explicit EditorWindow (juce::AudioPluginInstance& instance)
        : editor (instance.createEditorIfNeeded()), window ("Bexil", juce::Colours::black, 0)
    {
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        // JUCE's X embedding (host side) answers the plug-in window's configure events with an asynchronous call
        // that holds a plain pointer to itself: let those run before the window goes, as a host's busy message loop
        // would, or the call lands on a deleted object.
        settle();
        window.clearContentComponent();
        editor.reset();
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (400); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window;
};

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Canvas points of the controls a user reaches for: the beat grid's cell of step 6 in the snare row, the SWING knob
// of the pattern panel, the arrow to the next kit, the chain editor's EDIT pill and the pattern button of A3.
const juce::Point<int> snareStep6{16 + 168 + 333 + 33, 382 + 22 + 16 + 8};
const juce::Point<int> swingKnob{16 + 197, 190 + 137};
const juce::Point<int> nextKitArrow{528 + 15, 15 + 15};
const juce::Point<int> editPill{16 + 188 + 24, 190 + 7 + 10};
const juce::Point<int> patternButton3{16 + 174 + 2 * 27 + 13, 190 + 49};
// The master panel's REC pill and the sound panel's OUTPUT menu (of the selected drum, the kick in a new editor).
const juce::Point<int> recPill{1056 + 12 + 29, 698 + 54 + 13};
const juce::Point<int> outputMenu{432 + 224 + 54, 70 + 183 + 10};

/** What a host hears of a project's unsaved changes: JUCE's hosting turns the plug-in's "set dirty" into this. */
struct ProjectChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    // With no editor open the plug-in's messages run on a thread of its own, and the call comes from there.
    std::atomic<int> count{0};
};

/** The user's mouse on the editor's canvas, through the X server: positions in canvas pixels (1280 x 900). */
class CanvasMouse
{
public:
    explicit CanvasMouse (juce::Component& editorInHost)
        : origin (editorInHost.getScreenPosition()), scale ((float) editorInHost.getWidth() / 1280.0f)
    {
    }

    bool moveTo (juce::Point<int> canvas) const
    {
        const auto p = origin + (canvas.toFloat() * scale).roundToInt();
        const bool moved = bexil::hosttest::movePointer (p.x, p.y);
        pumpMessages (40);
        return moved;
    }

    bool button (bool down) const
    {
        const bool set = bexil::hosttest::setButton (1, down);
        pumpMessages (40);
        return set;
    }

    bool click (juce::Point<int> canvas) const { return moveTo (canvas) && button (true) && button (false); }

    /** Presses, moves by the offset in a few steps as a hand does, releases. */
    bool drag (juce::Point<int> canvas, juce::Point<int> offset) const
    {
        bool ok = moveTo (canvas) && button (true);
        for (int i = 1; ok && i <= 6; ++i)
            ok = moveTo (canvas + offset * i / 6);
        return ok && button (false);
    }

private:
    juce::Point<int> origin;
    float scale;
};

std::unique_ptr<juce::XmlElement> stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return bexil::hosttest::bexilXml (block);
}

float parameterValue (const juce::XmlElement& state, const juce::String& id)
{
    if (auto* params = state.getChildByName ("PARAMS"))
        for (auto* p : params->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == id)
                return (float) p->getDoubleAttribute ("value", -1.0);
    return -1.0f;
}

/** Pumps the host's messages until the condition holds or the time is up; whether it held. */
bool pumpUntil (const std::function<bool()>& condition, int milliseconds)
{
    for (int spent = 0; spent < milliseconds; spent += 50)
    {
        if (condition())
            return true;
        pumpMessages (50);
    }
    return condition();
}

juce::String patternData (const juce::XmlElement& state, int slot)
{
    if (auto* patterns = state.getChildByName ("PATTERNS"))
        for (auto* p : patterns->getChildWithTagNameIterator ("P"))
            if (p->getIntAttribute ("i", -1) == slot)
                return p->getStringAttribute ("data");
    return {};
}

class EditorInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bexil::hosttest::ignoreXErrors();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_FAIL() << "no test display: run these tests through ctest, which starts one";

        // The editor keeps its look and scale in the XDG config folder: keep the user's own out of the test.
        configHome = juce::File::createTempFile ("config");
        configHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { configHome.deleteRecursively(); }

    /** Opens, runs, resizes through the host and closes the editor; the host's size request must take. */
    static void openResizeClose (juce::AudioPluginInstance& instance)
    {
        EditorWindow host (instance);
        ASSERT_NE (host.editor, nullptr);
        pumpMessages (300);
        host.editor->setSize (1024, 720);
        pumpMessages (150);
        EXPECT_EQ (host.editor->getBounds(), juce::Rectangle<int> (0, 0, 1024, 720));
        host.editor->setSize (1280, 900);
        pumpMessages (150);
        EXPECT_EQ (host.editor->getBounds(), juce::Rectangle<int> (0, 0, 1280, 900));
    }

    juce::File configHome;
};

TEST_F (EditorInHost, OpensResizesAndClosesTenTimesWhileTheHostPlays)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr);
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        openResizeClose (*hosted.instance);
        EXPECT_EQ (hosted.instance->getActiveEditor(), nullptr);
    }
}

TEST_F (EditorInHost, TheHostLearnsOfEditsBesidesParametersAndOfNothingItDidItself)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr);
    auto& instance = *hosted.instance;
    juce::MemoryBlock project;
    instance.getStateInformation (project);

    ProjectChanges changes;
    instance.addListener (&changes);
    {
        EditorWindow host (instance);
        ASSERT_NE (host.editor, nullptr);
        pumpMessages (600);
        EXPECT_EQ (changes.count.load(), 0) << "opening the editor";
        const CanvasMouse mouse (*host.editor);

        struct Edit
        {
            const char* what;
            std::function<bool()> gesture;
            std::function<bool (const juce::XmlElement& before, const juce::XmlElement& after)> took;
        };
        const auto patternA1Changed = [] (const juce::XmlElement& before, const juce::XmlElement& after)
        { return patternData (before, 0) != patternData (after, 0); };
        const Edit edits[] = {
            {"a click on a step of the grid", [&mouse] { return mouse.click (snareStep6); }, patternA1Changed},
            {"SWING turned",
             [&mouse] {
                 return mouse.drag (swingKnob, {0, -40});
             },
             patternA1Changed},
            {"the next kit", [&mouse] { return mouse.click (nextKitArrow); },
             [] (const juce::XmlElement& before, const juce::XmlElement& after)
             { return before.getStringAttribute ("kit") != after.getStringAttribute ("kit"); }},
            {"a pattern added to the chain in the chain editor",
             [&mouse] { return mouse.click (editPill) && mouse.click (patternButton3); },
             [] (const juce::XmlElement&, const juce::XmlElement& after) {
                 return after.getChildByName ("CHAIN") != nullptr &&
                        after.getChildByName ("CHAIN")->getNumChildElements() == 1;
             }},
        };
        for (const auto& edit : edits)
        {
            SCOPED_TRACE (edit.what);
            const auto before = stateOf (instance);
            changes.count = 0;
            const auto started = juce::Time::getMillisecondCounter();
            ASSERT_TRUE (edit.gesture()) << "the X server offers no test extension for a mouse";
            pumpMessages (600);
            const auto after = stateOf (instance);
            ASSERT_TRUE (before != nullptr && after != nullptr);
            EXPECT_TRUE (edit.took (*before, *after)) << "the gesture did not reach the editor";
            EXPECT_GE (changes.count.load(), 1);
            // On a busy machine the gesture itself can take a second: what counts is how often the host hears of it
            // over that time, not once per mouse move.
            const auto elapsed = juce::Time::getMillisecondCounter() - started;
            EXPECT_LE (changes.count.load(), 1 + (int) (elapsed / bexil::UnsavedChanges::minIntervalMs))
                << "a few times a second at most, over " << elapsed << " ms";
        }
        mouse.moveTo ({640, 5});

        // The project the host opened again: none of it is news to the host.
        changes.count = 0;
        instance.setStateInformation (project.getData(), (int) project.getSize());
        pumpMessages (800);
        EXPECT_EQ (stateOf (instance)->getStringAttribute ("kit"), "Bexil Classic") << "the state did restore";
        EXPECT_EQ (changes.count.load(), 0) << "after the host restored its state";

        // Pattern notes of a clip the host plays switch patterns, and leave the project as it was saved.
        changes.count = 0;
        for (const int note : {3, 6})
        {
            hosted.render->noteOn = note;
            pumpMessages (500);
            hosted.render->noteOff = note;
            pumpMessages (300);
        }
        EXPECT_EQ (stateOf (instance)->getIntAttribute ("pattern"), 6) << "the notes did switch patterns";
        EXPECT_EQ (changes.count.load(), 0) << "while the host plays pattern notes";
    }
    instance.removeListener (&changes);
}

// A pad's output is a parameter that hosts do not list (they list only what they may automate), and hits recorded from
// MIDI come while no editor need be open: the host hears of both, and of nothing when it loads its own project.
TEST_F (EditorInHost, TheHostLearnsOfAPadsOutputAndOfHitsRecordedWithTheEditorClosed)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr);
    auto& instance = *hosted.instance;
    juce::MemoryBlock project;
    instance.getStateInformation (project);
    const auto loadProject = [&] { instance.setStateInformation (project.getData(), (int) project.getSize()); };

    ProjectChanges changes;
    instance.addListener (&changes);

    // Before any editor has opened, the plug-in's messages run on a thread of its own.
    loadProject();
    pumpMessages (800);
    EXPECT_EQ (changes.count.load(), 0) << "the host's project loaded before the editor ever opened";

    {
        EditorWindow host (instance);
        ASSERT_NE (host.editor, nullptr);
        pumpMessages (600);
        const CanvasMouse mouse (*host.editor);
        ASSERT_TRUE (mouse.click (recPill)) << "the X server offers no test extension for a mouse";
        pumpMessages (300);
        changes.count = 0;

        // The OUTPUT menu opens as a window of its own beside the host's: its second row is "2 Kick".
        const auto windowsBefore = bexil::hosttest::viewableTopLevelWindows();
        ASSERT_TRUE (mouse.click (outputMenu));
        std::optional<bexil::hosttest::ScreenWindow> menu;
        pumpUntil (
            [&]
            {
                for (const auto& w : bexil::hosttest::viewableTopLevelWindows())
                    if (std::none_of (windowsBefore.begin(), windowsBefore.end(),
                                      [&w] (const auto& old) { return old.id == w.id; }))
                        menu = w;
                return menu.has_value();
            },
            3000);
        ASSERT_TRUE (menu.has_value()) << "the OUTPUT menu did not open";
        pumpMessages (300);
        const int rowHeight = menu->height / 13; // Main, 2 Kick ... 13 Perc
        ASSERT_TRUE (bexil::hosttest::movePointer (menu->x + menu->width / 2, menu->y + rowHeight + rowHeight / 2));
        pumpMessages (200);
        ASSERT_TRUE (bexil::hosttest::setButton (1, true) && bexil::hosttest::setButton (1, false));

        EXPECT_TRUE (pumpUntil ([&] { return changes.count.load() >= 1; }, 2000))
            << "the host hears of the kick's new output";
        EXPECT_EQ (parameterValue (*stateOf (instance), "p0_out"), 1.0f) << "the kick plays on 2 Kick";
        mouse.moveTo ({640, 5});
    }

    // The editor is closed, REC stays on, and the host's clip plays a cowbell, which lands in the pattern.
    pumpMessages (300);
    changes.count = 0;
    const auto before = stateOf (instance);
    for (int i = 0; i < 3; ++i)
    {
        hosted.render->noteOn = 56;
        pumpMessages (150);
        hosted.render->noteOff = 56;
        pumpMessages (150);
    }
    EXPECT_TRUE (pumpUntil ([&] { return changes.count.load() >= 1; }, 2000))
        << "the host hears of hits recorded while no editor is open";
    EXPECT_NE (patternData (*before, 0), patternData (*stateOf (instance), 0)) << "the hits were recorded";

    changes.count = 0;
    loadProject();
    pumpMessages (800);
    EXPECT_EQ (changes.count.load(), 0) << "the host's project loaded with the editor closed";
    EXPECT_EQ (parameterValue (*stateOf (instance), "p0_out"), 0.0f) << "the project did load";
    instance.removeListener (&changes);
}

TEST_F (EditorInHost, AHostAskingForAnotherShapeGetsTheCanvasShapeInsideIt)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr);
    EditorWindow host (*hosted.instance);
    ASSERT_NE (host.editor, nullptr);
    pumpMessages (300);

    // The host asks the view before it sizes it: the answer is the canvas's shape (give or take the rounding of
    // the host's own pixel conversions), never larger than the size asked for. The scale the editor keeps fits it.
    const juce::File settings = configHome.getChildFile ("Bexil").getChildFile ("Bexil.settings");
    for (const auto& [width, height] : { std::pair { 1758, 1010 }, { 1280, 1200 }, { 900, 900 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        host.editor->setSize (width, height);
        pumpMessages (150);
        const auto given = host.editor->getBounds();
        EXPECT_LE (given.getWidth(), width);
        EXPECT_LE (given.getHeight(), height);
        EXPECT_NEAR (given.getWidth() * 900.0 / 1280.0, given.getHeight(), 1.0);

        juce::PropertiesFile stored (settings, {});
        const double scale = stored.getDoubleValue ("scale");
        EXPECT_LE (scale * 1280.0, given.getWidth() + 1.0);
        EXPECT_LE (scale * 900.0, given.getHeight() + 1.0);
    }
}

TEST_F (EditorInHost, TwoInstancesKeepTheirEditorsOpenAtOnce)
{
    HostedInstance first, second;
    ASSERT_NE (first.instance, nullptr);
    ASSERT_NE (second.instance, nullptr);

    auto firstWindow = std::make_unique<EditorWindow> (*first.instance);
    {
        EditorWindow secondWindow (*second.instance);
        ASSERT_NE (firstWindow->editor, nullptr);
        ASSERT_NE (secondWindow.editor, nullptr);
        pumpMessages (300);
        secondWindow.editor->setSize (1024, 720);
        pumpMessages (150);
        EXPECT_EQ (secondWindow.editor->getWidth(), 1024);
        EXPECT_EQ (firstWindow->editor->getWidth(), 1280) << "one instance's resize leaves the other alone";
    }
    // The first editor outlives the second one and keeps running; then it closes while its instance lives on.
    pumpMessages (200);
    firstWindow.reset();
    pumpMessages (100);

    EditorWindow reopened (*first.instance);
    ASSERT_NE (reopened.editor, nullptr);
    pumpMessages (200);
}

} // namespace
