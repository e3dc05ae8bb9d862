/*
 * Builds the cog menu (window sizes, looks, click levels, shortcuts, the chain editor, output
 * routing and a read-only MIDI map) and acts on the picked item by its id range. Each id carries
 * its value: a size item is 100 plus its percent, a look item 300 plus its theme index, a click
 * item 450 plus its level in dB. setWindowScale clamps a scale and sizes the editor to that
 * multiple of the fixed canvas.
 */
#include "editor/BexilEditor.h"

#include "editor/HostName.h"
#include "editor/PopupMenus.h"

#include <cmath>

namespace bexil
{
namespace
{
constexpr int openBexilFolderItem = 1;
constexpr int keyMapItem = 2;
constexpr int chainEditorItem = 3;
constexpr int allToMainItem = 10;
constexpr int ownOutputsItem = 11;
constexpr int windowSizeItemBase = 100;
constexpr int lookItemBase = 300;
constexpr int clickLevelItemBase = 450;
} // namespace

// The scale is clamped to minScale..maxScale first; on a canvas 1000 wide, a scale of 1.15 gives a
// width of 1150.
void BexilEditor::setWindowScale (float scale)
{
    const float s = juce::jlimit (minScale, maxScale, scale);
    const int width = (int) (s * (float) canvasWidth), height = (int) (s * (float) canvasHeight);
    // A size picked here stays as picked, even where it runs past the screen.
    if (width != getWidth() || height != getHeight())
        windowFit.keepNextSize();
    setSize (width, height);
}

void BexilEditor::openCog()
{
    juce::PopupMenu sizes;
    // The 1.5 tolerance ticks the matching size even when the stored float scale is slightly off,
    // such as 0.9000001 against 90.
    for (int percent : {75, 90, 100, 115, 125, 150})
        sizes.addItem (windowSizeItemBase + percent, juce::String (percent) + "%", true,
                       std::abs (scaleFactor * 100.0f - (float) percent) < 1.5f);

    juce::PopupMenu looks;
    // A look's id is 300 plus its theme index; the tick goes on the theme in use.
    for (int i = 0; i < themeNames().size(); ++i)
        looks.addItem (lookItemBase + i, themeNames()[i], true, i == ThemePalette::index);

    juce::PopupMenu clickLevels;
    // The raw value can be null; then no level shows a tick.
    const auto* clickLevel = processor.parameters.getRawParameterValue ("clickvol");
    // The ids run from 432 for -18 dB up to 450 for 0 dB; the 0.6 dB tolerance ticks a stored
    // level near one of these.
    for (int level : {-18, -12, -8, -4, 0})
        clickLevels.addItem (clickLevelItemBase + level, juce::String (level) + " dB", true,
                             clickLevel != nullptr && std::abs (clickLevel->load() - (float) level) < 0.6f);

    juce::PopupMenu menu;
    menu.addSubMenu ("Window size", sizes);
    menu.addSubMenu ("Look", looks);
    menu.addSubMenu ("Click level", clickLevels);
    menu.addItem (keyMapItem, "Keyboard shortcuts...");
    menu.addItem (chainEditorItem, "Edit the chain (song mode)...");

    // The routing section appears only when there is more than one output bus; its last line is a
    // disabled hint with id -1.
    if (processor.getBusCount (false) > 1)
    {
        menu.addSeparator();
        menu.addSectionHeader ("OUTPUTS");
        menu.addItem (allToMainItem, "All drums to Main");
        menu.addItem (ownOutputsItem, "Each drum to its own output");
        menu.addItem (-1, "In " + hostName (false) + ": new audio track, Audio From: Bexil, then 2 Kick ... 13 Perc",
                      false);
    }

    menu.addSeparator();
    menu.addSectionHeader (hostName (true) + " MIDI MAP");
    // Each line of the MIDI map is a disabled item with id -1, so it can be read but never picked.
    for (const char* line : {"Pattern clips: C-2 = A1 ... G0 = D8 (hold the note)", "Fill: hold G#0",
                             "Pads: C1 kick, C#1 rim, D1 snare, D#1 clap",
                             "F#1 closed hat, A#1 open hat, F1 / A1 / C2 toms", "C#2 cymbal, G#2 cowbell, F#2 perc"})
        menu.addItem (-1, line, false);

    menu.addSeparator();
    menu.addItem (openBexilFolderItem, "Open the Bexil folder (kits, beats)");

    showPopupMenu (menu, juce::PopupMenu::Options().withTargetComponent (&setupPill),
                   whileOpen<int> (
                       [this] (int result)
                       {
                           // Dismissing gives 0, which matches no branch. Traced: item 215 becomes
                           // scale 1.15; the click range 420 to 460 holds every click id, so item
                           // 438 sets -12 dB.
                           if (result > windowSizeItemBase && result < 300)
                               setWindowScale ((float) (result - windowSizeItemBase) / 100.0f);
                           else if (result >= lookItemBase && result <= lookItemBase + 3)
                               setTheme (result - lookItemBase);
                           else if (result >= 420 && result <= 460)
                               setParameterValue (processor.parameters, "clickvol",
                                                  (float) (result - clickLevelItemBase));
                           else if (result == openBexilFolderItem)
                               openUserFolder ({});
                           else if (result == keyMapItem)
                           {
                               // toFront (false) raises the key map without giving it keyboard
                               // focus.
                               keyMap.setVisible (true);
                               keyMap.toFront (false);
                           }
                           else if (result == chainEditorItem)
                               showChainEditor (true);
                           else if (result == allToMainItem || result == ownOutputsItem)
                           {
                               if (result == allToMainItem)
                                   processor.routeAllPadsToMain();
                               else
                                   processor.routeAllPadsToOwnOutputs();
                               // showDrum rebinds the shown drum's controls, so its output menu
                               // shows the new route.
                               soundPanel.showDrum (selectedDrum);
                               padRow.repaint();
                               showMessage (result == allToMainItem ? "ALL DRUMS ON MAIN"
                                                                    : "EACH DRUM ON ITS OWN OUT: 2 KICK ... 13 PERC");
                           }
                       }));
}

} // namespace bexil
