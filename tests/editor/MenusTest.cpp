/*
 * Drives the editor's kit, beat and setup menus from end to end. Each test opens a menu, reads the
 * captured lines from menus and picks items by id through menus.choose. It then checks the display
 * message, the kit name, pattern slots, parameters and files in a temporary documents folder. In
 * the expected lines, "#" starts a section, ">" a submenu, "[x]" marks a tick and "(off)" a
 * disabled item. The fixture sends every folder-opening command to a recorder before the editor
 * opens, so no file browser starts and a test can make opening fail.
 */
#include "EditorFixture.h"
#include "MenuReading.h"

#include "editor/UserFiles.h"
#include "engine/FactoryBeats.h"
#include "engine/FactoryKits.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/TempDocumentsFolder.h"

namespace bexil::test
{
namespace
{

// Gives each test an open editor, a temporary documents folder for saved kits and beats, a menu
// catcher and a log of folder-opener commands.
class MenusTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Installed before openEditor so that every folder-opening request the editor makes lands
        // in openerCalls.
        folderOpenerInterceptor = [this] (const juce::StringArray& command)
        {
            // The arguments are joined with "|" so a test can check the last one, the folder path,
            // with endsWith ("|" + path).
            openerCalls.add (command.joinIntoString ("|"));
            // Returning false stands for a machine with no file browser; KitMenuResults expects
            // its own message for that case.
            return openerWorks;
        };
        openEditor();
    }

    void TearDown() override
    {
        // Cleared before the base teardown so that the lambda, which captures this, is not called
        // after the fixture goes away.
        folderOpenerInterceptor = nullptr;
        EditorFixture::TearDown();
    }

    juce::String message() { return editor->display.message; }
    juce::String kitName()
    {
        // Read under the same lock the tests take when they write kitName directly.
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->kitName;
    }
    // The file holds only "x", so it is listed by name but is not a valid kit or beat;
    // BeatMenuLoadsIntoTheCurrentSlotAndSaves relies on that when it picks zed.
    static void touch (const juce::File& folder, const juce::String& name)
    {
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    }

    TempDocumentsFolder documents;
    MenuCatcher menus;
    juce::StringArray openerCalls;
    bool openerWorks = true;
};

// With no saved kits, factory kits are numbered from 1 under their category headers and the
// starting kit is ticked. YOUR KITS shows a disabled placeholder with id -1, and Delete (901) is
// disabled because the current kit is not a saved one.
TEST_F (MenusTest, KitMenuSectionsTicksAndEmptyFolder)
{
    editor->openKitMenu();
    ASSERT_EQ (menus.opened, 1);
    EXPECT_EQ (menus.linesFrom ("# HYBRID", 2), juce::StringArray ({"# HYBRID", "1 Bexil Classic [x]"}));
    EXPECT_EQ (menus.linesFrom ("5 Industrial", 3), juce::StringArray ({"5 Industrial", "# ANALOG", "6 Boom Box"}));
    EXPECT_EQ (menus.linesFrom ("21 Faded Tape", 7),
               juce::StringArray ({"21 Faded Tape", "# YOUR KITS", "-1 (none saved yet) (off)", "---",
                                   "900 Save kit as...", "901 Delete this kit (off)", "902 Open kits folder"}));
    for (const char* header : {"# HYBRID", "# ANALOG", "# SAMPLED", "# LOFI"})
        EXPECT_TRUE (menus.lines.contains (header)) << header;
}

// Saved names sort ignoring case (apple, Banana, cherry), and the two names that differ only in
// case both stay. The .txt file and the directory named like a kit are left out. Ids run from 1000
// in sorted order, and the tick and the delete act on the exact-case match only.
TEST_F (MenusTest, SavedKitsSortIgnoringCaseButMatchExactly)
{
    for (const char* name :
         {"cherry.bexilkit", "Banana.bexilkit", "apple.bexilkit", "mykit.bexilkit", "MyKit.bexilkit", "notes.txt"})
        touch (documents.kits(), name);
    documents.kits().getChildFile ("folder.bexilkit").createDirectory();
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        // Making MyKit current is what enables Delete and puts the tick on 1003 rather than 1004.
        processor->kitName = "MyKit";
    }

    editor->openKitMenu();
    EXPECT_EQ (menus.linesFrom ("# YOUR KITS", 6), juce::StringArray ({"# YOUR KITS", "1000 apple", "1001 Banana",
                                                                       "1002 cherry", "1003 MyKit [x]", "1004 mykit"}));
    EXPECT_TRUE (menus.lines.contains ("901 Delete this kit"));

    menus.choose (901);
    EXPECT_EQ (message(), "DELETED KIT");
    EXPECT_FALSE (documents.kits().getChildFile ("MyKit.bexilkit").exists());
    EXPECT_TRUE (documents.kits().getChildFile ("mykit.bexilkit").exists()) << "only the exact name goes";
}

