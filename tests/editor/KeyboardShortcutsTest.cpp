/*
 * Tests the editor's key handling. Inside a plugin host keyPressed takes only the kit-stepping
 * arrows and Escape. The standalone build takes a whole map of letters, digits and modified keys
 * that pick patterns, switch parameters, hit pads and open panels. Each test builds a processor of
 * the wanted wrapper type through openAs, presses keys, and reads the outcome back from the
 * processor's atomics, its lock-guarded shared state, the pad hit queue and the editor's display
 * message.
 */
#include "EditorFixture.h"

#include "engine/FactoryKits.h"

namespace bexil::test
{
namespace
{

const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};
const juce::ModifierKeys ctrl{juce::ModifierKeys::ctrlModifier};

juce::KeyPress keyOf (int code, juce::ModifierKeys mods = {})
{
    return {code, mods, 0};
}

class KeyboardShortcutsTest : public EditorFixture
{
protected:
    // Replaces the fixture's processor with one made as the given wrapper type. The editor is
    // dropped first because it was built from the old processor. The wrapper type is set only
    // around construction and then put back to undefined, so processors made later in the same run
    // are not affected.
    void openAs (juce::AudioProcessor::WrapperType wrapper)
    {
        editor.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<BexilProcessor> (
            wrapper == juce::AudioProcessor::wrapperType_Standalone ? HostKind::standalone : HostKind::plugin);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        openEditor();
        // Reports that no mouse button is down, so key handling does not depend on the machine's
        // real mouse.
        editor->mouseButtonDown = [] { return false; };
        // Every pattern slot starts empty, so the expected patterns and messages below are exact.
        for (int slot = 0; slot < numPatterns; ++slot)
            processor->writeLivePattern (slot, Pattern{});
    }

    bool press (int code, juce::ModifierKeys mods = {}) { return editor->keyPressed (keyOf (code, mods)); }
    juce::String message() { return editor->display.message; }
    juce::String kitName()
    {
        // kitName is shared state, read under sharedStateLock like every other reader of it.
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->kitName;
    }
    // A switch parameter counts as on when its raw value is above one half.
    bool parameterOn (const char* id) { return processor->parameters.getRawParameterValue (id)->load() > 0.5f; }

