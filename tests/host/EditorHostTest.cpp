// Opens the built plug-in's editor in a window the way a host does, while another thread renders, and closes it
// again: repeatedly, and with two instances open at once. JUCE's assertions and leak detector report on stderr;
// ctest fails these tests when they print (see CMakeLists.txt).

#include "tests/host/HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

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

class EditorInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bexil::hosttest::ignoreXErrors();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_FAIL() << "the editor tests need a display; run them under xvfb-run";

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
