#!/usr/bin/python3
"""Writes PNG pictures of the editor, as the running standalone app shows it under a virtual display: every look at
100 %, and the first look at 75 % and 150 %. Usage: screenshots.py BUILD_DIR [OUT_DIR] (default BUILD_DIR/screenshots)."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BexilApp, find_app, run_script  # noqa: E402

LOOKS = ["slate", "machine", "paper", "mono"]
SHOTS = [(style, 1.0) for style in range(len(LOOKS))] + [(0, 0.75), (0, 1.5)]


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
    return 0


if __name__ == "__main__":
    run_script(main, "screenshots")
