/*
 * Turns key presses on the editor into drum-machine actions. keyPressed first handles the name
 * box, Escape for the key sheet and chain editor, and Up/Down kit stepping. Inside a host it stops
 * there. In the standalone app it goes on to Ctrl shortcuts, editing and transport keys, and then
 * the letter and digit rows that play pads, pick patterns and banks, and select lanes. Holding G
 * keeps a fill going: keyPressed raises the hold flags, and keyStateChanged or focusLost lower
 * them through endKeyFill once G is up or the window has lost the keyboard.
 */
#include "editor/BexilEditor.h"

#include "editor/PatternEditing.h"

namespace bexil
{
namespace
{
// Pad keys in pad order, and what they type with Shift held on a US layout: Linux delivers Shift+1 as "!".
constexpr const char* padKeys = "1234567890-=";
// Each character sits at the same index as its unshifted key in padKeys, so '!' plays pad 0 just
// as '1' does.
constexpr const char* shiftedPadKeys = "!@#$%^&*()_+";
// Eight pattern keys pick a slot within the current bank of eight, four bank keys pick one of four
// banks, and seven lane keys select lanes 0 to 6.
constexpr const char* patternKeys = "QWERTYUI";
constexpr const char* bankKeys = "ASDF";
constexpr const char* laneKeys = "ZXCVBNM";

// Gives the position of code in a zero-terminated key string, or -1 when it is absent; the first
// match wins.
int indexIn (const char* keys, int code)
{
    for (int i = 0; keys[i] != 0; ++i)
        if (keys[i] == code)
            return i;
    return -1;
}

// Lower-case ASCII letters become upper case so 'q' and 'Q' both match the key strings; every
// other code passes through unchanged.
int upperCode (int code)
{
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// Only Shift, Ctrl and Alt are tested; any other modifier still counts as a plain key.
bool noModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}

// Flips a two-state parameter around the midpoint: a value of 0.5 or below counts as off and is
// set to 1, anything above is set to 0. Returns the new state. An id with no parameter changes
// nothing and returns false.
bool toggleParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return false;
    const bool on = parameter->getValue() <= 0.5f;
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    return on;
}
} // namespace

