#!/usr/bin/python3
"""Saves kits and beats through the running standalone app the way a user does: the menu items picked with the mouse,
the name typed at once, on a bare X server and under a window manager (openbox, when installed).

- "Save kit as..." and "Save this beat as..." clicked with the mouse open the name box with the keyboard in it:
  typing and Return save under the typed name, Escape closes the box without saving.
- Tab in the name box keeps the keyboard there: "Tab", Tab, "Kit" and Return save "TabKit", a kit and a beat.
- A kit saved under Funk/Rock is not replaced by later saves under FunkRock and Funk:Rock, names that clean to the
  same file name: both are refused with one message, the file stays as it was, and the kit loads from the menu.

Usage: saving_test.py APP_PATH"""

import sys
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from chain_kit_test import KIT_PILL, LEVEL_KNOB, kit_pill, output_knobs, pick_first_saved_kit, same_picture  # noqa: E402
from harness import BexilApp, window_manager_available  # noqa: E402

APP = None

BEATS_PILL = (570 + 50, 15 + 15)
# Menu items counted from the bottom: the kit menu ends "Save kit as...", "Delete this kit", "Open kits folder";
# the beat menu "Save this beat as...", "Open beats folder".
SAVE_KIT_ITEM, SAVE_BEAT_ITEM = 2, 1
# The name box dims the whole canvas outside its dialog (450, 378, 380, 144).
OUTSIDE_DIALOG = (300, 300)
# The status display's text line.
TEXT_LINE = (16 + 132, 70 + 78, 256, 20)


def lit_width(image):
    """How wide the lit text on a crop of the status display's text line runs, in pixels."""
    columns = [x for x in range(image.width) if any(max(image.getpixel((x, y))) > 128 for y in range(image.height))]
    return columns[-1] - columns[0] + 1 if columns else 0


def pick_save_item(app, pill, item):
    """Opens a menu from its pill and clicks its save item, as a user does; waits for the name box."""
    app.click(*pill)
    app.wait_for_popups()
    app.click_menu_item(item)
    app.wait_for_no_popups()
    time.sleep(0.3)


def save_by_mouse(app, pill, item, name):
    pick_save_item(app, pill, item)
    # No click into the text field first: the box must have the keyboard already. Its text starts selected, so
    # typing replaces it.
    app.type_text(name)
    app.key("Return")
    time.sleep(0.4)


class MousePickedSaves(unittest.TestCase):
    def check_saves(self, window_manager):
        with BexilApp(APP, audio=False, window_manager=window_manager) as app:
            kits = app.home / "Documents" / "Bexil" / "Kits"
            beats = app.home / "Documents" / "Bexil" / "Beats"

            open_editor = app.pixel(*OUTSIDE_DIALOG)
            pick_save_item(app, KIT_PILL, SAVE_KIT_ITEM)
            self.assertNotEqual(app.pixel(*OUTSIDE_DIALOG), open_editor, "the name box dims the editor")
            app.type_text("Never")
            app.key("Escape")
            time.sleep(0.3)
            self.assertEqual(app.pixel(*OUTSIDE_DIALOG), open_editor, "Escape closed the name box")

            save_by_mouse(app, KIT_PILL, SAVE_KIT_ITEM, "Mouse Kit")
            save_by_mouse(app, BEATS_PILL, SAVE_BEAT_ITEM, "Mouse Beat")
            listing = sorted(p.name for p in kits.glob("*")) + sorted(p.name for p in beats.glob("*"))
            self.assertEqual(listing, ["Mouse Kit.bexilkit", "Mouse Beat.bexilbeat"])
            self.assertEqual(ET.parse(kits / "Mouse Kit.bexilkit").getroot().get("name"), "Mouse Kit")
            self.assertEqual(ET.parse(beats / "Mouse Beat.bexilbeat").getroot().get("name"), "Mouse Beat")
            self.assertEqual(app.pixel(*OUTSIDE_DIALOG), open_editor, "Return closed the name box")

            # Tab does nothing in the name box: the keyboard stays there, the typing on either side of it is kept,
            # and Return still saves.
            for pill, item, folder, extension in ((KIT_PILL, SAVE_KIT_ITEM, kits, "bexilkit"),
                                                  (BEATS_PILL, SAVE_BEAT_ITEM, beats, "bexilbeat")):
                pick_save_item(app, pill, item)
                app.type_text("Tab")
                app.key("Tab")
                app.type_text("Kit")
                app.key("Return")
                time.sleep(0.4)
                saved = folder / f"TabKit.{extension}"
                self.assertTrue(saved.is_file(), sorted(p.name for p in folder.glob("*")))
                self.assertEqual(ET.parse(saved).getroot().get("name"), "TabKit")
                self.assertEqual(app.pixel(*OUTSIDE_DIALOG), open_editor, "Return closed the name box")

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())

    def test_on_a_bare_x_server(self):
        self.check_saves(None)

    @unittest.skipUnless(window_manager_available("openbox"), "openbox is not installed")
    def test_under_a_window_manager(self):
        self.check_saves("openbox")


