/*
 * Exercises the editor's pad row directly. It covers hit zones across pads and gaps, trigger
 * flashes timed by the fixture's now counter, and left and right presses. It also covers the pad
 * menu's items and actions, sample file drops, and the output bus labels. padValues snapshots a
 * pad's parameters so that failed operations can be shown to change none of them.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"

#include "editor/PopupMenus.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"
#include "tests/support/WavFiles.h"

namespace bexil::test
{
namespace
{

class PadRowTest : public EditorFixture
{
protected:
    // The popup interceptor is cleared and the temporary samples folder deleted before the base
    // fixture shuts down.
    void TearDown() override
    {
        popupMenuInterceptor = nullptr;
        samples.deleteRecursively();
        EditorFixture::TearDown();
    }

    /** Every parameter of a pad, to show that a failed load touched none of them. */
    std::map<juce::String, float> padValues (int pad) const
    {
        std::map<juce::String, float> values;
        // Picks the parameters whose ID starts with the pad's prefix, padParamId (pad, ""), keyed
        // by ID with their normalised values.
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ranged != nullptr && ranged->getParameterID().startsWith (padParamId (pad, "")))
                values[ranged->getParameterID()] = ranged->getValue();
        return values;
    }

    // A unique temporary path, created as a folder only by the test that needs sample files.
    juce::File samples { juce::File::createTempFile ("bexil-samples") };
};

// Twelve pads and eleven 8 px gaps fill 1248 px, so each pad is (1248 - 88) / 12 = 96.67 wide.
// Gaps split at their middle, so pad 0 ends at 96.67, its zone ends at 100.67, and 101 belongs to
// pad 1. The zones also reach 4 px past each end: -4 and 1251 hit, -5 and 1252 miss.
TEST_F (PadRowTest, HitZonesSplitTheGapsAndCoverTheWholeRow)
{
    auto& row = openEditor().padRow; // 1248 wide: pads 96.67 wide, 8 apart
    const struct
    {
        int x, pad;
    } table[] = {
        { -5, -1 }, { -4, 0 },   { -3, 0 },     { 0, 0 },      { 96, 0 },   { 100, 0 }, // pad 0 ends at 96.67
        { 101, 1 }, { 104, 1 },  { 205, 1 },    { 206, 2 },    { 1151, 11 }, { 1251, 11 },
        { 1252, -1 },
    };
    for (const auto& c : table)
        EXPECT_EQ (row.padAt (c.x), c.pad) << "x " << c.x;

    EXPECT_FLOAT_EQ (row.padRect (11).getRight(), 1248.0f);
    // A row only 2 px tall has no pad at any x.
    row.setSize (1248, 2);
    EXPECT_EQ (row.padAt (50), -1);
}

TEST_F (PadRowTest, ATriggerCountChangeFlashesOnceFor140Ms)
{
    // Set before the editor opened, yet the first poll still flashes pad 3.
    processor->padEngines[3].triggerCount = 5; // triggered before the editor opened
    auto& row = openEditor().padRow;

    row.pollTriggers();
    EXPECT_FLOAT_EQ (row.flashLevel (3, now), 1.0f);
    EXPECT_FLOAT_EQ (row.flashLevel (2, now), 0.0f);

    // Three triggers within one tick: one flash from the poll that sees them.
    now += 100;
    for (int i = 0; i < 3; ++i)
        ++processor->padEngines[7].triggerCount;
    row.pollTriggers();
    const struct
    {
        juce::uint32 after;
        float level;
    } table[] = { { 0, 1.0f }, { 35, 0.75f }, { 70, 0.5f }, { 139, 1.0f / 140.0f }, { 140, 0.0f }, { 5000, 0.0f } };
    for (const auto& c : table)
        EXPECT_FLOAT_EQ (row.flashLevel (7, now + c.after), c.level) << c.after;

    // Unchanged counters start nothing new.
    now += 1000;
    row.pollTriggers();
    EXPECT_FLOAT_EQ (row.flashLevel (7, now), 0.0f);
}

TEST_F (PadRowTest, FlashesSurviveTheMillisecondCounterWrapping)
{
    // now + 70 wraps past zero; the fade must still read 0.5 at that point.
    now = 0xffffffffu - 50;
    auto& row = openEditor().padRow;
    ++processor->padEngines[0].triggerCount;
    row.pollTriggers();
    EXPECT_FLOAT_EQ (row.flashLevel (0, now + 70), 0.5f); // past the wrap
    EXPECT_FLOAT_EQ (row.flashLevel (0, now + 140), 0.0f);
}

