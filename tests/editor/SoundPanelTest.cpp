/*
 * Opens the editor's sound panel through EditorFixture and checks it against the processor's
 * per-pad parameters: which analog, sample and blend controls each drum and source mode shows or
 * enables, where each control sits, how the sample menu lists, picks and follows factory and user
 * samples, and how dropped or chosen audio files load. Several changes made outside the panel
 * reach it only on the next timerCallback, which the tests call by hand. The scope envelope and
 * file-filter tests call engine and platform functions without the panel.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"

#include "engine/FactorySampleTable.h"
#include "platform/UserFolders.h"
#include "tests/support/WavFiles.h"

namespace bexil::test
{
namespace
{

class SoundPanelTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // createTempFile only names a fresh path, so the folder itself is made here, and TearDown
        // removes it with everything written into it.
        samples.createDirectory();
    }

    void TearDown() override
    {
        samples.deleteRecursively();
        EditorFixture::TearDown();
    }

    // Gathers the section headers of the box's popup menu in order, skipping the items under them.
    static std::vector<juce::String> headings (const juce::ComboBox& box)
    {
        std::vector<juce::String> list;
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (it.getItem().isSectionHeader)
                list.push_back (it.getItem().text);
        return list;
    }

    // A 200-frame sample at a constant 0.25 with just a name, enough for the panel to list it as
    // the pad's own sample.
    SampleRef userSample (const juce::String& name) const
    {
        auto sample = std::make_shared<SampleData>();
        sample->samples.assign (200, 0.25f);
        sample->name = name;
        return sample;
    }

    juce::File samples { juce::File::createTempFile ("bexil-samples") };
};

// Pads 0, 6 and 11 show the sweep knob while 3 and 9 do not; without sweep, decay and snap move 41
// px right to fill its gap. The model menu shows only when the drum has model names, and its items
// are exactly those names.
TEST_F (SoundPanelTest, EachDrumShowsItsOwnAnalogControlsAndModels)
{
    auto& panel = openEditor().soundPanel;
    const struct
    {
        int pad;
        bool sweep;
        juce::StringArray models;
        int decayX, snapX;
    } table[] = {
        { 0, true, { "Boom", "Punch", "Sub" }, 200, 282 },
        { 3, false, {}, 241, 323 },
        { 6, true, {}, 200, 282 },
        { 9, false, {}, 241, 323 },
        { 11, true, { "Clave", "Conga", "Shaker", "Tambourine" }, 200, 282 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.pad);
        panel.showDrum (c.pad);
        EXPECT_EQ (panel.sweepKnob.isVisible(), c.sweep);
        EXPECT_EQ (panel.modelMenu.isVisible(), ! c.models.isEmpty());
        juce::StringArray items;
        for (int i = 0; i < panel.modelMenu.getNumItems(); ++i)
            items.add (panel.modelMenu.getItemText (i));
        EXPECT_EQ (items, c.models);
        EXPECT_EQ (panel.decayKnob.getBounds(), juce::Rectangle<int> (c.decayX, 74, 82, 90));
        EXPECT_EQ (panel.snapKnob.getBounds(), juce::Rectangle<int> (c.snapX, 74, 82, 90));
        if (c.sweep)
        {
            EXPECT_EQ (panel.sweepKnob.getBounds(), juce::Rectangle<int> (364, 74, 82, 90));
        }
    }

    // The model menu writes the shown drum's model, by id.
    panel.showDrum (11);
    // Id 3 is stored as model value 2, and pad 0 keeps model 0.
    panel.modelMenu.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) processor->padParamValue (11, "model"), 2);
    EXPECT_EQ ((int) processor->padParamValue (0, "model"), 0);
}

// Bounds are absolute pixel rectangles at the panel's default size, so any layout change has to
// update this table.
TEST_F (SoundPanelTest, ControlsSitWhereTheLayoutPutsThem)
{
    auto& p = openEditor().soundPanel;
    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } table[] = {
        { p.sourceChoice, { 242, 10, 260, 28 } },   { p.muteButton, { 754, 10, 30, 28 } },
        { p.soloButton, { 790, 10, 30, 28 } },      { p.tuneKnob, { 20, 74, 78, 90 } },
        { p.toneKnob, { 98, 74, 78, 90 } },         { p.modelMenu, { 358, 53, 86, 20 } },
        { p.sampleMenu, { 472, 82, 160, 26 } },     { p.loadButton, { 472, 118, 84, 26 } },
        { p.reverseButton, { 564, 118, 68, 26 } },  { p.sampleTuneKnob, { 638, 80, 57, 84 } },
        { p.sampleDecayKnob, { 695, 80, 57, 84 } }, { p.blendKnob, { 752, 80, 57, 84 } },
        { p.driveKnob, { 20, 204, 78, 82 } },       { p.gritKnob, { 98, 204, 78, 82 } },
        { p.levelKnob, { 176, 204, 78, 82 } },      { p.panKnob, { 254, 204, 78, 82 } },
        { p.outputMenu, { 224, 183, 108, 20 } },    { p.scope, { 350, 178, 470, 114 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.control.getBounds(), row.bounds) << row.control.getName();
    EXPECT_EQ (p.sampleArea, juce::Rectangle<int> (462, 48, 358, 122));
    EXPECT_TRUE (p.outputMenu.isVisible());

    // A tiny panel lays out without negative sizes.
    p.setSize (20, 30);
    // At 20 x 30 nothing fits, yet every child must still get a width and height of zero or more.
    for (auto* child : p.getChildren())
        EXPECT_GE (juce::jmin (child->getWidth(), child->getHeight()), 0);
}

// For every pad and factory sample three paths must agree: a menu pick writes smp as id - 1, a
// change through the parameter moves the selection without a tick, and setting the value back
// shows the sample's display name as the menu text.
TEST_F (SoundPanelTest, SampleMenuPicksAndShowsEveryChoiceOnEveryPad)
{
    auto& e = openEditor();
    auto& menu = e.soundPanel.sampleMenu;
    for (int pad = 0; pad < numPads; ++pad)
    {
        SCOPED_TRACE (pad);
        e.selectDrum (pad);
        const auto id = padParamId (pad, "smp");
        auto* parameter = processor->parameters.getParameter (id);

        // The shown drum's category comes first, the others follow in pad order.
        const auto list = headings (menu);
        // Twelve headings start with the shown drum's category and continue in pad order,
        // wrapping: for pad 3 they run 3, 4 through 11, then 0, 1, 2.
        ASSERT_EQ (list.size(), 12u);
        for (int k = 0; k < numPads; ++k)
            EXPECT_EQ (list[(size_t) k], voiceShortName ((pad + k) % numPads));

        for (int choice = 0; choice < numFactorySamples; ++choice)
        {
            const auto& row = factorySamples[(size_t) choice];
            const juce::String name (row.displayName.data(), row.displayName.size());
            menu.setSelectedId (choice + 1, juce::sendNotificationSync); // a pick
            EXPECT_EQ ((int) processor->padParamValue (pad, "smp"), choice) << name;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) ((choice + 7) % numFactorySamples)));
            EXPECT_EQ (menu.getSelectedId(), (choice + 7) % numFactorySamples + 1) << name; // the host's change
            setParameterValue (processor->parameters, id, (float) choice);
            EXPECT_EQ (menu.getText(), name);
        }
        // With no user sample loaded, the last item stays disabled and carries a load hint.
        EXPECT_FALSE (menu.isItemEnabled (SoundPanel::userSampleItem));
        EXPECT_EQ (menu.getItemText (menu.getNumItems() - 1), "Your sample (load one)");
    }
}

// The last menu item mirrors the pad's user sample however it got there: an install, a replacement
// or clearUserSample is picked up by the next tick, which relabels the item and enables or
// disables it, and the first install also selects it.
TEST_F (SoundPanelTest, TheUserSampleItemFollowsTheDrumsSampleWhereverItComesFrom)
{
    auto& e = openEditor();
    auto& panel = e.soundPanel;
    auto& menu = panel.sampleMenu;
    e.selectDrum (4);

    // A kit load or a state restore installs it behind the editor's back: the next tick relists.
    processor->setUserSample (4, userSample ("Loop Hat"));
    e.timerCallback();
    EXPECT_TRUE (menu.isItemEnabled (SoundPanel::userSampleItem));
    EXPECT_EQ (menu.getItemText (menu.getNumItems() - 1), "Yours: Loop Hat");
    EXPECT_EQ (menu.getSelectedId(), SoundPanel::userSampleItem);

    setParameterValue (processor->parameters, padParamId (4, "smp"), 3.0f);
    // Picking the user item sets smp to userSampleChoice, replacing the factory choice 3 set just
    // before.
    menu.setSelectedId (SoundPanel::userSampleItem, juce::sendNotificationSync);
    EXPECT_EQ ((int) processor->padParamValue (4, "smp"), userSampleChoice);

    processor->setUserSample (4, userSample ("Other Hat"));
    e.timerCallback();
    EXPECT_EQ (menu.getItemText (menu.getNumItems() - 1), "Yours: Other Hat");

    processor->clearUserSample (4);
    e.timerCallback();
    EXPECT_FALSE (menu.isItemEnabled (SoundPanel::userSampleItem));
    EXPECT_EQ (menu.getItemText (menu.getNumItems() - 1), "Your sample (load one)");
}

// Analog shaping is enabled for analog and layer, sample controls for sample and layer, blend only
// for layer, while load, tune, tone, level, mute and solo stay enabled in all three modes. The
// caption and sample box title are static functions of the source value alone.
TEST_F (SoundPanelTest, SourceModeEnablesAndTitlesTheBoxes)
{
    auto& e = openEditor();
    auto& p = e.soundPanel;
    e.selectDrum (0);
    const struct
    {
        int source;
        bool analog, sample, blend;
        const char* caption;
        const char* sampleTitle;
    } table[] = {
        { sourceAnalog, true, false, false, "Analog circuit", "SAMPLE" },
        { sourceSample, false, true, false, "Sample", "SAMPLE" },
        { sourceLayer, true, true, true, "Analog + sample", "SAMPLE + BLEND" },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.source);
        // From the host: the next tick follows.
        setParameterValue (processor->parameters, padParamId (0, "src"), (float) c.source);
        e.timerCallback();
        for (auto* control : std::initializer_list<juce::Component*> { &p.decayKnob, &p.snapKnob, &p.sweepKnob,
                                                                       &p.modelMenu })
            EXPECT_EQ (control->isEnabled(), c.analog);
        for (auto* control : std::initializer_list<juce::Component*> { &p.sampleTuneKnob, &p.sampleDecayKnob,
                                                                       &p.sampleMenu, &p.reverseButton })
            EXPECT_EQ (control->isEnabled(), c.sample);
        EXPECT_EQ (p.blendKnob.isEnabled(), c.blend);
        for (auto* control : std::initializer_list<juce::Component*> { &p.loadButton, &p.tuneKnob, &p.toneKnob,
                                                                       &p.levelKnob, &p.muteButton, &p.soloButton })
            EXPECT_TRUE (control->isEnabled());
        EXPECT_EQ (SoundPanel::sourceCaption (c.source), c.caption);
        EXPECT_EQ (SoundPanel::sampleBoxTitle (c.source), c.sampleTitle);
    }
}

// Controls act on the drum selected in the editor, and selecting another drum reloads them from
// that drum's parameters, so pad 2 shows mute off after pad 6 was muted.
TEST_F (SoundPanelTest, ControlsWriteOnlyTheShownDrum)
{
    auto& e = openEditor();
    auto& p = e.soundPanel;
    e.selectDrum (6);
    p.levelKnob.slider.setValue (0.25, juce::sendNotificationSync);
    p.muteButton.setToggleState (true, juce::dontSendNotification); // a click, as JUCE delivers it
    p.muteButton.onClick();
    EXPECT_FLOAT_EQ (processor->padParamValue (6, "level"), 0.25f);
    EXPECT_EQ (processor->padParamValue (6, "mute"), 1.0f);

    e.selectDrum (2);
    p.levelKnob.slider.setValue (0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor->padParamValue (6, "level"), 0.25f);
    EXPECT_FLOAT_EQ (processor->padParamValue (2, "level"), 0.75f);
    EXPECT_FALSE (p.muteButton.getToggleState());
}

// ringIndex 3 is the next write position, so entry 2 is the newest. envelope returns the last n
// entries oldest first, each clamped to 0..1, with NaN read as 0, then square-rooted: 0.25 gives
// 0.5 and 0.81 gives 0.9.
TEST_F (SoundPanelTest, ScopeEnvelopeReadsTheNewestEntriesOldestFirst)
{
    PadEngine engine;
    for (int i = 0; i < PadEngine::ringSize; ++i)
        engine.peakRing[i] = 0.0f;
    engine.peakRing[1021] = 0.25f;
    engine.peakRing[1023] = 4.0f; // clamped to 1
    engine.peakRing[0] = -1.0f;   // clamped to 0
    engine.peakRing[1] = std::numeric_limits<float>::quiet_NaN();
    engine.peakRing[2] = 0.81f; // newest
    engine.ringIndex = 3;

    const auto levels = Scope::envelope (engine, 6);
    // Entries 1021, 1022, 1023, 0, 1, 2: the read wraps round the ring's start.
    const std::vector<float> expected { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.9f };
    ASSERT_EQ (levels.size(), expected.size());
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_FLOAT_EQ (levels[i], expected[i]) << i;

    // Asking for more entries than the ring holds returns all 1024, and zero or negative counts
    // return nothing.
    EXPECT_EQ (Scope::envelope (engine, 458).size(), 458u);
    EXPECT_EQ (Scope::envelope (engine, 5000).size(), 1024u);
    EXPECT_TRUE (Scope::envelope (engine, 0).empty());
    EXPECT_TRUE (Scope::envelope (engine, -4).empty());
}

// With the unreadable file listed first, the drop reports the error and loads nothing: the pad
// gets no user sample and keeps its smp value, even though a readable file follows.
TEST_F (SoundPanelTest, PanelDropLoadsOntoTheShownDrumOrSaysWhy)
{
    const auto good = writeWav (samples.getChildFile ("Big.Snare.wav"), 400);
    const auto broken = samples.getChildFile ("broken.aif");
    broken.replaceWithText ("nope");

    auto& e = openEditor();
    e.selectDrum (1);
    const auto before = processor->padParamValue (1, "smp");
    e.soundPanel.filesDropped ({ broken.getFullPathName(), good.getFullPathName() }, 10, 10);
    EXPECT_EQ (e.display.message, "CAN'T READ THAT FILE");
    EXPECT_EQ (processor->getUserSample (1), nullptr);
    EXPECT_EQ (processor->padParamValue (1, "smp"), before);

    e.soundPanel.filesDropped ({ good.getFullPathName() }, 10, 10);
    // The message drops only the last extension and upper-cases the rest, while the menu keeps the
    // file's own case.
    EXPECT_EQ (e.display.message, "LOADED BIG.SNARE");
    EXPECT_EQ (e.soundPanel.sampleMenu.getText(), "Yours: Big.Snare");
}

// takeChosenSample ignores a cancelled choice, a folder and a missing file silently, leaving the
// shown drum alone, and an unreadable file only sets the error message. A good file loads onto the
// given pad, switches editor and panel to that pad and announces the voice's short name with the
// upper-cased sample name, so pad 4 shows C.HAT.
TEST_F (SoundPanelTest, ChosenFilesLoadOntoTheirPadAndShowIt)
{
    const auto good = writeWav (samples.getChildFile ("my snare.WAV"), 400);
    const auto dotted = writeWav (samples.getChildFile ("hit.no.2.wav"), 400);
    const auto broken = samples.getChildFile ("broken.wav");
    broken.replaceWithText ("nope");

    auto& e = openEditor();
    e.selectDrum (3);
    const struct
    {
        juce::File file;
        int pad;
        juce::String message;
        int shownAfter;
    } table[] = {
        { {}, 11, "", 3 },                                      // cancelled
        { samples, 11, "", 3 },                                 // a folder
        { samples.getChildFile ("gone.wav"), 11, "", 3 },       // vanished
        { broken, 11, "CAN'T READ THAT FILE", 3 },
        { good, 11, "PERC: MY SNARE", 11 },
        { dotted, 4, "C.HAT: HIT.NO.2", 4 }, // only the last extension goes
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        e.display.message = {};
        e.takeChosenSample (c.pad, c.file);
        EXPECT_EQ (e.display.message, c.message);
        EXPECT_EQ (e.selectedDrum, c.shownAfter);
        EXPECT_EQ (e.soundPanel.shownDrum, c.shownAfter);
    }
    // The stored name keeps the file's own case and loses the extension, whatever that extension's
    // case.
    EXPECT_EQ (processor->getUserSample (11)->name, "my snare");
}

// The filter accepts each audio extension in either case and rejects other files. audioStartFolder
// takes the folder named by XDG_MUSIC_DIR only once it exists, otherwise the home folder. The
// variable is put back afterwards, or unset if it was unset, so later tests see the environment
// unchanged.
TEST_F (SoundPanelTest, ChooserMatchesUpperCaseExtensionsAndStartsInTheMusicFolder)
{
    const juce::WildcardFileFilter filter (sampleFilePatterns(), "*", "audio");
    for (const char* name : { "a.wav", "A.WAV", "b.aif", "B.AIFF", "c.flac", "C.FLAC", "d.ogg", "D.OGG", "e.mp3", "E.MP3" })
        EXPECT_TRUE (filter.isFileSuitable (samples.getChildFile (name))) << name;
    EXPECT_FALSE (filter.isFileSuitable (samples.getChildFile ("notes.txt")));

    const char* old = std::getenv ("XDG_MUSIC_DIR");
    const juce::String saved = old != nullptr ? old : "";
    const auto music = samples.getChildFile ("Music");
    ::setenv ("XDG_MUSIC_DIR", music.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (audioStartFolder(), userHomeFolder()); // named but missing
    music.createDirectory();
    EXPECT_EQ (audioStartFolder(), music);
    if (old != nullptr)
        ::setenv ("XDG_MUSIC_DIR", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_MUSIC_DIR");
}

} // namespace
} // namespace bexil::test
