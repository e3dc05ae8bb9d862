#include "EditorFixture.h"

#include "editor/HostName.h"

namespace bexil::test
{
namespace
{

using EditorShellTest = EditorFixture;

TEST_F (EditorShellTest, EveryControlSitsAtItsCanvasRectangle)
{
    auto& e = openEditor();
    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } table[] = {
        { e.prevKitButton, { 318, 15, 30, 30 } },  { e.kitPill, { 352, 15, 172, 30 } },
        { e.nextKitButton, { 528, 15, 30, 30 } },  { e.beatsPill, { 570, 15, 100, 30 } },
        { e.lookBox, { 780, 15, 106, 30 } },       { e.playsChoice, { 946, 15, 198, 30 } },
        { e.setupPill, { 1158, 15, 106, 30 } },    { e.display, { 16, 70, 404, 112 } },
        { e.patternPanel, { 16, 190, 404, 182 } }, { e.soundPanel, { 432, 70, 832, 302 } },
        { e.beatGrid, { 16, 382, 1248, 228 } },    { e.chainEditor, { 16, 382, 1248, 228 } },
        { e.padRow, { 16, 620, 1248, 68 } },       { e.stepRow, { 16, 698, 1030, 186 } },
        { e.masterPanel, { 1056, 698, 208, 186 } }, { e.nameBox, { 0, 0, 1280, 900 } },
        { e.keyMap, { 0, 0, 1280, 900 } },
    };

    // A window at another scale must not move anything on the canvas: the canvas is scaled as a whole.
    for (const int width : { 1280, 921, 2048 })
    {
        e.setSize (width, (int) (width / 1.4222222222222223));
        SCOPED_TRACE (width);
        for (const auto& row : table)
        {
            EXPECT_EQ (row.control.getParentComponent(), &e.content) << row.control.getName();
            EXPECT_EQ (row.control.getBounds(), row.bounds) << row.control.getName();
        }
        EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1280, 900));
        EXPECT_EQ (e.content.getTransform(), juce::AffineTransform::scale ((float) width / 1280.0f));
    }

    EXPECT_FALSE (e.nameBox.isVisible());
    EXPECT_FALSE (e.keyMap.isVisible());
    EXPECT_FALSE (e.chainEditor.isVisible());
    EXPECT_TRUE (e.masterPanel.isVisible());
    // Overlays paint above the panels, the name box above the chain editor.
    EXPECT_GT (e.content.getIndexOfChildComponent (&e.nameBox), e.content.getIndexOfChildComponent (&e.chainEditor));
    EXPECT_GT (e.content.getIndexOfChildComponent (&e.chainEditor), e.content.getIndexOfChildComponent (&e.masterPanel));
}

TEST_F (EditorShellTest, FirstScaleComesFromTheStoredScaleOrTheMainDisplay)
{
    const struct
    {
        double stored;
        juce::Rectangle<int> area;
        float scale;
    } table[] = {
        { 0.0, { 0, 0, 1920, 1040 }, 1.0f },   // fits at full size
        { 0.0, { 0, 0, 1366, 728 }, 0.72f },   // the height decides
        { 0.0, { 0, 0, 800, 500 }, 0.6f },     // never below 0.6
        { 0.0, {}, 1.0f },                     // no display
        { 0.0, { 0, 0, 400, 300 }, 1.0f },     // too narrow to go by
        { -1.0, { 0, 0, 1366, 728 }, 0.72f },  // a negative scale is worked out again
        { 2.5, { 0, 0, 2560, 1600 }, 1.6f },   // a stored scale wins, clamped
        { 0.9, { 0, 0, 1920, 1040 }, 0.9f },
        { 1.0, { 0, 0, 2560, 1440 }, 1.0f },
        { 0.3, {}, 0.6f },
        { 1.6, {}, 1.6f },                     // no display: nothing to fit
        { 1.3, { 0, 0, 400, 300 }, 1.3f },
        // A scale stored on a larger screen shrinks to the largest that fits this one, never below 0.6.
        { 1.6, { 0, 0, 1920, 1080 }, 1000.0f / 900.0f },
        { 2.5, { 0, 0, 1366, 728 }, 0.72f },
        { 1.2, { 0, 0, 1280, 1000 }, 0.96875f }, // the width decides
        { 1.6, { 0, 0, 800, 500 }, 0.6f },
    };
    for (const auto& row : table)
        EXPECT_FLOAT_EQ (BexilEditor::firstScale (row.stored, row.area), row.scale)
            << row.stored << " on " << row.area.toString();
}