class NamesThatCleanToOneFile(unittest.TestCase):
    def test_a_second_save_under_a_cleaned_name_is_refused_and_the_first_kit_still_loads(self):
        with BexilApp(APP, audio=False) as app:
            kit_file = app.home / "Documents" / "Bexil" / "Kits" / "FunkRock.bexilkit"
            app.drag(LEVEL_KNOB, (LEVEL_KNOB[0], LEVEL_KNOB[1] + 60), steps=10)
            time.sleep(0.2)
            save_by_mouse(app, KIT_PILL, SAVE_KIT_ITEM, "Funk/Rock")
            image = app.grab()
            saved_line, saved_pill, saved_knobs = app.crop(image, *TEXT_LINE), kit_pill(app, image), output_knobs(app, image)
            self.assertTrue(kit_file.is_file(), sorted(p.name for p in kit_file.parent.glob("*")))
            saved_bytes = kit_file.read_bytes()
            self.assertEqual(ET.fromstring(saved_bytes).get("name"), "Funk/Rock")

            # Another sound, saved under names that clean to the same file name.
            app.drag(LEVEL_KNOB, (LEVEL_KNOB[0], LEVEL_KNOB[1] - 90), steps=10)
            time.sleep(0.2)
            refusals = []
            for name in ("FunkRock", "Funk:Rock"):
                save_by_mouse(app, KIT_PILL, SAVE_KIT_ITEM, name)
                image = app.grab()
                refusals.append(app.crop(image, *TEXT_LINE))
                self.assertEqual(kit_file.read_bytes(), saved_bytes, f"{name} left the saved kit as it was")
                self.assertEqual(sorted(p.name for p in kit_file.parent.iterdir()), ["FunkRock.bexilkit"])
                self.assertTrue(same_picture(kit_pill(app, image), saved_pill), f"{name} did not rename the kit")

            # One message for both, the same whatever was typed ("FUNKROCK IS TAKEN: PICK ANOTHER NAME", 36
            # characters), and unlike the 19 of "SAVED KIT FUNK/ROCK".
            self.assertTrue(same_picture(refusals[0], refusals[1]), "both refusals show one message")
            self.assertFalse(same_picture(refusals[0], saved_line))
            self.assertGreater(lit_width(refusals[0]), 1.6 * lit_width(saved_line))

            app.key("Down")  # a factory kit
            time.sleep(0.3)
            app.click(*KIT_PILL)
            app.wait_for_popups()
            pick_first_saved_kit(app)  # FunkRock, the only one
            image = app.grab()
            self.assertTrue(same_picture(kit_pill(app, image), saved_pill), "the saved kit is back")
            self.assertTrue(same_picture(output_knobs(app, image), saved_knobs), "with its sound")

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