TEST_F (MenusTest, KitMenuResults)
{
    // Saving makes Mine both the current kit and the only saved item, listed as 1000.
    ASSERT_EQ (processor->saveKitFile ("Mine"), SaveOutcome::saved);
    // Drum 4 is selected so the test can show that loading a kit keeps the selection.
    editor->selectDrum (4);
    editor->openKitMenu();
    // The copy keeps the callback of this one opening, so every later pick acts on the item list
    // built above, even after kits are loaded, deleted or renamed.
    auto choose = menus.choose;

    // 0 is a dismissed menu and changes nothing.
    choose (0);
    EXPECT_EQ (kitName(), "Mine");
    choose (6);
    EXPECT_EQ (kitName(), "Boom Box");
    EXPECT_EQ (message(), "KIT: BOOM BOX");
    EXPECT_EQ (editor->selectedDrum, 4);

    choose (901); // the listed Mine is no longer the current kit: nothing is deleted
    EXPECT_TRUE (documents.kits().getChildFile ("Mine.bexilkit").existsAsFile());
    EXPECT_NE (message(), "DELETED KIT");

    choose (1000);
    EXPECT_EQ (kitName(), "Mine");
    EXPECT_EQ (message(), "KIT: MINE");

    // The file is removed after the menu listed it. Loading Boom Box first means a failed pick of
    // 1000 shows up as the kit staying Boom Box.
    ASSERT_TRUE (documents.kits().getChildFile ("Mine.bexilkit").deleteFile());
    choose (6);
    choose (1000); // vanished since the menu opened
    EXPECT_EQ (kitName(), "Boom Box");
    choose (1001); // never listed
    EXPECT_EQ (kitName(), "Boom Box");

    choose (902);
    // Exactly one opener call so far, with the kits folder as its last argument.
    EXPECT_EQ (openerCalls, juce::StringArray (openerCalls[0]));
    EXPECT_TRUE (openerCalls[0].endsWith ("|" + documents.kits().getFullPathName())) << openerCalls[0];
    openerWorks = false;
    choose (902);
    EXPECT_EQ (message(), "NO FILE BROWSER TO OPEN THE FOLDER WITH");

    // 900 opens the name prompt. The kit takes the typed name with its colon, and the message
    // shows it in capitals.
    choose (900);
    ASSERT_TRUE (editor->nameBox.isVisible());
    editor->nameBox.textEditor.setText ("Night: Drive");
    editor->nameBox.save();
    EXPECT_EQ (message(), "SAVED KIT NIGHT: DRIVE");
    EXPECT_EQ (kitName(), "Night: Drive");
}

// stepKit wraps at both ends of the factory list and moves by one in between. A name that is not a
// factory kit goes to the first factory kit whichever way it steps.
TEST_F (MenusTest, StepKitWrapsAndLeavesForeignKitsForTheFirst)
{
    const auto& kits = factoryKits();
    struct Case
    {
        juce::String from;
        int step;
        juce::String to;
    };
    for (const auto& c : {Case{kits.back().name, 1, kits.front().name}, Case{kits.front().name, -1, kits.back().name},
                          Case{kits[3].name, 1, kits[4].name}, Case{"Somebody's kit", -1, kits.front().name},
                          Case{"Somebody's kit", 1, kits.front().name}})
    {
        {
            const juce::ScopedLock lock (processor->sharedStateLock);
            processor->kitName = c.from;
        }
        editor->stepKit (c.step);
        EXPECT_EQ (kitName(), c.to) << c.from;
        EXPECT_EQ (message(), "KIT: " + c.to.toUpperCase());
    }
}