TEST_F (EditorShellTest, FirstWindowSizeFollowsTheDisplayAndTheStoredScale)
{
    displayArea = { 0, 0, 1366, 728 };
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 921, 648));
    editor.reset();

    storeSetting ("scale", 2.5);
    displayArea = { 0, 0, 2560, 1600 };
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 2048, 1440));
    editor.reset();

    storeSetting ("scale", 0.0);
    displayArea = {};
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 1280, 900));
    editor.reset();

    // Enlarged on a big screen, then opened on a smaller one: the window keeps inside the user area, even with the
    // app's frame around it (a 4 px border and a 26 px title bar).
    storeSetting ("scale", 1.6);
    displayArea = { 0, 0, 1920, 1080 };
    const auto bounds = openEditor().getBounds();
    EXPECT_EQ (bounds, juce::Rectangle<int> (0, 0, 1422, 1000));
    EXPECT_TRUE (displayArea.contains (juce::Rectangle<int> (bounds.getWidth() + 8, bounds.getHeight() + 34)));
    EXPECT_NEAR (storedSettings()->getDoubleValue ("scale"), 1.111, 0.001) << "what is stored is what fits";
}

TEST_F (EditorShellTest, AWindowOfAnotherShapeShowsTheWholeCanvasCentred)
{
    const struct
    {
        int width, height;
        juce::Rectangle<float> canvas; // where the canvas lands in the window
    } table[] = {
        { 1758, 1010, { 160.0f, 0.0f, 1436.44f, 1010.0f } }, // wider: the height decides
        { 1280, 1200, { 0.0f, 150.0f, 1280.0f, 900.0f } },   // taller: the width decides
        { 1024, 720, { 0.0f, 0.0f, 1024.0f, 720.0f } },
        { 921, 647, { 0.0f, 0.0f, 921.0f, 647.58f } },       // a pixel of rounding short: still the width
        { 700, 900, { 0.0f, 203.0f, 700.0f, 492.19f } },     // below the smallest scale, as a host may ask
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        auto& e = openEditor();
        e.setSize (row.width, row.height); // a host sizes the editor without asking its constrainer

        const auto canvas = juce::Rectangle<float> (0.0f, 0.0f, 1280.0f, 900.0f).transformedBy (e.content.getTransform());
        EXPECT_NEAR (canvas.getX(), row.canvas.getX(), 0.01f);
        EXPECT_NEAR (canvas.getY(), row.canvas.getY(), 0.01f);
        EXPECT_NEAR (canvas.getWidth(), row.canvas.getWidth(), 0.01f);
        EXPECT_NEAR (canvas.getHeight(), row.canvas.getHeight(), 0.01f);
        EXPECT_LE (canvas.getBottom(), (float) row.height + 1.0f);
        EXPECT_LE (canvas.getRight(), (float) row.width + 0.01f);

        // What sits at the canvas's bottom corners is on screen and takes the clicks there.
        e.setVisible (true);
        for (auto* control : std::initializer_list<juce::Component*> { &e.masterPanel.playPill, &e.stepRow })
        {
            const auto centre = e.getLocalArea (control, control->getLocalBounds()).getCentre();
            EXPECT_TRUE (e.getLocalBounds().contains (centre));
            EXPECT_TRUE (control == e.getComponentAt (centre) || control->isParentOf (e.getComponentAt (centre)));
        }

        // The scale kept is the one that fits: the next editor opens inside what the host gave this one.
        const float scale = e.scaleFactor;
        EXPECT_NEAR (storedSettings()->getDoubleValue ("scale"), scale, 1.0e-6);
        editor.reset();
        const auto reopened = openEditor().getBounds();
        EXPECT_LE (reopened.getWidth(), juce::jmax (row.width, 768));
        EXPECT_LE (reopened.getHeight(), juce::jmax (row.height, 540));
    }
}