TEST_F (PadRowTest, LeftClickPlaysAndSelectsRightClickOnlyOpensTheMenu)
{
    auto& e = openEditor();
    int menus = 0;
    // Counts menus and answers 0, a dismissed menu, at once.
    popupMenuInterceptor = [&] (const juce::PopupMenu&, std::function<void (int)> done)
    {
        ++menus;
        done (0); // dismissed
    };

    // Pad 3 spans about 314 to 411 px, so x 320 hits it.
    const auto left = mouseAt (e.padRow, 320.0f, 30.0f); // pad 3
    // Same event as left but with the right button, so the only difference under test is the
    // button.
    const juce::MouseEvent right (left.source, left.position, juce::ModifierKeys::rightButtonModifier, left.pressure,
                                  left.orientation, left.rotation, left.tiltX, left.tiltY, &e.padRow, &e.padRow,
                                  left.eventTime, left.mouseDownPosition, left.mouseDownTime, 1, false);
    e.padRow.mouseDown (right);
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (processor->uiHitQueue.getNumReady(), 0);
    EXPECT_EQ (e.selectedDrum, 0);
    EXPECT_EQ (e.padRow.pressedPad, -1);

    e.padRow.mouseDown (left);
    EXPECT_EQ (processor->uiHitQueue.getNumReady(), 1);
    EXPECT_EQ (processor->uiHits[0].pad, 3);
    EXPECT_EQ (e.selectedDrum, 3);
    EXPECT_EQ (e.padRow.pressedPad, 3);
    e.padRow.mouseUp (mouseAt (e.padRow, 320.0f, 30.0f));
    EXPECT_EQ (e.padRow.pressedPad, -1);
}

TEST_F (PadRowTest, PadMenuNamesTheNoteAndOffersClearingOnlyAUserSample)
{
    auto& row = openEditor().padRow;
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> list;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            list.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return list;
    };

    // Five items for pad 0. The first names the drum and its MIDI note, and Clear your sample is
    // disabled while the pad has no user sample.
    auto list = items (row.padMenu (0));
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (list[0].first, "Kick  (MIDI C1)");
    EXPECT_EQ (list[1], std::make_pair (juce::String ("Load sample..."), true));
    EXPECT_EQ (list[2], std::make_pair (juce::String ("Clear your sample"), false));
    EXPECT_EQ (list[4], std::make_pair (juce::String ("Clear this drum in the pattern"), true));

    auto sample = std::make_shared<SampleData>();
    sample->samples.assign (100, 0.5f);
    sample->name = "Mine";
    processor->setUserSample (5, sample);
    EXPECT_TRUE (items (row.padMenu (5))[2].second);
    EXPECT_EQ (items (row.padMenu (5))[0].first, "Open Hat  (MIDI A#1)");
}

// Clearing the user sample always drops it. The sample choice returns to the pad's default factory
// sample only when it was set to the user sample; a factory choice such as 30 stays.
TEST_F (PadRowTest, ClearYourSampleResetsTheChoiceOnlyWhenItPlaysTheUserSample)
{
    auto& e = openEditor();
    const struct
    {
        int pad;
        int choiceBefore; // after the sample was installed
        int choiceAfter;
    } table[] = {
        { 1, userSampleChoice, defaultFactorySample (1) },
        { 2, 30, 30 }, // a factory sample stays
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.pad);
        auto sample = std::make_shared<SampleData>();
        sample->samples.assign (100, 0.5f);
        processor->setUserSample (c.pad, sample);
        setParameterValue (processor->parameters, padParamId (c.pad, "smp"), (float) c.choiceBefore);

        e.padRow.padMenuChosen (c.pad, PadRow::menuClearSample);
        EXPECT_EQ (processor->getUserSample (c.pad), nullptr);
        EXPECT_EQ ((int) processor->padParamValue (c.pad, "smp"), c.choiceAfter);
        EXPECT_EQ (e.selectedDrum, c.pad);
    }

    // 0 means the menu was dismissed, so the selection stays on the last pad acted on.
    e.padRow.padMenuChosen (4, 0); // dismissed
    EXPECT_EQ (e.selectedDrum, 2);
}