TEST_F (MenusTest, BeatMenuLoadsIntoTheCurrentSlotAndSaves)
{
    touch (documents.beats(), "zed.bexilbeat");
    // Slot 10 is the one the menu header calls B3, and loads from this menu go into it.
    processor->selectPattern (10);
    editor->openBeatMenu();
    const auto& beats = factoryBeats();
    EXPECT_EQ (menus.lines[0], "# LOAD A BEAT INTO B3");
    EXPECT_EQ (menus.lines[1], "> " + beats[0].category);
    // Factory beats are numbered from 1 inside their category submenu, each showing its suggested
    // tempo after "~".
    EXPECT_EQ (menus.lines[2], "  1 " + beats[0].name + "   ~" + beats[0].tempo);
    EXPECT_EQ (
        menus.linesFrom ("> YOUR BEATS", 5),
        juce::StringArray ({"> YOUR BEATS", "  1000 zed", "---", "900 Save this beat as...", "902 Open beats folder"}));
    auto choose = menus.choose;

    // Set to page 1 so the test can show that loading a beat returns the view to page 0.
    editor->viewedPage = 1;
    // Id 3 is the third factory beat, beats[2], since ids start at 1.
    choose (3);
    EXPECT_EQ (processor->readLivePattern (10), beatToPattern (beats[2]));
    EXPECT_EQ (editor->viewedPage, 0);
    EXPECT_EQ (message(), beats[2].name.toUpperCase() + " IN B3  TRY ~" + beats[2].tempo + " BPM");
    // The load is a single undo entry, and undoing it brings back the empty slot.
    ASSERT_TRUE (processor->undoPatternEdit());
    EXPECT_EQ (processor->readLivePattern (10), Pattern{}) << "undo brings the slot back";

    choose (1000); // not a beat file
    EXPECT_EQ (processor->readLivePattern (10), Pattern{});

    // The prompt opens prefilled with "My beat".
    choose (900);
    EXPECT_EQ (editor->nameBox.textEditor.getText(), "My beat");
    processor->selectPattern (0); // the slot was fixed when the prompt opened
    editor->nameBox.textEditor.setText ("Groove");
    editor->nameBox.save();
    EXPECT_EQ (message(), "SAVED BEAT GROOVE");
    ASSERT_TRUE (documents.beats().getChildFile ("Groove.bexilbeat").existsAsFile());

    // Groove now sorts before zed, so saved ids are handed out again from 1000.
    editor->openBeatMenu();
    EXPECT_EQ (menus.linesFrom ("> YOUR BEATS", 3),
               juce::StringArray ({"> YOUR BEATS", "  1000 Groove", "  1001 zed"}));
    menus.choose (1000);
    EXPECT_EQ (message(), "LOADED GROOVE");
    // Slot 0 is current again, so the saved beat loads there, under its saved name.
    EXPECT_EQ (processor->readLivePattern (0).name, "Groove");
}

/** What a failed load must leave alone: the current pattern, the kit's name, every parameter, the undo stack. */
struct EditorState
{
    Pattern pattern;
    juce::String kitName;
    std::vector<float> parameters;
    size_t undoEntries = 0;
    int viewedPage = 0;

    // The pattern's name is compared on its own as well as through Pattern's own comparison, so a
    // load that only renamed the pattern still counts as a change.
    bool operator== (const EditorState& other) const
    {
        return pattern == other.pattern && pattern.name == other.pattern.name && kitName == other.kitName &&
               parameters == other.parameters && undoEntries == other.undoEntries && viewedPage == other.viewedPage;
    }
};