TEST_F (EditorShellTest, DragsAndHostSizesKeepTheCanvasShapeInsideWhatWasAsked)
{
    const struct
    {
        const char* what;
        juce::Rectangle<int> asked;
        bool top, left, bottom, right;
        juce::Rectangle<int> given;
        bool dragging = true;
    } table[] = {
        // From 1280 x 900 at (100, 100).
        { "corner drag, taller than the shape", { 100, 100, 1900, 1440 }, false, false, true, true,
          { 100, 100, 1900, 1335 } },
        { "corner drag, wider than the shape", { 100, 100, 1900, 1000 }, false, false, true, true,
          { 100, 100, 1422, 1000 } },
        { "top-left corner drag", { 0, 50, 1380, 950 }, true, true, false, false, { 29, 50, 1351, 950 } },
        { "past the largest", { 100, 100, 3000, 2000 }, false, false, true, true, { 100, 100, 2048, 1440 } },
        { "below the smallest", { 100, 100, 500, 900 }, false, false, true, true, { 100, 100, 768, 540 } },
        { "a size set from outside", { 100, 100, 1758, 1010 }, false, false, false, false, { 100, 100, 1436, 1010 } },
        // One edge: that side is what was asked for and the other follows, as JUCE does it.
        { "right edge", { 100, 100, 1500, 900 }, false, false, false, true, { 100, 23, 1500, 1055 } },
        { "bottom edge", { 100, 100, 1280, 720 }, false, false, true, false, { 100 + 128, 100, 1024, 720 } },
        // One side changed with no drag of ours: a window manager sized the window, and the editor is told only
        // which side changed. Inside that, as for any size set from outside.
        { "a window manager's wider window", { 100, 100, 1358, 566 }, false, false, false, true,
          { 100, 100, 804, 566 }, false },
        { "a window manager's shorter window", { 100, 100, 1280, 600 }, false, false, true, false,
          { 100, 100, 853, 600 }, false },
        { "a window manager's narrower window", { 100, 100, 900, 900 }, false, false, false, true,
          { 100, 100, 900, 632 }, false },
    };
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_EQ (constrainer, &e.canvasConstrainer);
    for (const auto& row : table)
    {
        e.mouseButtonDown = [&row] { return row.dragging; };
        auto bounds = row.asked;
        constrainer->checkBounds (bounds, { 100, 100, 1280, 900 }, {}, row.top, row.left, row.bottom, row.right);
        EXPECT_EQ (bounds, row.given) << row.what;
    }

    // What a VST3 host is told about sizes comes from the same limits and shape.
    EXPECT_EQ (constrainer->getMinimumWidth(), 768);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1440);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1280.0 / 900.0);
    EXPECT_TRUE (e.isResizable());

    // The corner resizer and the app's window go through it too.
    e.mouseButtonDown = [] { return false; };
    e.setBoundsConstrained ({ 0, 0, 1900, 1440 });
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1900, 1335));
}

TEST_F (EditorShellTest, ResizingStoresTheScaleInTheSettingsFile)
{
    auto& e = openEditor();
    e.setSize (1024, 720);
    EXPECT_FLOAT_EQ (e.scaleFactor, 0.8f);
    EXPECT_DOUBLE_EQ (storedSettings()->getDoubleValue ("scale"), 0.8);

    const auto file = configFolder.getChildFile ("Bexil").getChildFile ("Bexil.settings");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (editorSettingsFile(), file);
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    // The next editor opens at the size the user left.
    editor.reset();
    EXPECT_EQ (openEditor().getWidth(), 1024);
}

TEST_F (EditorShellTest, SettingsFileLivesInTheXdgConfigFolder)
{
    const auto home = configFolder.getChildFile ("home");
    const juce::String oldHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto inDotConfig = home.getChildFile (".config/Bexil/Bexil.settings");
    const struct
    {
        const char* xdg;
        juce::File file;
    } table[] = {
        { "/srv/alice/cfg", juce::File ("/srv/alice/cfg/Bexil/Bexil.settings") },
        { "relative/cfg", inDotConfig }, // XDG ignores relative settings
        { "", inDotConfig },
        { nullptr, inDotConfig },
    };
    for (const auto& row : table)
    {
        if (row.xdg != nullptr)
            ::setenv ("XDG_CONFIG_HOME", row.xdg, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (editorSettingsFile(), row.file) << (row.xdg != nullptr ? row.xdg : "unset");
    }
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);
}

