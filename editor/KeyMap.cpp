/*
 * Draws the keyboard help overlay: a dimmed backdrop, a centred 1000 x 620 panel, a note that
 * depends on whether the app is standalone, and each section's key caps with their actions flowing
 * left to right. The sections come from a fixed table that only paint reads. The overlay starts
 * hidden, and a click anywhere on it hides it again.
 */
#include "editor/KeyMap.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/HostName.h"
#include "editor/Look.h"
#include "platform/Fonts.h"

namespace bexil
{
namespace
{
struct KeyPair
{
    const char* key;
    const char* action;
};

struct KeySection
{
    const char* title;
    std::initializer_list<KeyPair> pairs;
};

// Sections are drawn top to bottom in this order, and titles are drawn exactly as written, spacing
// included.
const KeySection keySections[] = {
    { "PADS  (SHIFT = ACCENT)",
      { { "1", "KICK" },
        { "2", "SNARE" },
        { "3", "RIM" },
        { "4", "CLAP" },
        { "5", "C.HAT" },
        { "6", "O.HAT" },
        { "7", "LO TOM" },
        { "8", "MID TOM" },
        { "9", "HI TOM" },
        { "0", "CYMBAL" },
        { "-", "COWBELL" },
        { "=", "PERC" } } },
    { "PATTERNS 1-8 IN THIS BANK",
      { { "Q", "1" }, { "W", "2" }, { "E", "3" }, { "R", "4" }, { "T", "5" }, { "Y", "6" }, { "U", "7" }, { "I", "8" } } },
    { "BANKS", { { "A", "BANK A" }, { "S", "BANK B" }, { "D", "BANK C" }, { "F", "BANK D" } } },
    { "LANES",
      { { "Z", "TRIG" },
        { "X", "ACCENT" },
        { "C", "ROLL" },
        { "V", "CHANCE" },
        { "B", "FILL" },
        { "N", "TUNE" },
        { "M", "DECAY" } } },
    { "TRANSPORT",
      { { "SPACE", "PLAY / STOP" },
        { "ENTER", "REC" },
        { "K", "CLICK" },
        { "L", "FILL THIS LOOP" },
        { "G", "FILL WHILE HELD" } } },
    { "CHAIN (SONG MODE)",
      { { "O", "CHAIN ON / OFF" },
        { "P", "EDIT THE CHAIN" },
        { "Q - I", "ADD PATTERN (WHILE EDITING)" },
        { "ESC", "CLOSE IT" } } },
    { "MOVE AROUND", { { "LEFT / RIGHT", "DRUM" }, { "UP / DOWN", "KIT" }, { "[  ]", "PAGE" }, { "?", "THIS MAP" } } },
    { "EDIT",
      { { "CTRL Z", "UNDO" }, { "CTRL C", "COPY PATTERN" }, { "CTRL V", "PASTE" }, { "DELETE", "CLEAR THIS DRUM" } } },
};
} // namespace

KeyMap::KeyMap (BexilEditor& owner) : editor (owner) { setVisible (false); }

juce::String KeyMap::noteText() const
{
    // The standalone app gets only the close hint; inside a plug-in host the note names that host
    // twice.
    if (editor.isStandalone())
        return "Click anywhere or press Esc to close.";
    const auto host = hostName (false);
    return "These keys work in the standalone app. Inside " + host + " only Up / Down (kits) is used, so " + host
           + " keeps its shortcuts.";
}

void KeyMap::paint (juce::Graphics& g)
{
    // When the component is smaller than the panel, x0 or y0 becomes negative and the panel
    // overhangs both edges equally.
    const int x0 = (getWidth() - 1000) / 2;
    const int y0 = (getHeight() - 620) / 2;

    g.fillAll (juce::Colours::black.withAlpha (0.6f));
    drawPanel (g, { x0, y0, 1000, 620 });

    g.setColour (ThemePalette::accent);
    drawSpacedText (g, "KEYBOARD", (float) (x0 + 24), (float) (y0 + 20), 16.0f, 2.2f);

    g.setColour (ThemePalette::textLabel);
    g.setFont (uiFont (12.0f));
    // The note starts 160 px in, after the title, and its 816 px width ends at the right margin;
    // longer text is cut with an ellipsis.
    g.drawText (noteText(), x0 + 160, y0 + 20, 816, 18, juce::Justification::centredLeft, true);

    const auto titleFont = uiFont (10.5f, true);
    const auto keyFont = uiFont (12.0f, true);
    const auto actionFont = uiFont (11.0f);
    const int left = x0 + 24;
    const int right = x0 + 976;

    // The vertical cursor moves 18 px after each section title, 32 px for each wrapped row, and 40
    // px after each section.
    int y = y0 + 60;
    for (const auto& section : keySections)
    {
        g.setColour (ThemePalette::textLabel);
        g.setFont (titleFont);
        g.drawText (section.title, left, y, 300, 14, juce::Justification::centredLeft, false);
        y += 18;

        int x = left;
        for (const auto& pair : section.pairs)
        {
            // Each cap gets 18 px of padding around its text and is at least 30 px wide, so "1"
            // gets a 30 px cap while "LEFT / RIGHT" gets a wider one.
            const int capWidth = juce::jmax ((int) textWidth (keyFont, pair.key) + 18, 30);
            const int labelWidth = (int) textWidth (actionFont, pair.action) + 6;
            // A pair wraps to a new row when its cap, the 5 px gap and its label would pass the
            // right margin at x0 + 976.
            if (x + capWidth + 5 + labelWidth > right)
            {
                x = left;
                y += 32;
            }

            g.setColour (ThemePalette::line);
            g.fillRoundedRectangle (juce::Rectangle<int> (x, y, capWidth, 26).toFloat(), 5.0f);
            g.setColour (ThemePalette::text);
            g.setFont (keyFont);
            g.drawText (pair.key, x, y, capWidth, 26, juce::Justification::centred, false);
            g.setFont (actionFont);
            g.drawText (pair.action, x + capWidth + 5, y, labelWidth, 26, juce::Justification::centredLeft, false);
            // The next pair starts 14 px after this pair's label.
            x += capWidth + labelWidth + 14;
        }
        y += 40;
    }
}

// Any click on the overlay hides it, whichever part was clicked.
void KeyMap::mouseDown (const juce::MouseEvent&) { setVisible (false); }

} // namespace bexil