bool BexilEditor::keyPressed (const juce::KeyPress& key)
{
    // While the name box shows, no key is handled here, not even Escape.
    if (nameBox.isVisible())
        return false;

    const bool plainKey = noModifiers (key);
    // Escape closes the key sheet before it is considered for the chain editor, so one press
    // closes only the sheet when both are open.
    if (keyMap.isVisible() && key.isKeyCode (juce::KeyPress::escapeKey) && plainKey)
    {
        keyMap.setVisible (false);
        return true;
    }
    if (chainEditor.isVisible() && key.isKeyCode (juce::KeyPress::escapeKey) && plainKey && isStandalone())
    {
        showChainEditor (false);
        return true;
    }
    // Up steps back through the factory kits and Down steps forward; this and the two Escape cases
    // above also work inside a host.
    if (plainKey && (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey)))
    {
        stepKit (key.isKeyCode (juce::KeyPress::upKey) ? -1 : 1);
        return true;
    }

    // Inside a host every other key belongs to the host.
    if (!isStandalone())
        return false;

    // slot is the current pattern, the one that Ctrl+C/V, Delete and the bank and pattern keys
    // work from.
    const int code = upperCode (key.getKeyCode());
    const int slot = currentPattern();

    // With Ctrl down only Z, C and V are handled. Any other Ctrl key returns false and never
    // reaches the pad or letter keys below, so Ctrl+1 plays nothing.
    if (key.getModifiers().isCtrlDown())
    {
        if (code == 'Z')
        {
            // When undoPatternEdit returns false, nothing is shown or refreshed.
            if (processor.undoPatternEdit())
            {
                showMessage ("UNDONE");
                refreshViews();
            }
        }
        else if (code == 'C')
        {
            copyPatternToClipboard (processor, slot);
            showMessage ("COPIED " + patternSlotName (slot));
        }
        else if (code == 'V')
        {
            // A paste that returns false shows no message.
            if (processor.pastePattern (slot))
            {
                showMessage ("PASTED INTO " + patternSlotName (slot));
                refreshViews();
            }
        }
        else
        {
            return false;
        }
        return true;
    }

    // Clears the selected drum's row in the current pattern across all maxSteps columns.
    if (key.isKeyCode (juce::KeyPress::backspaceKey) || key.isKeyCode (juce::KeyPress::deleteKey))
    {
        beginEdit();
        auto& pattern = processor.patterns[(size_t) slot];
        for (int col = 0; col < maxSteps; ++col)
            pattern.setStep (selectedDrum, col, Step{});
        // The next edit is a new gesture with its own undo entry.
        undoSnapshotTaken = false;
        refreshViews();
        showMessage ("CLEARED " + voiceShortName (selectedDrum) + " - UNDO TO GET IT BACK");
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        // exchange returns the old flag, so on is the value just written.
        const bool on = !processor.recordEnabled.exchange (!processor.recordEnabled.load());
        showMessage (on ? "REC: HIT PADS WHILE IT PLAYS" : "REC OFF");
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        togglePlay();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey))
    {
        selectDrum (selectedDrum + (key.isKeyCode (juce::KeyPress::leftKey) ? -1 : 1));
        return true;
    }
    // The sheet toggles on '/' and on '?', whether '?' arrives as a key code or only as the typed
    // character.
    if (code == '/' || code == '?' || key.getTextCharacter() == '?')
    {
        keyMap.setVisible (!keyMap.isVisible());
        // toFront(false) raises the sheet without giving it keyboard focus.
        if (keyMap.isVisible())
            keyMap.toFront (false);
        return true;
    }

    if (code == 'G')
    {
        // G only raises the hold flags, and auto-repeat presses set them again. They are lowered
        // in keyStateChanged or focusLost, never here.
        processor.fillHeldByKey.exchange (true);
        fillKeyHeld = true;
    }
    else if (code == 'K')
    {
        showMessage (toggleParameter (processor.parameters, "click") ? "CLICK ON" : "CLICK OFF");
    }
    else if (code == 'L')
    {
        processor.fillRequested.exchange (true);
        showMessage ("FILL AT THE END OF THIS LOOP");
    }
    else if (code == 'O')
    {
        const bool on = toggleParameter (processor.parameters, "chain");
        // Turning the chain on while it has no entries opens the chain editor instead of showing a
        // message.
        if (on && processor.chainCount.load() == 0)
            showChainEditor (true);
        else
            showMessage (on ? "CHAIN ON" : "CHAIN OFF");
    }
    else if (code == 'P')
    {
        showChainEditor (!chainEditor.isVisible());
    }
    else if (code == '[' || code == ']')
    {
        setPage (viewedPage + (code == '[' ? -1 : 1));
    }
    else if (const int pad = indexIn (padKeys, code); pad >= 0)
    {
        // Shift on a digit is also passed on to hitPad, for layouts that report the digit's own
        // key code with Shift held.
        hitPad (pad, key.getModifiers().isShiftDown());
    }
    else if (const int shiftedPad = indexIn (shiftedPadKeys, code); shiftedPad >= 0)
    {
        hitPad (shiftedPad, true);
    }
    else if (const int bank = indexIn (bankKeys, code); bank >= 0)
    {
        // Bank keys keep the position within the bank. At slot 11 (bank 1, position 3), D gives 2
        // * 8 + 3 = 19.
        const int target = bank * 8 + slot % 8;
        // The switch happens at once only when the chain editor is hidden and statusChainSlot is
        // negative; otherwise the pattern is queued.
        if (!chainEditor.isVisible() && processor.statusChainSlot.load() < 0)
        {
            processor.selectPattern (target);
            refreshViews();
        }
        else
        {
            queuePattern (target);
        }
    }
    else if (const int patternKey = indexIn (patternKeys, code); patternKey >= 0)
    {
        // Pattern keys stay in the current bank. At slot 19, W gives 19 / 8 * 8 + 1 = 17.
        queuePattern (slot / 8 * 8 + patternKey);
    }
    else if (const int lane = indexIn (laneKeys, code); lane >= 0)
    {
        selectLane (lane);
    }
    else
    {
        return false;
    }
    return true;
}

bool BexilEditor::keyStateChanged (bool)
{
    // Nothing happens unless the G hold is on and neither case of G is still down; returning true
    // marks the change as handled.
    if (!fillKeyHeld || juce::KeyPress::isKeyCurrentlyDown ('g') || juce::KeyPress::isKeyCurrentlyDown ('G'))
        return false;
    endKeyFill();
    return true;
}

void BexilEditor::focusLost (FocusChangeType)
{
    // A window that loses the keyboard never hears the G key go up.
    if (fillKeyHeld)
        endKeyFill();
}

void BexilEditor::endKeyFill()
{
    // Clearing the editor's flag as well as the processor's makes later key changes return early
    // in keyStateChanged.
    fillKeyHeld = false;
    processor.fillHeldByKey.exchange (false);
}

} // namespace bexil