// For kits and beats alike, a saved file that fails to load must show the kind's message and leave
// the pattern, kit name, parameters, undo depth and viewed page as they were. Each damage from
// damages() is tried, plus a file that disappears between listing and picking.
TEST_F (MenusTest, ASavedKitOrBeatThatCantBeLoadedSaysSoAndChangesNothing)
{
    ASSERT_EQ (processor->saveKitFile ("Good"), SaveOutcome::saved);
    ASSERT_EQ (processor->saveBeatFile ("Good", 0), SaveOutcome::saved);
    processor->selectPattern (3);
    editor->viewedPage = 1;
    // A pad parameter away from its default, so a load that reset parameters would show in the
    // snapshot.
    setParameterValue (processor->parameters, padParamId (2, "tune"), 4.0f);

    const auto state = [this]
    {
        EditorState current;
        current.pattern = processor->readLivePattern (processor->currentPatternIndex.load());
        current.kitName = kitName();
        for (auto* parameter : processor->getParameters())
            current.parameters.push_back (parameter->getValue());
        {
            const juce::ScopedLock lock (processor->sharedStateLock);
            current.undoEntries = processor->undoStack.size();
        }
        current.viewedPage = editor->viewedPage;
        return current;
    };

    struct Menu
    {
        juce::File folder;
        const char* extension;
        std::function<void()> open;
        const char* message;
    };
    const Menu kinds[] = {
        {documents.kits(), ".bexilkit", [this] { editor->openKitMenu(); }, "COULDN'T LOAD THE KIT"},
        {documents.beats(), ".bexilbeat", [this] { editor->openBeatMenu(); }, "COULDN'T LOAD THE BEAT"},
    };
    for (const auto& kind : kinds)
    {
        // The text of a good file is handed to each damage, which can build its broken file from
        // it.
        const auto good = kind.folder.getChildFile (juce::String ("Good") + kind.extension).loadFileAsString();
        auto cases = damages();
        // Listed when the menu opened, gone when it was picked.
        cases.push_back (
            {"vanished", [] (const juce::File& f, const juce::String&) { return f.replaceWithText ("x"); }});

        for (const auto& damage : cases)
        {
            // "Damaged" sorts before "Good": the first saved item.
            const auto file = kind.folder.getChildFile (juce::String ("Damaged") + kind.extension);
            // plant reports false when this filesystem can't produce that damage. The case is then
            // skipped, and whatever it left behind is removed.
            if (!damage.plant (file, good))
            {
                std::cout << "[ SKIPPED  ] " << damage.what << ": can't be made on this machine\n";
                std::filesystem::remove_all (file.getFullPathName().toStdString());
                continue;
            }
            kind.open();
            // For "vanished", the file was listed when the menu opened and is deleted before the
            // pick.
            if (juce::String (damage.what) == "vanished")
            {
                ASSERT_TRUE (file.deleteFile());
            }

            // A known message just before the pick shows that the failure message comes from this
            // pick and not an earlier one.
            editor->showMessage ("BEFORE");
            const auto before = state();
            menus.choose (1000);
            EXPECT_EQ (message(), kind.message) << damage.what;
            EXPECT_TRUE (state() == before) << kind.extension << " " << damage.what;

            // remove_all removes the planted entry whatever kind of filesystem entry the damage
            // left.
            std::filesystem::remove_all (file.getFullPathName().toStdString());
        }

        // The good one still loads: the item was the right one.
        kind.open();
        menus.choose (1000);
        EXPECT_NE (message(), kind.message);
    }
}

// Table rows run in order against the same folder, so files saved by earlier rows make later names
// taken. Retyping Funk/Rock replaces its file, while FunkRock and Funk:Rock collide with it.
// Unreadable collides with a planted file that is not a valid save, a tab becomes a space in the
// message, and a taken long name is shortened.
TEST_F (MenusTest, EverySaveOutcomeHasItsMessage)
{
    struct Prompt
    {
        std::function<void()> open; // the menu whose item 900 is the save prompt
        juce::File folder;
        const char* extension;
        const char* what;
    };
    const Prompt prompts[] = {
        {[this] { editor->openKitMenu(); }, documents.kits(), ".bexilkit", "KIT"},
        {[this] { editor->openBeatMenu(); }, documents.beats(), ".bexilbeat", "BEAT"},
    };
    // "Very long name " is 15 characters; ten repeats make 150, and trimming the last space leaves
    // 149.
    const auto longName = juce::String::repeatedString ("Very long name ", 10).trim();
    const struct
    {
        juce::String typed;
        juce::String message; // with X for the prompt's KIT or BEAT
    } table[] = {
        {"Funk/Rock", "SAVED X FUNK/ROCK"},
        {"Funk/Rock", "SAVED X FUNK/ROCK"}, // the same name again replaces the file
        {"FunkRock", "FUNKROCK IS TAKEN: PICK ANOTHER NAME"},
        {"Funk:Rock", "FUNKROCK IS TAKEN: PICK ANOTHER NAME"},
        {"Unreadable", "UNREADABLE IS TAKEN: PICK ANOTHER NAME"},
        {"Two\tlines", "SAVED X TWO LINES"}, // the tab stays in the file name
        {longName, "SAVED X " + longName.toUpperCase()},
        {longName + "?", ""}, // taken, with the name cut short below
    };

    for (const auto& prompt : prompts)
    {
        ASSERT_TRUE (prompt.folder.createDirectory());
        // A file that exists but can't be read as a save still makes its name taken.
        ASSERT_TRUE (prompt.folder.getChildFile (juce::String ("Unreadable") + prompt.extension).replaceWithText ("<"));
        for (const auto& row : table)
        {
            prompt.open();
            menus.choose (900);
            ASSERT_TRUE (editor->nameBox.isVisible());
            editor->nameBox.textEditor.setText (row.typed);
            editor->nameBox.save();
            // An empty message marks the long-name row, which is checked by its start, its "..."
            // ending and whether it fits one display line.
            if (row.message.isNotEmpty())
            {
                EXPECT_EQ (message(), row.message.replace ("X", prompt.what)) << row.typed;
                continue;
            }
            EXPECT_TRUE (message().startsWith ("VERY LONG NAME VERY LONG")) << message();
            EXPECT_TRUE (message().endsWith ("... IS TAKEN: PICK ANOTHER NAME")) << message();
            EXPECT_TRUE (LedDisplay::fitsTextLine (message())) << message();
        }
        EXPECT_TRUE (prompt.folder.getChildFile (juce::String ("Two\tlines") + prompt.extension).existsAsFile())
            << "the file keeps its name";
    }

    // No folder to write into.
    const auto blocker = documents.folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    setDocumentsFolderOverride (blocker);
    for (const auto& prompt : prompts)
    {
        prompt.open();
        menus.choose (900);
        editor->nameBox.textEditor.setText ("Anything");
        editor->nameBox.save();
        EXPECT_EQ (message(), juce::String ("COULDN'T SAVE THE ") + prompt.what);
    }
    // Points saves back at the temporary folder for the rest of the run.
    setDocumentsFolderOverride (documents.folder);
}

