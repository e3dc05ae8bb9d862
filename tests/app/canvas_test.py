#!/usr/bin/python3
"""Starts the standalone app in each look and reads pixels of the editor's plain geometry (background, header band,
the status display's body and screen) at canvas points away from text and edges, against the palette. Also checks
that the window has the scaled canvas's size. Usage: canvas_test.py APP_PATH"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp  # noqa: E402

APP = None

# Colour roles per look (Slate, Machine, Paper, Mono), 0xRRGGBB.
PALETTE = {
    "background": (0x0f1318, 0x191b1e, 0xe6dfd0, 0x121212),
    "header":     (0x0f1318, 0x121315, 0xdcd4c3, 0x0e0e0e),
    "panel":      (0x171d24, 0x0d0f11, 0xf1ebdf, 0x1c1c1c),  # the display's body; Machine paints its own dark body
    "lcd":        (0x0a0e12, 0x1a0907, 0x24292a, 0x0b0b0b),
}

# Canvas points (x, y) and the role each shows: gaps between the panels, the header band around the top-bar
# controls, the display's rim outside its screen, and the screen where no digits, lamps or text are drawn.
PROBES = [
    ((8, 300), "background"), ((1274, 500), "background"), ((640, 377), "background"), ((426, 120), "background"),
    ((640, 615), "background"), ((1051, 800), "background"), ((640, 895), "background"),
    ((4, 4), "header"), ((1151, 30), "header"), ((700, 55), "header"), ((230, 52), "header"),
    ((20, 126), "panel"), ((416, 126), "panel"), ((218, 74), "panel"), ((218, 178), "panel"),
    ((136, 162), "lcd"), ((336, 111), "lcd"), ((30, 150), "lcd"),
]

# (look, scale): every look at 100 %, and the scaled canvas at the two other sizes.
RUNS = [(0, 1.0), (1, 1.0), (2, 1.0), (3, 1.0), (2, 0.75), (3, 1.5)]


def rgb(value):
    return ((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff)


class CanvasPixels(unittest.TestCase):
    def test_plain_geometry_in_every_look_and_size(self):
        for look, scale in RUNS:
            with self.subTest(look=look, scale=scale), BexilApp(APP, scale=scale, style=look) as app:
                self.assertEqual(app.editor_size, (int(1280 * scale), int(900 * scale)))
                image = app.grab()
                for (x, y), role in PROBES:
                    expected = rgb(PALETTE[role][look])
                    actual = app.pixel(x, y, image)
                    self.assertTrue(all(abs(a - e) <= 2 for a, e in zip(actual, expected)),
                                    f"{role} at canvas {x}, {y}: {actual} instead of {expected}")
                app.quit()
                self.assertEqual(app.exit_code, 0)
                self.assertTrue(app.saved_state().startswith("<?xml"), "closing the window saves the state")


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
