#!/usr/bin/python3
"""Saves kits and beats through the running standalone app the way a user does: the menu items picked with the mouse,
the name typed at once, on a bare X server and under a window manager (openbox, when installed).

- "Save kit as..." and "Save this beat as..." clicked with the mouse open the name box with the keyboard in it:
  typing and Return save under the typed name, Escape closes the box without saving.

Usage: saving_test.py APP_PATH"""

import sys
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from chain_kit_test import KIT_PILL  # noqa: E402
from harness import BexilApp, window_manager_available  # noqa: E402

APP = None

BEATS_PILL = (570 + 50, 15 + 15)
# Menu items counted from the bottom: the kit menu ends "Save kit as...", "Delete this kit", "Open kits folder";
# the beat menu "Save this beat as...", "Open beats folder".
SAVE_KIT_ITEM, SAVE_BEAT_ITEM = 2, 1
# The name box dims the whole canvas outside its dialog (450, 378, 380, 144).
OUTSIDE_DIALOG = (300, 300)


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

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())

    def test_on_a_bare_x_server(self):
        self.check_saves(None)

    @unittest.skipUnless(window_manager_available("openbox"), "openbox is not installed")
    def test_under_a_window_manager(self):
        self.check_saves("openbox")


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
