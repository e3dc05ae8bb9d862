#!/usr/bin/python3
"""Checks through the running standalone app (real keys and mouse under Xvfb) that the window fits the screen and that
what the editor shows follows what changed:

- A scale stored on a larger screen opens a window that fits a 1920 x 1080 screen, and dragging the editor's corner
  to a shape taller than the canvas's never makes the window larger than the drag asked for.
- Under a window manager (openbox): settings left by a larger screen (position and scale) open a window that lies
  wholly inside a 1366 x 768 screen, and the window manager's own resize to a shape wider or taller than the canvas's
  ends at the canvas's shape inside what it asked for, on the screen.
- In a fresh app, a click on pattern 2 (A2, swing 50) or pattern 8 (A8, swing 64) shows that swing under the SWING
  dial at once: the text there is what a full repaint draws, and no longer what A1 showed.
- In the chain editor, O shows the line "CHAIN IS OFF - TURN IT ON TO PLAY IT" and O again hides it, each at once.

Usage: view_test.py APP_PATH"""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp, window_manager_available  # noqa: E402
from PIL import ImageChops  # noqa: E402

APP = None

RESTING_POINT = (640, 377)  # the gap between the top panels and the grid: no control, no tooltip
PATTERNS = (16, 190)
# The SWING knob sits at (170, 104, 55, 68) in the pattern panel; its value text takes the bottom 14 pixels.
SWING_TEXT = (PATTERNS[0] + 170, PATTERNS[1] + 104 + 68 - 14, 55, 14)
PATTERN_DIGITS = (16 + 22, 70 + 20, 88, 52)
PAD_ROW = (16, 620, 1248, 68)
CHAIN = (16, 382)
CHAIN_AREA = (16, 382, 1248, 228)  # the chain editor lies over the beat grid
EDIT_PILL = (PATTERNS[0] + 188 + 24, PATTERNS[1] + 7 + 10)
OFF_LINE = (CHAIN[0] + 650, CHAIN[1] + 9, 330, 24)  # where the overlay says the chain is off, clear of the summary


def pattern_button(index):
    """Centre of pattern button 1..8 of the viewed bank."""
    return (PATTERNS[0] + 174 + 27 * (index - 1) + 13, PATTERNS[1] + 34 + 15)


