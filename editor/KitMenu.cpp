/*
 * Lets the user move through and pick drum kits. stepKit cycles the factory kits from the arrow
 * keys. openKitMenu builds a popup with factory kits grouped by category, the user's saved kit
 * files, and save, delete and open-folder items. Both compare against readKitName to mark or find
 * the current kit. Menu results come back through whileOpen to a lambda that holds its own copy of
 * the saved-file list, and saved kits are .bexilkit files in the Kits user folder.
 */
#include "editor/BexilEditor.h"

#include "editor/Drawing.h"
#include "editor/PopupMenus.h"
#include "editor/UserFiles.h"
#include "engine/FactoryKits.h"
#include "state/UserFolder.h"

namespace bexil
{
namespace
{
// The fixed item ids sit below savedKitItemBase. Factory kits use ids 1 to n, since a popup result
// of 0 means the menu was dismissed.
constexpr int saveKitItem = 900;
constexpr int deleteKitItem = 901;
constexpr int openKitsFolderItem = 902;
constexpr int savedKitItemBase = 1000;

const juce::String kitsFolder = "Kits";
const juce::String kitExtension = ".bexilkit";

// Returns the file a kit of this name would have in the kits folder, whether or not that file
// exists.
juce::File currentKitFile (const juce::String& kitName)
{
    return userFolder (kitsFolder).getChildFile (kitName + kitExtension);
}
} // namespace

void BexilEditor::stepKit (int delta)
{
    const auto& kits = factoryKits();
    const int n = (int) kits.size();
    const auto name = readKitName();

    // The last factory kit with a matching name wins. A saved or unknown kit leaves current at -1,
    // so the step lands on kit 0 whichever way it goes.
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (kits[(size_t) i].name == name)
            current = i;

    // Wraps both ways. With 10 kits, stepping -1 from kit 0 gives (10 + 0 - 1) % 10 = 9, and
    // stepping +1 from kit 9 gives 0.
    const int next = current < 0 ? 0 : ((n + current + delta) % n + n) % n;
    const auto& kit = kits[(size_t) next];
    applyKit (processor, kit);
    selectDrum (selectedDrum);
    showMessage ("KIT: " + kit.name.toUpperCase());
}

void BexilEditor::openKitMenu()
{
    const auto kitName = readKitName();
    const auto& kits = factoryKits();

    juce::PopupMenu menu;
    juce::String category;
    for (size_t i = 0; i < kits.size(); ++i)
    {
        // A header opens each run of one category, so a category split into two runs gets two
        // headers.
        if (i == 0 || kits[i].category != category)
        {
            category = kits[i].category;
            menu.addSectionHeader (category);
        }
        // Ids are index + 1; the tick marks the kit whose name matches the current one.
        menu.addItem ((int) i + 1, kits[i].name, true, kits[i].name == kitName);
    }

    menu.addSectionHeader ("YOUR KITS");
    const auto saved = listUserFiles (kitsFolder, kitExtension);
    for (int i = 0; i < saved.size(); ++i)
    {
        const auto stem = saved[i].getFileNameWithoutExtension();
        menu.addItem (savedKitItemBase + i, shownName (stem), true, stem == kitName);
    }
    if (saved.isEmpty())
        menu.addItem (-1, "(none saved yet)", false, false);

    menu.addSeparator();
    menu.addItem (saveKitItem, "Save kit as...");
    // Delete is enabled only when the current kit name matches one of the listed saved files.
    menu.addItem (deleteKitItem, "Delete this kit", listHoldsExactly (saved, currentKitFile (kitName)));
    menu.addItem (openKitsFolderItem, "Open kits folder");

    showPopupMenu (
        menu, juce::PopupMenu::Options().withTargetComponent (&kitPill),
        whileOpen<int> (
            [this, saved] (int result)
            {
                // Ids 1 to n are factory kits. Ids from savedKitItemBase index the captured saved
                // list, so they map to the files shown in this menu even if the folder has changed
                // since.
                const auto& factory = factoryKits();
                if (result >= 1 && result <= (int) factory.size())
                {
                    const auto& kit = factory[(size_t) result - 1];
                    applyKit (processor, kit);
                    selectDrum (selectedDrum);
                    showMessage ("KIT: " + kit.name.toUpperCase());
                }
                else if (result >= savedKitItemBase && result < savedKitItemBase + saved.size())
                {
                    // Nothing changed when the file could not be read (damaged, vanished, not a kit).
                    if (!processor.loadKitFile (saved[result - savedKitItemBase]))
                    {
                        showMessage ("COULDN'T LOAD THE KIT");
                        return;
                    }
                    selectDrum (selectedDrum);
                    showMessage ("KIT: " + shownName (readKitName()).toUpperCase());
                }
                else if (result == saveKitItem)
                {
                    openNameBox ("Save kit as", readKitName(),
                                 whileOpen<const juce::String&> (
                                     [this] (const juce::String& name)
                                     { showMessage (saveMessage (processor.saveKitFile (name), name, "KIT")); }));
                }
                else if (result == deleteKitItem)
                {
                    // Only a file that was listed, from the kits folder itself, is ever deleted.
                    const auto file = currentKitFile (readKitName());
                    // The path is rebuilt from the kit name at click time, so it is checked again
                    // against the list and against its folder before anything is deleted.
                    if (!listHoldsExactly (saved, file) || file.getParentDirectory() != userFolder (kitsFolder))
                        return;
                    // Success needs deleteFile to report true and the file to be gone afterwards.
                    showMessage (file.deleteFile() && !file.exists() ? juce::String ("DELETED KIT")
                                                                     : juce::String ("COULDN'T DELETE THE KIT"));
                }
                else if (result == openKitsFolderItem)
                {
                    openUserFolder (kitsFolder);
                }
            }));
}

void BexilEditor::openUserFolder (const juce::String& subFolder)
{
    // A message is shown when the folder could not be opened.
    if (!openFolderInFileBrowser (userFolder (subFolder)))
        showMessage ("NO FILE BROWSER TO OPEN THE FOLDER WITH");
}

} // namespace bexil