// Control characters in names become spaces wherever a name is shown on one line: menu items,
// messages, the kit pill and the prompt. The loaded kit and pattern keep the characters unchanged.
TEST_F (MenusTest, NamesWithControlCharactersShowOnOneLine)
{
    touch (documents.kits(), "Funk\nRock.bexilkit");
    // The kit's stored name, a tab and a trailing newline in XML character references, differs
    // from its file name with the newline.
    ASSERT_TRUE (documents.kits()
                     .getChildFile ("Funk\nRock.bexilkit")
                     .replaceWithText ("<BEXILKIT name=\"Funk&#9;Rock&#10;\"/>"));
    touch (documents.beats(), "Half\tTime.bexilbeat");
    ASSERT_TRUE (documents.beats()
                     .getChildFile ("Half\tTime.bexilbeat")
                     .replaceWithText ("<BEXILBEAT name=\"Half&#10;Time\" data=\"\"/>"));

    editor->openKitMenu();
    EXPECT_EQ (menus.linesFrom ("# YOUR KITS", 2), juce::StringArray ({"# YOUR KITS", "1000 Funk Rock"}));
    menus.choose (1000);
    EXPECT_EQ (kitName(), "Funk\tRock\n") << "the kit keeps its name";
    EXPECT_EQ (message(), "KIT: FUNK ROCK ");
    // The timer tick is what copies the kit name into the kit pill.
    editor->timerCallback();
    EXPECT_EQ (editor->kitPill.getButtonText(), "Funk Rock ");
    editor->openKitMenu();
    menus.choose (900);
    EXPECT_EQ (editor->nameBox.textEditor.getText(), "Funk Rock ") << "a one-line field shows no line break";
    // Closed so that the prompt is not left open when the beat menu opens.
    editor->nameBox.cancel();

    editor->openBeatMenu();
    EXPECT_EQ (menus.linesFrom ("> YOUR BEATS", 2), juce::StringArray ({"> YOUR BEATS", "  1000 Half Time"}));
    menus.choose (1000);
    EXPECT_EQ (message(), "LOADED HALF TIME");
    EXPECT_EQ (processor->readLivePattern (0).name, "Half\nTime");
}