def add_cell(slot):
    """Centre of a chain slot cell (70 x 74 on a 76 x 80 pitch, 16 to a row)."""
    return (CHAIN[0] + 12 + (slot % 16) * 76 + 35, CHAIN[1] + 44 + (slot // 16) * 80 + 37)


def wait_until(condition, timeout=3.0):
    """Whether the condition came true within the time (the app may be slow to start on a busy machine)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def same_picture(a, b, tolerance=6):
    """Whether two crops show the same, but for a level or two of anti-aliasing where a repaint's clip edge falls."""
    return ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > tolerance else 0).getbbox() is None


class WindowFits(unittest.TestCase):
    def test_a_scale_from_a_larger_screen_opens_inside_this_one(self):
        with BexilApp(APP, scale=1.6, screen=(1920, 1080), audio=False) as app:
            x, y, width, height = app.window_geometry()
            self.assertLessEqual(x + width, 1920, f"window {width} x {height} at {x}, {y}")
            self.assertLessEqual(y + height, 1080, f"window {width} x {height} at {x}, {y}")
            editor_width, editor_height = app.editor_size
            self.assertAlmostEqual(editor_height, editor_width * 900 / 1280, delta=1.5)
            # 1.6 shrinks to 1000 / 900 (the user area's height less room for panels): 1422 x 1000.
            self.assertAlmostEqual(editor_width, 1422, delta=1, msg="as large as fits, not the smallest")
            app.quit()
            self.assertEqual(app.exit_code, 0)

    def test_a_corner_drag_never_grows_the_window_past_the_drag(self):
        with BexilApp(APP, scale=1.0, audio=False) as app:
            self.assertEqual(app.editor_size, (1280, 900))
            before = app.window_geometry()
            # The corner resizer: the editor's bottom-right 18 pixels. Dragged 20 right and 300 down, it asks for a
            # window far taller than the canvas's shape; JUCE's own rule would widen it to about 1707 to match.
            corner = (1280 - 6, 900 - 6)
            app.drag(corner, (corner[0] + 20, corner[1] + 300), steps=10)
            time.sleep(0.5)
            app.locate()
            x, y, width, height = app.window_geometry()
            self.assertLessEqual(width, before[2] + 20 + 1, f"window {width} x {height}")
            self.assertLessEqual(height, before[3] + 300 + 1, f"window {width} x {height}")
            editor_width, editor_height = app.editor_size
            self.assertGreater(editor_width, 1280, "the drag took")
            self.assertAlmostEqual(editor_height, editor_width * 900 / 1280, delta=1.5)
            app.quit()
            self.assertEqual(app.exit_code, 0)


class WindowStaysOnScreen(unittest.TestCase):
    """Under a window manager, whose frame and resizes the app does not control: the window, title bar and frame
    included, lies wholly inside the screen at start and after the window manager resizes it."""

    def wait_for_settled_frame(self, app, timeout=5.0):
        """The window's frame once it has stopped changing (the app fits the window a moment after a resize)."""
        deadline = time.monotonic() + timeout
        last, same_since = app.window_frame(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            frame = app.window_frame()
            if frame != last:
                last, same_since = frame, time.monotonic()
            elif time.monotonic() - same_since > 0.6:
                break
        return last

    def assert_inside(self, frame, screen):
        x, y, width, height = frame
        self.assertTrue(x >= 0 and y >= 0 and x + width <= screen[0] and y + height <= screen[1],
                        f"frame {width} x {height} at {x}, {y} on a {screen[0]} x {screen[1]} screen")

    def assert_canvas_shape(self, app):
        app.locate()
        editor_width, editor_height = app.editor_size
        self.assertAlmostEqual(editor_height, editor_width * 900 / 1280, delta=1.5, msg=f"{app.editor_size}")
        return editor_width, editor_height

    @unittest.skipUnless(window_manager_available("openbox"), "openbox is not installed")
    def test_settings_left_by_a_larger_screen_open_wholly_inside_a_small_one(self):
        # Left at 1500, 900 and 160 % on a 2560 x 1600 screen; started again on a 1366 x 768 one.
        screen = (1366, 768)
        with BexilApp(APP, scale=1.6, screen=screen, window_position=(1500, 900), audio=False,
                      window_manager="openbox") as app:
            self.assert_inside(self.wait_for_settled_frame(app), screen)
            editor_width, _ = self.assert_canvas_shape(app)
            # As large as fits: 0.76 of the canvas, 977 pixels wide.
            self.assertGreaterEqual(editor_width, 970)
            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())

    @unittest.skipUnless(window_manager_available("openbox"), "openbox is not installed")
    def test_a_window_managers_resize_ends_at_the_canvas_shape_inside_it(self):
        screen = (1366, 768)
        # Wider than the canvas's shape, and taller.
        for width, height in ((1366, 600), (900, 760)):
            with self.subTest(f"{width} x {height}"), BexilApp(APP, scale=0.75, screen=screen, audio=False,
                                                                 window_manager="openbox") as app:
                x, y, _, _ = self.wait_for_settled_frame(app)
                app.window_manager_resize(width, height)
                frame = self.wait_for_settled_frame(app)
                self.assert_inside(frame, screen)
                asked = (min(width, screen[0] - x), min(height, screen[1] - y))
                self.assertLessEqual(frame[2], asked[0], f"frame {frame}, asked {asked}")
                self.assertLessEqual(frame[3], asked[1], f"frame {frame}, asked {asked}")
                editor_width, editor_height = self.assert_canvas_shape(app)
                # The whole of the side that limits it: its title bar and borders are 34 and 8 pixels.
                self.assertTrue(abs(frame[3] - asked[1]) <= 2 or abs(frame[2] - asked[0]) <= 2,
                                f"frame {frame} as large as fits in {asked}")
                app.quit()
                self.assertEqual(app.exit_code, 0)


class LabelsFollow(unittest.TestCase):
    def repainted_whole(self, app):
        """A frame after the whole canvas was drawn afresh: the keyboard map covers it all, and hiding it again
        repaints everything underneath. The pad row, which nothing here changes, tells when the map is up and gone."""
        def pads():
            return app.crop(app.grab(), *PAD_ROW)

        before = pads()
        app.key("slash")
        self.assertTrue(wait_until(lambda: not same_picture(before, pads())), "the keyboard map shows")
        app.key("slash")
        self.assertTrue(wait_until(lambda: same_picture(before, pads())), "the keyboard map went")
        time.sleep(0.2)
        return app.grab()

    def test_pattern_buttons_show_their_swing_under_the_dial(self):
        with BexilApp(APP, scale=1.0, audio=False) as app:
            app.move(*RESTING_POINT)
            time.sleep(0.5)
            first = app.grab()
            self.assertEqual(app.seven_segments(first, PATTERN_DIGITS, 2), "A1")
            shown = {"A1": app.crop(first, *SWING_TEXT)}

            for button, label in ((2, "A2"), (8, "A8"), (1, "A1")):
                app.click(*pattern_button(button))
                app.move(*RESTING_POINT)
                self.assertTrue(wait_until(lambda: app.seven_segments(app.grab(), PATTERN_DIGITS, 2) == label), label)
                time.sleep(0.1)
                text = app.crop(app.grab(), *SWING_TEXT)
                fresh = app.crop(self.repainted_whole(app), *SWING_TEXT)
                self.assertTrue(same_picture(text, fresh), f"{label}: the swing under the dial is {label}'s")
                shown[label] = fresh

            # A1 54 %, A2 50 %, A8 64 %: three different texts, and A1's back as it was.
            self.assertFalse(same_picture(shown["A1"], shown["A2"]))
            self.assertFalse(same_picture(shown["A2"], shown["A8"]))
            self.assertFalse(same_picture(shown["A1"], shown["A8"]))
            self.assertTrue(same_picture(app.crop(first, *SWING_TEXT), shown["A1"]))
            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())

    def test_o_shows_and_hides_the_chain_off_line_at_once(self):
        with BexilApp(APP, scale=1.0, audio=False) as app:
            def line():
                return app.crop(app.grab(), *OFF_LINE)

            grid = app.crop(app.grab(), *CHAIN_AREA)
            app.click(*EDIT_PILL)
            self.assertTrue(wait_until(lambda: not same_picture(grid, app.crop(app.grab(), *CHAIN_AREA))),
                            "EDIT opens the chain editor over the grid")
            first_cell = (CHAIN[0] + 12, CHAIN[1] + 44, 70, 74)
            empty = app.crop(app.grab(), *first_cell)
            app.click(*add_cell(0))  # A1 joins the chain, which turns chain playback on
            app.move(*RESTING_POINT)
            self.assertTrue(wait_until(lambda: not same_picture(empty, app.crop(app.grab(), *first_cell))),
                            "A1 took the first cell")
            time.sleep(0.3)
            on = line()

            # Nothing else repaints the overlay while the clock stands: a line that waits for another repaint never
            # shows here.
            app.key("o")
            self.assertTrue(wait_until(lambda: not same_picture(on, line())), "O turned the chain off: the line shows")
            time.sleep(0.2)
            off = line()
            self.assertTrue(same_picture(off, app.crop(self.repainted_whole(app), *OFF_LINE)),
                            "the line as a full repaint draws it")

            app.key("o")
            self.assertTrue(wait_until(lambda: same_picture(on, line())), "O turned it on again: the line went")
            app.quit()
            self.assertEqual(app.exit_code, 0)


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