TEST_F (EditorShellTest, LookIsStoredClampedAndRestored)
{
    auto& e = openEditor();
    e.setTheme (7);
    EXPECT_EQ (ThemePalette::index, 3);
    EXPECT_EQ (e.lookBox.getSelectedItemIndex(), 3);
    EXPECT_EQ (e.lookBox.getText(), "Mono");
    EXPECT_EQ (storedSettings()->getIntValue ("style"), 3);

    e.setTheme (-2);
    EXPECT_EQ (storedSettings()->getIntValue ("style"), 0);

    e.lookBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (ThemePalette::index, 2);
    EXPECT_TRUE (ThemePalette::isPaper);
    EXPECT_EQ (storedSettings()->getIntValue ("style"), 2);

    editor.reset();
    applyTheme (0);
    auto& reopened = openEditor();
    EXPECT_EQ (ThemePalette::index, 2);
    EXPECT_EQ (reopened.lookBox.getSelectedItemIndex(), 2);
}

TEST_F (EditorShellTest, TwoOpenEditorsKeepEachOthersSettings)
{
    auto& first = openEditor();
    BexilEditor second (*processor);

    first.setTheme (3);
    second.setSize (1024, 720); // must not write back the look it read when it opened
    EXPECT_EQ (storedSettings()->getIntValue ("style"), 3);
    EXPECT_DOUBLE_EQ (storedSettings()->getDoubleValue ("scale"), 0.8);

    second.setTheme (1);
    first.setSize (1280, 900);
    EXPECT_EQ (storedSettings()->getIntValue ("style"), 1);
}