TEST_F (MenusTest, SetupMenuTicksInSinglePrecision)
{
    struct Case
    {
        int width;
        const char* ticked; // the window size item with a tick, "" for none
    };
    for (const auto c : {Case{1280, "200 100%"}, Case{1024, ""}, Case{1150, "190 90%"}, Case{960, "175 75%"}})
    {
        // Height keeps the 1280 by 900 shape using integer division, for example 1150 gives 808.
        editor->setSize (c.width, c.width * 900 / 1280);
        editor->openCog();
        // Keeps only the Window size submenu, the text between it and "> Look".
        const auto ticked = menus.lines.joinIntoString ("\n")
                                .fromFirstOccurrenceOf ("> Window size", false, false)
                                .upToFirstOccurrenceOf ("> Look", false, false);
        EXPECT_EQ (ticked.contains ("[x]"), juce::String (c.ticked).isNotEmpty()) << c.width;
        if (juce::String (c.ticked).isNotEmpty())
        {
            EXPECT_TRUE (menus.lines.contains ("  " + juce::String (c.ticked) + " [x]")) << c.width;
        }
    }

    struct Level
    {
        float db;
        const char* ticked;
    };
    // -8.5 dB still ticks the -8 dB item, -7 dB ticks nothing, and 0 dB ticks 450.
    for (const auto c : {Level{-8.0f, "  442 -8 dB [x]"}, Level{-8.5f, "  442 -8 dB [x]"}, Level{-7.0f, ""},
                         Level{0.0f, "  450 0 dB [x]"}})
    {
        setParameterValue (processor->parameters, "clickvol", c.db);
        editor->openCog();
        int ticks = 0;
        // Counts the ticks among the six lines that start at the Click level submenu.
        for (const auto& line : menus.linesFrom ("> Click level", 6))
            ticks += line.endsWith ("[x]") ? 1 : 0;
        EXPECT_EQ (ticks, juce::String (c.ticked).isEmpty() ? 0 : 1) << c.db;
        if (juce::String (c.ticked).isNotEmpty())
        {
            EXPECT_TRUE (menus.lines.contains (c.ticked)) << c.db;
        }
    }
}

TEST_F (MenusTest, SetupMenuResults)
{
    editor->openCog();
    EXPECT_TRUE (menus.lines.contains ("# OUTPUTS")) << "a plug-in host has the drum buses";
    EXPECT_EQ (menus.lines[menus.lines.size() - 1], "1 Open the Bexil folder (kits, beats)");
    auto choose = menus.choose;

    struct Size
    {
        int id, width, height;
    };
    // Each id sets a scale of 1280 by 900, for example 175 gives 960 by 675. The last case, 200,
    // restores 1280 by 900 for the steps that follow.
    for (const auto c : {Size{175, 960, 675}, Size{190, 1152, 810}, Size{215, 1472, 1035}, Size{225, 1600, 1125},
                         Size{250, 1920, 1350}, Size{200, 1280, 900}})
    {
        choose (c.id);
        EXPECT_EQ (editor->getBounds().getWidth(), c.width) << c.id;
        EXPECT_EQ (editor->getBounds().getHeight(), c.height) << c.id;
    }

    choose (302);
    EXPECT_EQ (ThemePalette::index, 2);
    choose (432);
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("clickvol")->load(), -18.0f);
    // 11 moves each drum to its own output; pad 11 goes to out 12. 10 puts every drum back on
    // main, out 0.
    choose (11);
    EXPECT_EQ (processor->padParamValue (11, "out"), 12.0f);
    EXPECT_EQ (message(), "EACH DRUM ON ITS OWN OUT: 2 KICK ... 13 PERC");
    choose (10);
    EXPECT_EQ (processor->padParamValue (11, "out"), 0.0f);
    EXPECT_EQ (message(), "ALL DRUMS ON MAIN");
    choose (2);
    EXPECT_TRUE (editor->keyMap.isVisible());
    choose (3);
    EXPECT_TRUE (editor->chainEditor.isVisible());
    choose (1);
    // This is the first opener call in the test, so index 0 is the Bexil folder request.
    EXPECT_TRUE (openerCalls[0].endsWith ("|" + documents.folder.getChildFile ("Bexil").getFullPathName()));
    // Dismissing the menu leaves the theme chosen earlier.
    choose (0);
    EXPECT_EQ (ThemePalette::index, 2);
}

TEST_F (MenusTest, StandaloneSetupMenuHasNoOutputs)
{
    // The editor is dropped before the processor it was opened on is replaced.
    editor.reset();
    processor = std::make_unique<BexilProcessor> (HostKind::standalone);
    openEditor();
    editor->openCog();
    EXPECT_FALSE (menus.lines.contains ("# OUTPUTS"));
    // In the standalone app, the shortcuts and chain items follow the Click level entries directly
    // after "0 dB", and no output section appears.
    EXPECT_EQ (
        menus.linesFrom ("> Click level", 9).joinIntoString ("\n").fromFirstOccurrenceOf ("0 dB\n", false, false),
        "2 Keyboard shortcuts...\n3 Edit the chain (song mode)...\n---");
}

} // namespace
} // namespace bexil::test
