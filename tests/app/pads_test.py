#!/usr/bin/python3
"""Plays and edits pads through the running standalone app with real input events (xdotool under Xvfb): a click on a
pad sounds (the output meter moves) and flashes the pad; a drag on a sound-panel knob changes the drum's parameter,
and the state the app saves on quitting holds the new value. With --screenshots DIR it writes pictures of the sound
panel for a drum on the analog circuit, one on a sample and one layering both.

A file drop can't be driven here (xdotool has no drag-and-drop source); the unit tests drive the drop handlers of the
pad row and the sound panel through their drop-target interface instead.

Usage: pads_test.py APP_PATH [--screenshots DIR]"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp  # noqa: E402

APP = None

PAD_ROW = (16, 620)
PAD_PITCH = (1248 - 88) / 12 + 8
SOUND = (432, 70, 832, 302)
SOURCE = [(SOUND[0] + 242 + 43 + 87 * i, SOUND[1] + 24) for i in range(3)]  # ANALOG, SAMPLE, LAYER
LEVEL_KNOB = (SOUND[0] + 176 + 39, SOUND[1] + 204 + 40)
METER = (1056 + 166, 698 + 116, 28, 58)


def pad_centre(pad):
    return (PAD_ROW[0] + int(pad * PAD_PITCH + PAD_PITCH / 2 - 4), PAD_ROW[1] + 40)


def pad_face(pad):
    """A point on the pad's face clear of its name, bar and LED."""
    return (PAD_ROW[0] + int(pad * PAD_PITCH) + 12, PAD_ROW[1] + 58)


def meter_points():
    """Points down the left meter bar, bottom first."""
    x, y, w, h = METER
    return [(x + w // 4, y + h - 14 - k * 4) for k in range(10)]


def close(a, b, tolerance=2):
    """Colours equal but for a few levels: a repaint clipped to part of a pad can anti-alias its edge differently."""
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def frames(app, seconds):
    """Grabs the editor as fast as it can for a while."""
    images, end = [], time.time() + seconds
    while time.time() < end:
        images.append(app.grab())
    return images


class PadPlaying(unittest.TestCase):
    def test_a_click_on_a_pad_sounds_and_flashes(self):
        with BexilApp(APP, audio=True) as app:
            app.click(*pad_centre(3))  # select the clap first, so selection changes nothing below
            time.sleep(1.0)
            rest = app.grab()
            face_at_rest = app.pixel(*pad_face(3), rest)
            meter_at_rest = [app.pixel(*p, rest) for p in meter_points()]

            app.move(*pad_face(3))  # xdotool's synchronous move waits forever for a move to where the pointer is
            app.click(*pad_centre(3))
            shots = frames(app, 0.6)
            faces = [app.pixel(*pad_face(3), image) for image in shots]
            meters = [[app.pixel(*p, image) for p in meter_points()] for image in shots]

            self.assertTrue(any(not close(face, face_at_rest) for face in faces), "the pad flashed after the click")
            # The clap's tail can still light the pad's output for a moment on a loaded machine.
            settled = time.time() + 2.0
            while not close(app.pixel(*pad_face(3)), face_at_rest) and time.time() < settled:
                time.sleep(0.1)
            self.assertTrue(close(app.pixel(*pad_face(3)), face_at_rest),
                            f"the flash ended: {app.pixel(*pad_face(3))} against {face_at_rest} at rest")
            self.assertTrue(any(m != meter_at_rest for m in meters), "the output meter moved")

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())

    def test_a_knob_drag_sets_the_drums_parameter_for_the_host(self):
        with BexilApp(APP, audio=False) as app:
            app.click(*pad_centre(2))  # the rim
            time.sleep(0.2)
            app.drag(LEVEL_KNOB, (LEVEL_KNOB[0], LEVEL_KNOB[1] + 80), steps=10)
            time.sleep(0.2)
            app.quit()
            self.assertEqual(app.exit_code, 0)
            state = app.saved_state()
            self.assertIsNotNone(state, "the app saved its state")
            level = re.search(r'id="p2_level"\s+value="([^"]+)"', state)
            other = re.search(r'id="p1_level"\s+value="([^"]+)"', state)
            self.assertIsNotNone(level, state[:2000])
            self.assertLess(float(level.group(1)), float(other.group(1)), "dragging down lowered the rim's level")


def screenshots(out):
    """The sound panel for the kick on the analog circuit, the snare on a sample and the clap layering both."""
    out.mkdir(parents=True, exist_ok=True)
    with BexilApp(APP, audio=False) as app:
        for pad, source, name in ((0, 0, "analog"), (1, 1, "sample"), (3, 2, "layer")):
            app.click(*pad_centre(pad))
            app.click(*SOURCE[source])
            time.sleep(0.3)
            image = app.grab()
            path = out / f"sound-{name}.png"
            app.crop(image, *SOUND).save(path)
            print(path)
        app.quit()


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    if "--screenshots" in sys.argv:
        i = sys.argv.index("--screenshots")
        screenshots(Path(sys.argv[i + 1]))
        sys.exit(0)
    unittest.main()
