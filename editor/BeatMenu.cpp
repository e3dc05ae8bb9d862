/*
 * Builds the beat menu under the beats pill: factory beats grouped into submenus by category, the
 * user's saved beat files, and items to save the beat or open the folder. The picked item is
 * applied to the pattern that is current when the result arrives, not when the menu opened.
 * Factory beats push an undo entry before the pattern is overwritten, while saved files go through
 * loadBeatFile and show a message if it fails. Saving copies the pattern's name under the shared
 * state lock to prefill the name box.
 */
#include "editor/BexilEditor.h"

#include "editor/Drawing.h"
#include "editor/PopupMenus.h"
#include "editor/UserFiles.h"
#include "engine/FactoryBeats.h"

namespace bexil
{
namespace
{
// Factory items use ids 1 to the factory count, saved files 1000 upward. Since the factory range
// is tested first, the ranges stay apart only while there are fewer than 900 factory beats.
constexpr int saveBeatItem = 900;
constexpr int openBeatsFolderItem = 902;
constexpr int savedBeatItemBase = 1000;

const juce::String beatsFolder = "Beats";
const juce::String beatExtension = ".bexilbeat";
} // namespace

void BexilEditor::openBeatMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LOAD A BEAT INTO " + patternSlotName (currentPattern()));

    const auto& beats = factoryBeats();
    juce::PopupMenu section;
    juce::String category;
    for (size_t i = 0; i < beats.size(); ++i)
    {
        // A submenu is closed whenever the category changes, so beats of one category must be
        // adjacent; a category that reappears later would get a second submenu.
        if (i > 0 && beats[i].category != category)
        {
            menu.addSubMenu (category, section);
            section = {};
        }
        category = beats[i].category;
        section.addItem ((int) i + 1, beats[i].name + "   ~" + beats[i].tempo);
    }
    // The last group is added after the loop; an empty factory list adds no submenu at all.
    if (!beats.empty())
        menu.addSubMenu (category, section);

    juce::PopupMenu yours;
    // The list is captured by value in the callback, so a result index still points at the file
    // that was shown, even if the folder changes while the menu is open.
    const auto saved = listUserFiles (beatsFolder, beatExtension);
    for (int i = 0; i < saved.size(); ++i)
        yours.addItem (savedBeatItemBase + i, shownName (saved[i].getFileNameWithoutExtension()));
    if (saved.isEmpty())
        yours.addItem (-1, "(none saved yet)", false, false);
    menu.addSubMenu ("YOUR BEATS", yours);

    menu.addSeparator();
    menu.addItem (saveBeatItem, "Save this beat as...");
    menu.addItem (openBeatsFolderItem, "Open beats folder");

    showPopupMenu (menu, juce::PopupMenu::Options().withTargetComponent (&beatsPill),
                   whileOpen<int> (
                       [this, saved] (int result)
                       {
                           const int slot = currentPattern();
                           const auto& factory = factoryBeats();
                           if (result >= 1 && result <= (int) factory.size())
                           {
                               const auto& beat = factory[(size_t) result - 1];
                               // Undo is pushed before the write so the user's own beat can be
                               // restored, and the view returns to page 0 because the new beat may
                               // have fewer pages.
                               processor.pushPatternUndo (slot);
                               processor.writeLivePattern (slot, beatToPattern (beat));
                               viewedPage = 0;
                               showMessage (beat.name.toUpperCase() + " IN " + patternSlotName (slot) + "  TRY ~" +
                                            beat.tempo + " BPM");
                               refreshViews();
                           }
                           else if (result >= savedBeatItemBase && result < savedBeatItemBase + saved.size())
                           {
                               const auto& file = saved[result - savedBeatItemBase];
                               // Nothing changed when the file could not be read (damaged, vanished, not a beat).
                               if (!processor.loadBeatFile (file, slot))
                               {
                                   showMessage ("COULDN'T LOAD THE BEAT");
                                   return;
                               }
                               viewedPage = 0;
                               refreshViews();
                               showMessage ("LOADED " + shownName (file.getFileNameWithoutExtension()).toUpperCase());
                           }
                           else if (result == saveBeatItem)
                           {
                               juce::String name;
                               {
                                   // The name is a string with no atomic access, so it is copied
                                   // under the same lock that guards the kit name.
                                   const juce::ScopedLock lock (processor.sharedStateLock);
                                   name = processor.patterns[(size_t) slot].name;
                               }
                               // An empty pattern name is offered as "My beat". The slot captured
                               // here is the one saved, even if the pattern switches while the box
                               // is open.
                               openNameBox ("Save this beat as", name.isNotEmpty() ? name : juce::String ("My beat"),
                                            whileOpen<const juce::String&> (
                                                [this, slot] (const juce::String& typed) {
                                                    showMessage (saveMessage (processor.saveBeatFile (typed, slot),
                                                                              typed, "BEAT"));
                                                }));
                           }
                           else if (result == openBeatsFolderItem)
                           {
                               openUserFolder (beatsFolder);
                           }
                       }));
}

} // namespace bexil
