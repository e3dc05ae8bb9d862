/*
 * Checks the save-name prompt and the key map overlay. Saving by Return or by the save pill closes
 * the prompt and passes the trimmed name once, while a blank name calls nothing. Cancel, Escape
 * and a press outside dialogArea close it without saving. The key map's note depends on whether
 * the editor runs in a host or standalone.
 */
#include "EditorFixture.h"

namespace bexil::test
{
namespace
{

using NameBoxTest = EditorFixture;

TEST_F (NameBoxTest, SavePassesTheTrimmedNameAndBlankNamesSaveNothing)
{
    auto& e = openEditor();
    const struct
    {
        const char* typed;
        bool called;
        const char* name;
    } table[] = {
        { "  Funk Kit \t", true, "Funk Kit" },
        { "Dusty", true, "Dusty" },
        { "    ", false, "" },
        { "", false, "" },
    };
    for (const bool byReturnKey : { false, true })
        for (const auto& row : table)
        {
            int calls = 0;
            juce::String saved;
            // The default name arrives highlighted, so the first keystroke replaces it.
            e.openNameBox ("SAVE KIT AS", "My Kit",
                           [&] (const juce::String& name)
                           {
                               ++calls;
                               saved = name;
                           });
            EXPECT_TRUE (e.nameBox.isVisible());
            EXPECT_EQ (e.nameBox.textEditor.getHighlightedText(), "My Kit");

            e.nameBox.textEditor.setText (row.typed);
            if (byReturnKey)
                e.nameBox.textEditor.onReturnKey();
            else
                e.nameBox.savePill.onClick();

            EXPECT_FALSE (e.nameBox.isVisible());
            EXPECT_EQ (calls, row.called ? 1 : 0) << row.typed;
            EXPECT_EQ (saved, juce::String (row.name));
        }
}

TEST_F (NameBoxTest, CancelEscapeAndPressesOutsideCloseWithoutSaving)
{
    auto& e = openEditor();
    auto& box = e.nameBox;
    // The rectangle spans x 450 to 829 and y 378 to 521, which sets the inside and outside presses
    // below.
    EXPECT_EQ (box.dialogArea, juce::Rectangle<int> (450, 378, 380, 144));

    int calls = 0;
    const auto open = [&] { e.openNameBox ("SAVE BEAT AS", "Beat", [&] (const juce::String&) { ++calls; }); };

    open();
    box.cancelPill.onClick();
    EXPECT_FALSE (box.isVisible());

    open();
    box.textEditor.onEscapeKey();
    EXPECT_FALSE (box.isVisible());

    const struct
    {
        juce::Point<int> at;
        bool staysOpen;
    } presses[] = {
        { { 455, 385 }, true },  // inside the dialog, beside the text editor
        { { 829, 521 }, true },  // its last pixel
        { { 830, 450 }, false }, // one pixel right of it
        { { 449, 450 }, false }, // one pixel left of it
        { { 100, 100 }, false },
    };
    for (const auto& row : presses)
    {
        open();
        // Presses go straight to the box's handler, with a left button at the given point.
        box.mouseDown (mouseWith (box, row.at, leftButton));
        EXPECT_EQ (box.isVisible(), row.staysOpen) << row.at.toString();
    }
    EXPECT_EQ (calls, 0);
}

TEST_F (NameBoxTest, KeyMapNoteNamesTheHostAndAnyPressClosesIt)
{
    auto& e = openEditor();
    EXPECT_EQ (e.keyMap.noteText(), "These keys work in the standalone app. Inside the host only Up / Down (kits) is "
                                    "used, so the host keeps its shortcuts.");
    e.keyMap.setVisible (true);
    e.keyMap.mouseDown (mouseWith (e.keyMap, { 640, 450 }, leftButton));
    EXPECT_FALSE (e.keyMap.isVisible());
}

using StandaloneEditorTest = EditorFixture;

// The JUCE wrapper type is global. It is switched to standalone while the processor and editor are
// built, and the next-plugin type is reset at once so later processors are not affected.
TEST_F (StandaloneEditorTest, KeyMapAndTempoDigitsSpeakForTheStandaloneApp)
{
    auto& wrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    const auto oldWrapper = wrapper;
    wrapper = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<BexilProcessor> (HostKind::standalone);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& e = openEditor();
    // Restored only after openEditor, so the editor is built while the wrapper reads as
    // standalone.
    wrapper = oldWrapper;

    ASSERT_TRUE (e.isStandalone());
    EXPECT_EQ (e.keyMap.noteText(), "Click anywhere or press Esc to close.");

    juce::Image image (juce::Image::ARGB, e.display.getWidth(), e.display.getHeight(), true);
    juce::Graphics g (image);
    e.display.paint (g);
    // In the standalone app, a click on the tempo digits at (150, 30) asks for a drag.
    e.display.mouseDown (mouseWith (e.display, { 150, 30 }, leftButton));
    EXPECT_EQ (e.display.message, "DRAG UP/DOWN TO SET TEMPO");
}

} // namespace
} // namespace bexil::test