TEST_F (PadRowTest, ClearThisDrumClearsAll64StepsAsOneUndo)
{
    auto& e = openEditor();
    const int slot = e.currentPattern();
    Pattern before = processor->readLivePattern (slot);
    before.length = 16;
    // Every third step of row 1 across all maxSteps is filled, beyond length 16, so the check
    // shows that clearing covers all 64 steps and not just the pattern's length.
    for (int step = 0; step < maxSteps; step += 3)
        before.steps[1][(size_t) step] = Step { 110, 1, 50, 1, 3, -2 };
    before.steps[2][5] = Step { 100 };
    processor->writeLivePattern (slot, before);

    e.padRow.padMenuChosen (1, PadRow::menuClearRow);
    const auto after = processor->readLivePattern (slot);
    for (int step = 0; step < maxSteps; ++step)
        EXPECT_EQ (after.steps[1][(size_t) step], Step {}) << step;
    EXPECT_EQ (after.steps[2][5].velocity, 100); // other rows untouched
    // No edit snapshot is left pending after the clear.
    EXPECT_FALSE (e.undoSnapshotTaken);

    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (processor->readLivePattern (slot).steps, before.steps);
    // A second undo fails, so the clear was a single entry.
    EXPECT_FALSE (processor->undoPatternEdit()); // nothing else was stacked
}

TEST_F (PadRowTest, DropsLoadTheFirstFileOrSayWhyAndChangeNothing)
{
    // Prepared files: a valid WAV, another valid one, text posing as WAV and a WAV with 0 frames.
    samples.createDirectory();
    const auto good = writeWav (samples.getChildFile ("my snare.wav"), 500);
    const auto other = writeWav (samples.getChildFile ("other.wav"), 500);
    const auto broken = samples.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    const auto empty = writeWav (samples.getChildFile ("empty.wav"), 0);

    auto& e = openEditor();
    const float pad1 = e.padRow.padRect (1).getCentreX();
    const float pad9 = e.padRow.padRect (9).getCentreX();

    // Failures first, so they meet a pad with its factory sound.
    const struct
    {
        juce::StringArray files;
        float x;
        juce::String message;
    } failures[] = {
        { { broken.getFullPathName(), good.getFullPathName() }, pad9, "CAN'T READ THAT FILE" },
        { { empty.getFullPathName() }, pad9, "THAT FILE IS EMPTY" },
        { { samples.getFullPathName() }, pad9, "CAN'T READ THAT FILE" }, // a folder
        { { samples.getChildFile ("gone.wav").getFullPathName() }, pad9, "CAN'T READ THAT FILE" },
    };
    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.message);
        const auto values = padValues (9);
        // Dragging over pad 9 marks it as the drop target, and the drop clears the mark.
        e.padRow.fileDragMove (c.files, (int) c.x, 20);
        EXPECT_EQ (e.padRow.dropHoverPad, 9);
        e.padRow.filesDropped (c.files, (int) c.x, 20);
        EXPECT_EQ (e.padRow.dropHoverPad, -1);
        EXPECT_EQ (e.display.message, c.message);
        EXPECT_EQ (processor->getUserSample (9), nullptr);
        EXPECT_EQ (padValues (9), values);
        EXPECT_EQ (e.selectedDrum, 0);
    }

    e.padRow.filesDropped ({}, (int) pad1, 20); // an empty list: nothing
    EXPECT_EQ (processor->getUserSample (1), nullptr);

    // Only the first file loads. The sample takes the file name without its extension, the message
    // pairs the drum name with the sample name, and the pad switches to userSampleChoice.
    e.padRow.filesDropped ({ good.getFullPathName(), other.getFullPathName(), broken.getFullPathName() }, (int) pad1,
                           20);
    ASSERT_NE (processor->getUserSample (1), nullptr);
    EXPECT_EQ (processor->getUserSample (1)->name, "my snare");
    EXPECT_EQ (e.display.message, "SNARE: MY SNARE");
    EXPECT_EQ (e.selectedDrum, 1);
    EXPECT_EQ ((int) processor->padParamValue (1, "smp"), userSampleChoice);
}

TEST_F (PadRowTest, OutputLabelsShowOnlyWithPerPadBuses)
{
    auto& e = openEditor();
    const struct
    {
        float out;
        int bus;
    } table[] = { { 0.0f, 0 }, { 1.0f, 2 }, { 11.0f, 12 }, { 12.0f, 13 } };
    for (const auto& c : table)
    {
        setParameterValue (processor->parameters, padParamId (4, "out"), c.out);
        EXPECT_EQ (e.padRow.labelBus (4), c.bus) << c.out;
    }

    // The standalone processor shows no bus label even when the pad is set to out 12.
    editor.reset();
    processor = std::make_unique<BexilProcessor> (HostKind::standalone);
    setParameterValue (processor->parameters, padParamId (4, "out"), 12.0f);
    EXPECT_EQ (openEditor().padRow.labelBus (4), 0);
}

} // namespace
} // namespace bexil::test