    /** The velocity of the last pad hit the editor queued, or -1. */
    std::pair<int, int> lastHit()
    {
        // These tests never read the queue, so the newest hit is taken as the one at index ready -
        // 1. The pair is (pad, velocity), and (-1, -1) means no hit.
        const int ready = processor->uiHitQueue.getNumReady();
        if (ready == 0)
            return {-1, -1};
        const auto hit = processor->uiHits[(size_t) ready - 1];
        return {hit.pad, hit.velocity};
    }
};

// Up from the starting kit lands on the last factory kit, and Down goes back to the first, so the
// kit list wraps. Shifted arrows and every standalone key are left to the host.
TEST_F (KeyboardShortcutsTest, InsideAHostOnlyKitStepsAndEscapeAreTaken)
{
    openAs (juce::AudioProcessor::wrapperType_VST3);
    const auto& kits = factoryKits();

    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (kitName(), kits.back().name);
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_EQ (kitName(), kits.front().name);
    EXPECT_FALSE (press (juce::KeyPress::upKey, shift));
    EXPECT_EQ (kitName(), kits.front().name);

    for (int code : {(int) ' ', (int) 'G', (int) '1', (int) 'Q', juce::KeyPress::returnKey, juce::KeyPress::deleteKey})
        EXPECT_FALSE (press (code)) << code;
    EXPECT_FALSE (press ('Z', ctrl));
    // G was not taken, so it must not have held a fill either.
    EXPECT_FALSE (processor->fillHeldByKey.load());

    // With both the key map and the chain editor showing, Escape closes only the key map. A second
    // Escape is not taken and leaves the chain editor open.
    editor->keyMap.setVisible (true);
    editor->showChainEditor (true);
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (editor->keyMap.isVisible());
    EXPECT_FALSE (press (juce::KeyPress::escapeKey));
    EXPECT_TRUE (editor->chainEditor.isVisible()) << "the host keeps Escape";
}

// The cases run in order on one editor, and each check depends on the state the earlier ones left.
// Patterns go eight to a bank. For example, C3 is 2 * 8 + 2 = 18, and S keeps slot 3 while moving
// to bank B, giving 10.
TEST_F (KeyboardShortcutsTest, StandaloneMapTable)
{
    openAs (juce::AudioProcessor::wrapperType_Standalone);
    processor->selectPattern (18); // C3

    struct Case
    {
        int code;
        juce::ModifierKeys mods;
        std::function<bool()> check;
        const char* what;
    };
    const std::vector<Case> cases{
        {'S', {}, [&] { return processor->currentPatternIndex.load() == 10; }, "S keeps the slot in bank B"},
        {'f', {}, [&] { return processor->currentPatternIndex.load() == 26; }, "lower case is the letter"},
        {'k', {}, [&] { return parameterOn ("click") && message() == "CLICK ON"; }, "K click on"},
        {'K', {}, [&] { return !parameterOn ("click") && message() == "CLICK OFF"; }, "K click off"},
        {'L', {}, [&] { return processor->fillRequested.load() && message() == "FILL AT THE END OF THIS LOOP"; }, "L"},
        {juce::KeyPress::returnKey,
         {},
         [&] { return processor->recordEnabled.load() && message() == "REC: HIT PADS WHILE IT PLAYS"; },
         "rec on"},
        {juce::KeyPress::returnKey,
         {},
         [&] { return !processor->recordEnabled.load() && message() == "REC OFF"; },
         "rec off"},
        {' ', {}, [&] { return processor->clockRunRequested.load(); }, "Space runs the own clock"},
        {'N', {}, [&] { return editor->selectedLane == 5; }, "N picks the TUNE lane"},
        {juce::KeyPress::leftKey, {}, [&] { return editor->selectedDrum == 0; }, "Left stops at 0"},
        {'=',
         {},
         [&] {
             // = hits the last pad, 11, at the plain velocity of 100 and also selects it, which is
             // why the following Right has nowhere to go.
             return lastHit() == std::pair{11, 100} && editor->selectedDrum == 11;
         },
         "= plays Perc"},
        {juce::KeyPress::rightKey, {}, [&] { return editor->selectedDrum == 11; }, "Right stops at 11"},
        {'1', shift,
         [&] {
             // Shift turns a pad hit into full velocity, 127.
             return lastHit() == std::pair{0, 127};
         },
         "Shift+1"},
        {'@', shift,
         [&] {
             // Linux delivers Shift+2 as the shifted character, so '@' must map to pad 1 just as
             // '2' would.
             return lastHit() == std::pair{1, 127};
         },
         "Shift+2 as Linux types it"},
        {'+', shift,
         [&] {
             return lastHit() == std::pair{11, 127};
         },
         "Shift+= as Linux types it"},
        {'1',
         {},
         [&] {
             return lastHit() == std::pair{0, 100};
         },
         "1 alone"},
        {'/', {}, [&] { return editor->keyMap.isVisible(); }, "/ shows the map"},
        {'?', shift, [&] { return !editor->keyMap.isVisible(); }, "? hides it"},
        {'P', {}, [&] { return editor->chainEditor.isVisible(); }, "P opens the chain editor"},
        {'T',
         {},
         [&] { return processor->getChain().size() == 1 && processor->getChain()[0].pattern == 28; },
         "T adds D5 while it shows"},
        {juce::KeyPress::escapeKey, {}, [&] { return !editor->chainEditor.isVisible(); }, "Escape closes it here"},
        {'O', {}, [&] { return !parameterOn ("chain") && message() == "CHAIN OFF"; }, "O (the add turned chain on)"},
        {'C', ctrl, [&] { return message() == "COPIED D3"; }, "Ctrl+C"},
        {'z', ctrl, [&] { return message() == "COPIED D3"; }, "Ctrl+Z with nothing to undo says nothing"},
        {'J', {}, [] { return true; }, "J is no key of ours"},
    };
    // Every key is expected to be taken except J. Toggles such as K, Return and O are checked in
    // their state after this press.
    for (const auto& c : cases)
    {
        const bool taken = press (c.code, c.mods);
        EXPECT_EQ (taken, c.code != 'J') << c.what;
        EXPECT_TRUE (c.check()) << c.what;
    }
    // Ctrl+Q belongs to the application, not to the editor.
    EXPECT_FALSE (press ('Q', ctrl));
}

// Delete clears only the selected drum's row (row 1 here) of the live pattern in slot 0. It leaves
// other rows alone, and a single Ctrl+Z restores all of the row's steps.
TEST_F (KeyboardShortcutsTest, DeleteClearsTheDrumsRowAsOneUndoStep)
{
    openAs (juce::AudioProcessor::wrapperType_Standalone);
    Pattern p;
    p.steps[1][0].velocity = 100;
    p.steps[1][63].velocity = 100;
    p.steps[2][5].velocity = 100;
    processor->writeLivePattern (0, p);
    editor->selectDrum (1);

    EXPECT_TRUE (press (juce::KeyPress::deleteKey));
    EXPECT_EQ (message(), "CLEARED SNARE - UNDO TO GET IT BACK");
    auto cleared = p;
    cleared.steps[1] = {};
    EXPECT_EQ (processor->readLivePattern (0), cleared);
    // Delete ends its own undo step, so an edit made after it cannot merge into the clear.
    EXPECT_FALSE (editor->undoSnapshotTaken) << "the next edit takes its own snapshot";

    EXPECT_TRUE (press ('Z', ctrl));
    EXPECT_EQ (message(), "UNDONE");
    EXPECT_EQ (processor->readLivePattern (0), p);
}

// With no chain yet, O turns chain on and also opens the editor where one can be built.
TEST_F (KeyboardShortcutsTest, OWithAnEmptyChainOpensTheChainEditor)
{
    openAs (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (press ('O'));
    EXPECT_TRUE (parameterOn ("chain"));
    EXPECT_TRUE (editor->chainEditor.isVisible());
    EXPECT_EQ (message(), "CLICK PATTERNS TO ADD THEM TO THE CHAIN");
}

// keyStateChanged answers for the fill only while a fill is held by G. With no real key down in
// the test, the first call ends the fill.
TEST_F (KeyboardShortcutsTest, AFillHeldWithGEndsWhenNoGIsDownOrTheFocusGoes)
{
    openAs (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_FALSE (editor->keyStateChanged (false)) << "no fill held: not ours";

    EXPECT_TRUE (press ('g'));
    EXPECT_TRUE (processor->fillHeldByKey.load());
    EXPECT_TRUE (editor->fillKeyHeld);
    EXPECT_TRUE (editor->keyStateChanged (false)); // no key is down here
    EXPECT_FALSE (processor->fillHeldByKey.load());
    EXPECT_FALSE (editor->fillKeyHeld);

    EXPECT_TRUE (press ('G'));
    // Losing focus also ends a fill held by G, because the key-up would never reach the editor.
    editor->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (processor->fillHeldByKey.load());
}

} // namespace
} // namespace bexil::test
