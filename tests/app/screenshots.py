#!/usr/bin/python3
"""Writes PNG pictures of the editor, as the running standalone app shows it under a virtual display: every look at
100 %, the first look at 75 % and 150 %, and in the first look the chain editor holding a playing chain, the kit,
beat, SETUP and pattern menus open (a pop-up menu is a window of its own: the picture takes in the editor and the
menu) and the keyboard map. Usage: screenshots.py BUILD_DIR [OUT_DIR] (default BUILD_DIR/screenshots)."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp, find_app, run_script  # noqa: E402
from chain_kit_test import cell_centre, pattern_button  # noqa: E402

LOOKS = ["slate", "machine", "paper", "mono"]
SHOTS = [(style, 1.0) for style in range(len(LOOKS))] + [(0, 0.75), (0, 1.5)]

KIT_PILL = (438, 30)
BEATS_PILL = (620, 30)
SETUP_PILL = (1211, 30)


def chain_and_overlays(app_path, out):
    """The chain editor with a chain playing, each top-bar menu and the pattern button's menu open, the key map."""
    written = []

    def save(image, name):
        path = out / name
        image.save(path, "PNG")
        written.append(f"{path}  ({image.width} x {image.height})")

    def menu(name, open_menu, *keys):
        open_menu()
        app.wait_for_popups()
        for key in keys:  # e.g. into a submenu
            app.key(key)
        if keys:
            app.wait_for_popups(2)
        save(app.grab_with_popups(), name)
        app.key("Escape")
        if keys:
            app.key("Escape")
        app.wait_for_no_popups()

    with BexilApp(app_path, audio=True) as app:
        app.key("o")  # chain on; the chain editor opens on the empty chain
        app.click(*cell_centre(0))  # A1
        for button in (2, 2, 3, 5):
            app.click(*pattern_button(button))
        app.drag(cell_centre(1), (cell_centre(1)[0], cell_centre(1)[1] - 36), steps=8)  # A2 x4
        app.double_click(*cell_centre(3))  # fill on A3's last bar
        app.move(640, 890)  # no tooltip, no hover
        app.key("space")
        time.sleep(2.6)  # into A2's repeats
        save(app.grab(), "bexil-chain-editor.png")
        app.key("space")
        app.key("Escape")  # closes the chain editor
        time.sleep(0.3)

        menu("bexil-kit-menu.png", lambda: app.click(*KIT_PILL))
        menu("bexil-beat-menu.png", lambda: app.click(*BEATS_PILL), "Down", "Right")
        menu("bexil-setup-menu.png", lambda: app.click(*SETUP_PILL))
        menu("bexil-pattern-menu.png", lambda: app.click(*pattern_button(1), button=3))

        app.key("slash")
        time.sleep(0.4)
        save(app.grab(), "bexil-key-map.png")
        app.key("Escape")
        app.quit()
    return written


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[1])
    out = Path(sys.argv[2]) if len(sys.argv) > 2 else build / "screenshots"
    out.mkdir(parents=True, exist_ok=True)
    app_path = find_app(build)
    for style, scale in SHOTS:
        path = out / f"bexil-{LOOKS[style]}-{int(scale * 100)}.png"
        with BexilApp(app_path, scale=scale, style=style) as app:
            app.screenshot(path)
            width, height = app.editor_size
            app.quit()
        print(f"{path}  ({width} x {height})")
    for line in chain_and_overlays(app_path, out):
        print(line)
    return 0


if __name__ == "__main__":
    run_script(main, "screenshots")
