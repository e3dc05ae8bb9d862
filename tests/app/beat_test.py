#!/usr/bin/python3
"""Edits a beat through the running standalone app with real input events (xdotool under Xvfb): a press-drag on the
beat grid writes its steps as one undo entry that UNDO takes back, and the beat handle drags out a ".mid" file that
reads back as the pattern. With --screenshots DIR it also writes, for every look, the editor showing A1 and a strip of
the step row on each of its seven lanes.

Usage: beat_test.py APP_PATH [--screenshots DIR]"""

import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp  # noqa: E402

APP = None
SHOTS = None

# Canvas points: the panels' origins plus the controls' centres inside them.
PATTERNS = (16, 190)
BANK_B = (PATTERNS[0] + 14 + 38 + 17, PATTERNS[1] + 35 + 14)
PATTERN_1 = (PATTERNS[0] + 174 + 13, PATTERNS[1] + 34 + 15)
UNDO = (PATTERNS[0] + 14 + 3 * 54 + 25, PATTERNS[1] + 72 + 12)
BEAT_HANDLE = (PATTERNS[0] + 238 + 38, PATTERNS[1] + 72 + 12)
PATTERN_DIGITS = (16 + 22, 70 + 20, 88, 52)  # the status display's
GRID = (16, 382)
STEP_ROW = (16, 698, 1030, 186)
LANE_CENTRES = [(STEP_ROW[0] + x + w // 2, STEP_ROW[1] + 23) for x, w in
                ((79, 70), (155, 70), (231, 94), (331, 70), (407, 70), (483, 70), (559, 70))]
LANES = ["trig", "accent", "flam-roll", "chance", "fill", "tune", "decay"]
LOOKS = ["slate", "machine", "paper", "mono"]


def cell(row, column):
    """Centre of a beat grid cell (rows 16 px from y 22, columns 66.75 px from x 168)."""
    return (GRID[0] + 168 + int(column * 66.75) + 33, GRID[1] + 22 + row * 16 + 8)


def note_ons(data):
    """(tick, key) of every note-on with a velocity in a Standard MIDI File, over all tracks."""
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    header_length, = struct.unpack(">I", data[4:8])
    _, tracks, _ = struct.unpack(">HHH", data[8:14])
    pos, notes = 8 + header_length, []
    for _ in range(tracks):
        if data[pos:pos + 4] != b"MTrk":
            raise ValueError("missing track")
        length, = struct.unpack(">I", data[pos + 4:pos + 8])
        pos, end, tick, status = pos + 8, pos + 8 + length, 0, 0

        def number():
            nonlocal pos
            value = 0
            while True:
                byte = data[pos]
                pos += 1
                value = (value << 7) | (byte & 0x7f)
                if byte < 0x80:
                    return value

        while pos < end:
            tick += number()
            if data[pos] >= 0x80:
                status = data[pos]
                pos += 1
            if status == 0xff:
                pos += 1  # the meta event's type
            if status in (0xff, 0xf0, 0xf7):
                size = number()  # moves pos past the length itself
                pos += size
            else:
                size = 1 if (status & 0xf0) in (0xc0, 0xd0) else 2
                if (status & 0xf0) == 0x90 and data[pos + 1] > 0:
                    notes.append((tick, data[pos]))
                pos += size
        pos = end
    return sorted(notes)


class BeatEditing(unittest.TestCase):
    def test_grid_drag_is_one_undo_entry_and_the_handle_drags_the_pattern_out(self):
        with BexilApp(APP, audio=False) as app:
            app.click(*BANK_B)
            app.click(*PATTERN_1)  # B1: empty in a fresh instance
            time.sleep(0.2)
            empty = app.grab()
            self.assertEqual(app.seven_segments(empty, PATTERN_DIGITS, 2), "B1", "the status display shows B1")
            before = [app.pixel(*cell(0, c), empty) for c in range(5)]

            app.drag(cell(0, 0), cell(0, 3), steps=12)
            time.sleep(0.2)
            drawn = app.grab()
            after = [app.pixel(*cell(0, c), drawn) for c in range(5)]
            for c in range(4):
                self.assertNotEqual(after[c], before[c], f"kick step {c + 1} is lit after the drag")
            self.assertEqual(after[4], before[4], "the drag stopped at step 4")

            # The handle writes the file when the drag starts; no drop target is needed for that.
            app.drag(BEAT_HANDLE, (BEAT_HANDLE[0] + 40, BEAT_HANDLE[1] + 60), steps=8)
            clip = app.folder / "run" / "Bexil" / "Bexil B1 beat.mid"
            deadline = time.time() + 5
            while not clip.exists() and time.time() < deadline:
                time.sleep(0.1)
            self.assertTrue(clip.exists(), "the beat handle wrote its clip into the private runtime folder")
            self.assertEqual(note_ons(clip.read_bytes()), [(0, 36), (240, 36), (480, 36), (720, 36)])
            self.assertEqual(clip.parent.stat().st_mode & 0o777, 0o700)

            time.sleep(0.1)  # the editor's timer ends the gesture once the buttons are up
            app.click(*UNDO)
            time.sleep(0.2)
            undone = app.grab()
            self.assertEqual([app.pixel(*cell(0, c), undone) for c in range(5)], before,
                             "one UNDO takes back the whole drag")

            app.quit()
            self.assertEqual(app.exit_code, 0)
            self.assertNotIn("JUCE Assertion failure", app.log())


def screenshots(out):
    """For each look: the editor on A1 (TRIG lane) and a strip of the step row on each lane, one under another."""
    from PIL import Image

    out.mkdir(parents=True, exist_ok=True)
    for style, name in enumerate(LOOKS):
        with BexilApp(APP, style=style, audio=False) as app:
            app.click(30, cell(0, 0)[1])  # the Kick row: select its drum for the step row
            strips = []
            for lane, centre in enumerate(LANE_CENTRES):
                app.click(*centre)
                time.sleep(0.25)
                image = app.grab()
                if lane == 0:
                    image.save(out / f"beat-{name}.png")
                strips.append(app.crop(image, *STEP_ROW))
            sheet = Image.new("RGB", (strips[0].width, sum(i.height for i in strips)))
            top = 0
            for strip in strips:
                sheet.paste(strip, (0, top))
                top += strip.height
            sheet.save(out / f"steprow-{name}.png")
            app.quit()
        print(out / f"beat-{name}.png", out / f"steprow-{name}.png")


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    if "--screenshots" in sys.argv:
        i = sys.argv.index("--screenshots")
        screenshots(Path(sys.argv[i + 1]))
        sys.exit(0)
    unittest.main()
