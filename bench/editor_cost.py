#!/usr/bin/python3
"""Measures what the open editor costs: CPU of the standalone app under a virtual display at 100 %, once with the
transport stopped and once with the own clock playing pattern A1, over a fixed window after the app has settled.
Prints the app's share of one core (all threads), its message thread's share (the editor's painting and timer) and
the X server's. A measurement, never a test: the figures depend on the machine and its load.

Usage: editor_cost.py BUILD_DIR [SECONDS]   (default 10 s per case)"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "app"))
from harness import BexilApp, HarnessError, find_app, run_script  # noqa: E402

SETTLE_SECONDS = 3.0

# The PLAY pill of the master panel, in canvas coordinates: a real click starts the own clock.
PLAY_PILL = (1160, 727)
CASES = [("stopped", False), ("playing A1", True)]


def measure(app_path, seconds, play):
    with BexilApp(app_path, scale=1.0, style=0) as app:
        time.sleep(SETTLE_SECONDS)
        if play:
            app.click(*PLAY_PILL)
            app.move(640, 20)  # off the pill, so no hover look is drawn while measuring
            time.sleep(SETTLE_SECONDS)
        app_start, thread_start = app.cpu_seconds()
        server_start = app.server_cpu_seconds()
        threads_start = app.thread_cpu_seconds()
        wall_start = time.monotonic()
        time.sleep(seconds)
        app_end, thread_end = app.cpu_seconds()
        server_end = app.server_cpu_seconds()
        threads_end = app.thread_cpu_seconds()
        wall = time.monotonic() - wall_start
        if not app.running():
            raise HarnessError("the app stopped during the measurement:\n" + app.log())
        app.quit()
    threads = sorted(((100.0 * (seconds - threads_start.get(tid, (name, 0.0))[1]) / wall, f"{name} ({tid})")
                      for tid, (name, seconds) in threads_end.items()), reverse=True)
    shares = tuple(100.0 * (end - start) / wall for start, end in
                   ((app_start, app_end), (thread_start, thread_end), (server_start, server_end)))
    return shares, threads


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    app_path = find_app(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    print(f"{'case':<12} {'app %':>7} {'message thread %':>17} {'X server %':>11}   (of one core, {seconds:g} s)")
    for name, play in CASES:
        (total, message_thread, server), threads = measure(app_path, seconds, play)
        print(f"{name:<12} {total:7.2f} {message_thread:17.2f} {server:11.2f}")
        print("             by thread: " + ", ".join(f"{label} {share:.1f}" for share, label in threads if share > 0))
    return 0


if __name__ == "__main__":
    run_script(main, "editor_cost")