TEST_F (EditorShellTest, QueuePatternSwitchesQueuesOrRefuses)
{
    const struct
    {
        const char* name;
        bool playing;
        bool chainPlaying;
        bool chainEditorOpen;
        int pick;
        int current;
        int queued;
        const char* message;
    } table[] = {
        { "stopped: at once", false, false, false, 31, 31, -1, "" },
        { "playing: at the loop's end", true, false, false, 31, 0, 31, "D8 PLAYS AT THE END OF THIS LOOP" },
        { "playing the same pattern", true, false, false, 0, 0, -1, "" },
        { "out of range is clamped", true, false, false, 40, 0, 31, "D8 PLAYS AT THE END OF THIS LOOP" },
        { "chain playing", true, true, false, 5, 0, -1, "CHAIN IS PLAYING: CHAIN OFF TO PICK" },
        { "chain editor open: appended", false, false, true, 5, 0, -1, "A6 ADDED (SLOT 1): DRAG UP = REPEATS" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        editor.reset();
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
        auto& e = openEditor();
        processor->statusPlaying = row.playing;
        processor->statusChainSlot = row.chainPlaying ? 0 : -1;
        e.chainEditor.setVisible (row.chainEditorOpen);

        e.queuePattern (row.pick);
        EXPECT_EQ (processor->currentPatternIndex.load(), row.current);
        EXPECT_EQ (processor->queuedPatternIndex.load(), row.queued);
        EXPECT_EQ (e.display.message, juce::String (row.message));
    }
}

TEST_F (EditorShellTest, PlayStartsAndStopsTheOwnClockButNeverAgainstTheHost)
{
    const struct
    {
        bool playing;
        bool runRequested;
        bool runAfter;
        const char* message;
    } table[] = {
        { false, false, true, "" },                                   // stopped: start
        { false, true, false, "" },                                   // start asked, not yet playing: take it back
        { true, true, false, "" },                                    // own clock playing: stop
        { true, false, false, "THE HOST IS PLAYING: STOP IT THERE" }, // the host plays: refuse
    };
    for (const auto& row : table)
    {
        auto& e = openEditor();
        processor->statusPlaying = row.playing;
        processor->clockRunRequested = row.runRequested;
        e.togglePlay();
        EXPECT_EQ (processor->clockRunRequested.load(), row.runAfter) << row.playing << row.runRequested;
        EXPECT_EQ (e.display.message, juce::String (row.message));
    }
}

TEST_F (EditorShellTest, OneUndoEntryPerMouseGesture)
{
    auto& e = openEditor();
    bool buttonDown = true;
    e.mouseButtonDown = [&] { return buttonDown; };

    // Press and drag over several steps, the timer ticking in between: one snapshot.
    for (int i = 0; i < 5; ++i)
    {
        e.beginEdit();
        e.timerCallback();
    }
    EXPECT_EQ (processor->undoStack.size(), 1u);

    // Released for one tick, then a second click: a second snapshot.
    buttonDown = false;
    e.timerCallback();
    buttonDown = true;
    e.beginEdit();
    EXPECT_EQ (processor->undoStack.size(), 2u);
}

TEST_F (EditorShellTest, LanesPagesAndDrumsStayInRange)
{
    auto& e = openEditor();
    const struct
    {
        int lane;
        int selected;
        const char* message;
    } lanes[] = {
        { 9, 6, "DECAY: DRAG KEYS UP / DOWN" },
        { -1, 0, "TRIG: CLICK KEYS TO PLACE HITS" },
        { 2, 2, "FLAM / ROLL: CLICK KEYS TO CYCLE" },
        { 5, 5, "TUNE: DRAG KEYS UP / DOWN" },
    };
    for (const auto& row : lanes)
    {
        e.selectLane (row.lane);
        EXPECT_EQ (e.selectedLane, row.selected);
        EXPECT_EQ (e.display.message, juce::String (row.message));
    }

    const struct
    {
        int length;
        int page;
        int viewed;
    } pages[] = { { 20, 3, 1 }, { 16, 3, 0 }, { 64, 3, 3 }, { 64, -2, 0 }, { 1, 1, 0 } };
    for (const auto& row : pages)
    {
        processor->patterns[0].length = row.length;
        e.setPage (row.page);
        EXPECT_EQ (e.viewedPage, row.viewed) << row.length << " steps, page " << row.page;
    }

    e.selectDrum (40);
    EXPECT_EQ (e.selectedDrum, 11);
    e.hitPad (3, true);
    EXPECT_EQ (e.selectedDrum, 3);
    EXPECT_EQ (processor->uiHitQueue.getNumReady(), 1);
}

TEST_F (EditorShellTest, TimerResetsThePageOnlyWhenTheNewPatternIsShorter)
{
    auto& e = openEditor();
    processor->patterns[0].length = 64;
    processor->patterns[1].length = 64;
    processor->patterns[2].length = 16;
    e.timerCallback();
    e.setPage (3);

    processor->currentPatternIndex = 1;
    e.timerCallback();
    EXPECT_EQ (e.viewedPage, 3);

    processor->currentPatternIndex = 2;
    e.timerCallback();
    EXPECT_EQ (e.viewedPage, 0);
}

TEST_F (EditorShellTest, TimerFollowsTheKitNameAndThePlaysChoiceReports)
{
    auto& e = openEditor();
    EXPECT_EQ (e.kitPill.getButtonText(), "Bexil Classic");
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        processor->kitName = "Dusty Tape";
    }
    e.timerCallback();
    EXPECT_EQ (e.kitPill.getButtonText(), "Dusty Tape");

    ASSERT_TRUE (e.playsChoice.onChange);
    e.playsChoice.onChange (1);
    EXPECT_EQ (e.display.message, "PLAYS ONLY WHILE A PATTERN CLIP IS PLAYING");
    e.playsChoice.onChange (0);
    EXPECT_EQ (e.display.message, "PLAYS WHENEVER THE HOST PLAYS");
    EXPECT_TRUE (e.playsChoice.getTooltip().startsWith ("ALWAYS: plays whenever the host plays;"));
}

TEST_F (EditorShellTest, CallbacksThatOutliveTheEditorDoNothing)
{
    int calls = 0;
    auto callback = openEditor().whileOpen<int> ([&] (int) { ++calls; });
    callback (3);
    EXPECT_EQ (calls, 1);

    editor.reset();
    callback (0); // a dismissed menu reports 0 after its target is gone
    EXPECT_EQ (calls, 1);
}

TEST_F (EditorShellTest, HostNameIsTheHostWhenItCannotBeTold)
{
    EXPECT_EQ (hostName (true), "THE HOST");
    EXPECT_EQ (hostName (false), "the host");
}

} // namespace
} // namespace bexil::test
