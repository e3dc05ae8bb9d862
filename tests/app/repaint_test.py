#!/usr/bin/python3
"""Plays pattern A1 through the running standalone app and stops it again (real clicks on PLAY under Xvfb), then checks
that the panels look exactly as they did before playing. The editor repaints only the parts that change (the playhead's
columns and keys, flashing pads, the meter, the scope), so a part it forgets to repaint would keep a stale playhead,
a lit pad or a level on screen. Usage: repaint_test.py APP_PATH [--keep DIR] (DIR gets the frames when a check fails)"""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp  # noqa: E402
from PIL import ImageChops  # noqa: E402

APP = None
KEEP = None

PLAY_PILL = (1160, 727)
# A region repainted alone may anti-alias the edge it shares with its neighbour a level or two apart from a whole
# repaint; the faintest stale thing, the playhead's shade, differs by more than ten.
TOLERANCE = 6
RESTING_POINT = (640, 377)  # the gap between the top panels and the grid: no control, no tooltip

# Canvas areas (x, y, w, h) that must come back unchanged once the transport has stopped and the sound has died away.
PANELS = {
    "beat grid": (16, 382, 1248, 228),
    "pad row": (16, 620, 1248, 68),
    "step row": (16, 698, 1030, 186),
    "sound panel with the scope": (432, 70, 832, 302),
    "master panel": (1056, 698, 208, 186),
    "pattern panel": (16, 190, 404, 182),
}


class RepaintAfterPlaying(unittest.TestCase):
    def settled(self, app, timeout=15.0):
        """The first frame after the meter has fallen and the scope has scrolled its last sound out of view: two
        grabs half a second apart that match in every panel. A part that was never repainted is still, so it can't
        hide behind this wait."""
        time.sleep(2.0)
        previous = app.grab()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.5)
            frame = app.grab()
            if all(ImageChops.difference(app.crop(previous, *area), app.crop(frame, *area)).getbbox() is None
                   for area in PANELS.values()):
                return frame
            previous = frame
        self.fail("the panels kept changing after the transport stopped")

    def test_panels_come_back_as_they_were_after_playing(self):
        for look in (0, 1):  # flat drawing and the Machine look's own keys and pads
            with self.subTest(look=look), BexilApp(APP, scale=1.0, style=look) as app:
                app.move(*RESTING_POINT)
                time.sleep(1.5)
                before = app.grab()

                app.click(*PLAY_PILL)
                app.move(*RESTING_POINT)
                time.sleep(2.5)
                playing = app.grab()
                grid = PANELS["beat grid"]
                self.assertIsNotNone(ImageChops.difference(app.crop(before, *grid),
                                                           app.crop(playing, *grid)).getbbox(),
                                     "the playhead shows in the grid while playing")

                app.click(*PLAY_PILL)
                app.move(*RESTING_POINT)
                after = self.settled(app)
                for name, area in PANELS.items():
                    changed = ImageChops.difference(app.crop(before, *area), app.crop(after, *area))
                    box = changed.convert("L").point(lambda v: 255 if v > TOLERANCE else 0).getbbox()
                    if box is not None and KEEP is not None:
                        for label, image in (("before", before), ("playing", playing), ("after", after)):
                            image.save(Path(KEEP) / f"repaint-{look}-{label}.png")
                    self.assertIsNone(box, f"{name} differs after playing, at {box} in the panel")
                app.quit()


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    if "--keep" in sys.argv:
        index = sys.argv.index("--keep")
        KEEP = sys.argv[index + 1]
        del sys.argv[index:index + 2]
    unittest.main()
