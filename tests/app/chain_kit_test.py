#!/usr/bin/python3
"""Drives the chain editor, the own clock and the kit menu through the running standalone app with real key and mouse
events (xdotool under Xvfb), and reads the outcome back from the screen (the status display's seven-segment digits,
the chain editor's playing slot) and from what the app saved.

- O opens the chain editor on an empty chain; a click on its add cell, a click on a pattern button and a drag up on a
  slot build the chain A1 x1, A2 x2; Space plays it, and the display and the slot highlight step through A1, A2 and
  back to A1.
- Space starts the own clock: the bar digits count 01, 02, 03 while the PLAY lamp is lit; Space again stops it, the
  digits show "----" and neither the beat grid nor the step row keeps a playhead.
- A kit saved from the kit menu through its name box lands in the user's Kits folder, shows in the menu from then on,
  and picking it there after another kit was chosen brings its sound back.

Usage: chain_kit_test.py APP_PATH"""

import re
import sys
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp  # noqa: E402

APP = None

# Canvas geometry: the status display's digit boxes and PLAY lamp, the pattern buttons, the chain editor (laid over
# the beat grid) and its slot cells, the kit pill and the sound panel's level knob.
DISPLAY = (16, 70)
PATTERN_DIGITS = (DISPLAY[0] + 22, DISPLAY[1] + 20, 88, 52)
BAR_STEP_DIGITS = (DISPLAY[0] + 216, DISPLAY[1] + 20, 88, 32)
PLAY_LAMP = (DISPLAY[0] + 404 - 64 + 3, DISPLAY[1] + 19 + 3)
PATTERNS = (16, 190)
CHAIN = (16, 382)
BEAT_GRID = (16, 382, 1248, 228)
STEP_ROW = (16, 698, 1030, 186)
KIT_PILL = (352 + 86, 15 + 15)
SOUND = (432, 70)
LEVEL_KNOB = (SOUND[0] + 176 + 39, SOUND[1] + 204 + 40)

# Slate's colours.
PANEL_ALT = (0x12, 0x18, 0x20)
ACCENT = (0xff, 0x8c, 0x42)


def pattern_button(index):
    """Centre of pattern button 1..8 of the viewed bank."""
    return (PATTERNS[0] + 174 + 27 * (index - 1) + 13, PATTERNS[1] + 34 + 15)


def chain_cell(slot):
    """A chain slot cell's rectangle: 70 x 74 on a 76 x 80 pitch, 16 to a row."""
    return (CHAIN[0] + 12 + (slot % 16) * 76, CHAIN[1] + 44 + (slot // 16) * 80, 70, 74)


def cell_point(slot):
    """A point of a cell clear of its text and outline: its fill colour."""
    x, y, w, h = chain_cell(slot)
    return (x + 4, y + h // 2)


def cell_centre(slot):
    x, y, w, h = chain_cell(slot)
    return (x + w // 2, y + h // 2)


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def runs(values):
    """The values with repeats in a row folded into one."""
    folded = []
    for value in values:
        if not folded or folded[-1] != value:
            folded.append(value)
    return folded


def watch(app, seconds, read):
    """Reads the screen over and over for a while; returns what each read gave."""
    seen, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        seen.append(read(app.grab()))
        time.sleep(0.05)
    return seen


def state_root(app):
    state = app.saved_state()
    if state is None:
        raise AssertionError("the app saved no state:\n" + app.log())
    return ET.fromstring(state)


def parameter(root, pid):
    for p in root.iter("PARAM"):
        if p.get("id") == pid:
            return float(p.get("value"))
    raise AssertionError(f"no parameter {pid} in the saved state")


class ChainAndClock(unittest.TestCase):
    def test_o_opens_the_chain_editor_and_the_chain_built_by_clicks_plays_through(self):
        with BexilApp(APP, audio=True) as app:
            grid = app.grab()
            area = tuple(int(v * app.scale) for v in (CHAIN[0], CHAIN[1], CHAIN[0] + 1248, CHAIN[1] + 228))
            app.key("o")
            opened = app.grab_when(lambda image: not same_picture(image.crop(area), grid.crop(area)),
                                   "the chain editor to cover the beat grid")
            free = app.pixel(*cell_point(1), opened)
            self.assertEqual(app.pixel(*cell_point(31), opened), free, "every cell but the add cell is free")
            self.assertNotEqual(app.pixel(*cell_point(0), opened), free, "the first cell is the add cell")

            app.click(*cell_centre(0))  # the add cell: adds the current pattern, A1
            app.click(*pattern_button(2))  # a pattern button adds its pattern while the chain editor is open
            time.sleep(0.2)
            app.drag(cell_centre(1), (cell_centre(1)[0], cell_centre(1)[1] - 16), steps=8)  # one repeat more
            time.sleep(0.3)
            built = app.grab()
            for slot in (0, 1):
                self.assertTrue(near(app.pixel(*cell_point(slot), built), PANEL_ALT), f"slot {slot + 1} is there")
            self.assertFalse(near(app.pixel(*cell_point(2), built), PANEL_ALT), "only two slots")

            def playing(image):
                """(bar, pattern digits, the highlighted slot or None), or None while the clock shows no bar"""
                bar_step = app.seven_segments(image, BAR_STEP_DIGITS, 4)
                if not re.fullmatch(r"\d{4}", bar_step):
                    return None
                lit = [slot for slot in (0, 1) if near(app.pixel(*cell_point(slot), image), ACCENT, 40)]
                pattern = app.seven_segments(image, PATTERN_DIGITS, 2)
                return int(bar_step[:2]), pattern, lit[0] if len(lit) == 1 else None

            app.key("space")
            # A1 plays bar 1, A2 bars 2 and 3, then the chain starts again (LOOP is on by default): 6 s at 120 BPM.
            seen = [r for r in watch(app, 8.0, playing) if r is not None]
            app.key("space")
            # The display and the chain editor read the playing slot a moment apart, so a frame at a slot's edge
            # can show the old pattern with the new highlight: each bar is judged by what most of its frames show.
            shown = {}
            for bar in sorted({r[0] for r in seen}):
                frames = [r[1:] for r in seen if r[0] == bar]
                shown[bar] = max(set(frames), key=frames.count)
            expected = {1: ("A1", 0), 2: ("A2", 1), 3: ("A2", 1), 4: ("A1", 0)}
            self.assertEqual({bar: shown.get(bar) for bar in expected}, expected, f"frames: {seen}")
            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())
            root = state_root(app)
            chain = [(s.get("p"), s.get("r"), s.get("f", "0")) for s in root.find("CHAIN").findall("S")]
            self.assertEqual(chain, [("0", "1", "0"), ("1", "2", "0")])
            self.assertEqual(parameter(root, "chain"), 1.0, "the first slot switched chain playback on")

    def test_space_runs_the_own_clock_and_the_display_counts_bars(self):
        with BexilApp(APP, audio=True) as app:
            time.sleep(0.3)
            stopped = app.grab()
            self.assertEqual(app.seven_segments(stopped, BAR_STEP_DIGITS, 4), "----")
            lamp_off = app.pixel(*PLAY_LAMP, stopped)
            stepping = [app.crop(stopped, *area) for area in (BEAT_GRID, STEP_ROW)]

            app.key("space")
            readings = watch(app, 6.5, lambda image: (app.seven_segments(image, BAR_STEP_DIGITS, 4),
                                                      app.pixel(*PLAY_LAMP, image)))
            digits = [d for d, _ in readings]
            counting = [bool(re.fullmatch(r"\d{4}", d)) for d in digits]
            self.assertIn(True, counting, digits)
            self.assertTrue(all(counting[counting.index(True):]), f"once running, the digits always count: {digits}")
            bars = runs(int(d[:2]) for d in digits if re.fullmatch(r"\d{4}", d))
            # One 16-step bar lasts 2 s at 120 BPM: 6.5 s show at least three bars, counted up one by one.
            self.assertGreaterEqual(len(bars), 3, digits)
            self.assertEqual(bars, list(range(1, len(bars) + 1)), digits)
            steps = {int(d[2:]) for d in digits if re.fullmatch(r"\d{4}", d)}
            self.assertGreater(len(steps), 8, f"the step digits move within the bar: {sorted(steps)}")
            self.assertNotEqual(readings[-1][1], lamp_off, "the PLAY lamp is lit")

            app.key("space")
            time.sleep(0.3)
            after = app.grab()
            self.assertEqual(app.seven_segments(after, BAR_STEP_DIGITS, 4), "----")
            self.assertEqual(app.pixel(*PLAY_LAMP, after), lamp_off)
            for name, area, before in zip(("beat grid", "step row"), (BEAT_GRID, STEP_ROW), stepping):
                self.assertTrue(same_picture(app.crop(after, *area), before), f"no playhead left on the {name}")
            app.quit()
            self.assertEqual(app.exit_code, 0)


def same_picture(a, b):
    """Whether two crops show the same: the renderer's anti-aliasing can differ by a few levels where a repaint's clip
    edge falls, a changed text or knob pointer by far more."""
    from PIL import ImageChops

    extrema = ImageChops.difference(a, b).getextrema()
    return max(high for _, high in extrema) <= 48


def kit_pill(app, image):
    return app.crop(image, KIT_PILL[0] - 86, KIT_PILL[1] - 15, 172, 30)


def output_knobs(app, image):
    """The sound panel's OUTPUT section: drive, grit, level and pan of the shown drum."""
    return app.crop(image, SOUND[0] + 12, SOUND[1] + 178, 330, 112)


def pick_first_saved_kit(app):
    """With the kit menu open on a factory kit, picks the last saved kit with the keys and lets it load. From the
    bottom the menu ends: Open kits folder, (Delete this kit, off), Save kit as..., then the saved kits."""
    for _ in range(3):
        app.key("Up")
    app.key("Return")
    app.wait_for_no_popups()
    time.sleep(0.3)


class KitMenu(unittest.TestCase):
    def test_a_kit_saved_from_the_menu_is_listed_and_loads_back(self):
        name = "Test Kit 1"
        with BexilApp(APP, audio=False) as app:
            # Make the sound the factory kit's no longer: the kick's level down.
            app.drag(LEVEL_KNOB, (LEVEL_KNOB[0], LEVEL_KNOB[1] + 60), steps=10)
            time.sleep(0.2)

            app.click(*KIT_PILL)
            app.wait_for_popups()
            menu_before = app.grab_popup()
            # From the bottom: Open kits folder, (Delete this kit, disabled for a factory kit), Save kit as...
            app.key("Up")
            app.key("Up")
            app.key("Return")
            app.wait_for_no_popups()
            time.sleep(0.3)
            app.key("ctrl+a")
            app.type_text(name)
            app.key("Return")
            time.sleep(0.3)

            kit_file = app.home / "Documents" / "Bexil" / "Kits" / f"{name}.bexilkit"
            self.assertTrue(kit_file.is_file(), f"{kit_file} written; Kits holds "
                                                f"{sorted(p.name for p in kit_file.parent.glob('*'))}")
            saved = ET.parse(kit_file).getroot()
            self.assertEqual(saved.get("name"), name)
            image = app.grab()
            saved_pill, saved_knobs = kit_pill(app, image), output_knobs(app, image)

            app.key("Down")  # the next factory kit: another sound and name
            time.sleep(0.3)
            image = app.grab()
            self.assertFalse(same_picture(kit_pill(app, image), saved_pill), "the kit pill names another kit")
            self.assertFalse(same_picture(output_knobs(app, image), saved_knobs), "the kick sounds otherwise")

            app.click(*KIT_PILL)
            app.wait_for_popups()
            menu_after = app.grab_popup()
            self.assertEqual(menu_after.height, menu_before.height, "the saved kit took the placeholder's row")
            common = (0, 0, min(menu_after.width, menu_before.width), menu_after.height)
            self.assertFalse(same_picture(menu_after.crop(common), menu_before.crop(common)), "the menu lists the kit")
            pick_first_saved_kit(app)
            image = app.grab()
            self.assertTrue(same_picture(kit_pill(app, image), saved_pill), "the kit pill names the saved kit again")
            self.assertTrue(same_picture(output_knobs(app, image), saved_knobs), "the kick's output settings came back")

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())
            root = state_root(app)
            self.assertEqual(root.get("kit"), name)
            self.assertAlmostEqual(parameter(root, "p0_level"), parameter_in_kit(saved, 0, "level"), places=3)


def parameter_in_kit(kit, pad, name):
    for p in kit.iter("PAD"):
        if p.get("i") == str(pad):
            return float(p.get(name))
    raise AssertionError(f"no pad {pad} in the kit file")


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
