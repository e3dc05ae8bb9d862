"""Virtual X displays for the tests: Xvfb on a display number of its own, never resetting.

An X server that resets (Xvfb's default, when its last client leaves) closes every connection it has accepted and not
yet served, so a test whose connection arrives just then loses it: Xlib reports a failed open, or the test is killed
by SIGPIPE while it writes. -noreset keeps the server as it is for as long as it runs.

Numbers start at 100, away from the low ones a desktop session takes: a program that finds no DISPLAY and falls back
to ":0" never lands on a test's server.

As a module: start_xvfb() (tests/app/harness.py starts one per app).
As a script, the display of a ctest run (the fixture "display" in CMakeLists.txt):
    virtual_display.py start FOLDER   starts one, unless the one started for FOLDER still runs, and writes its name
                                      (":101") into FOLDER/display, where the test programs read it
    virtual_display.py stop FOLDER    ends it
The server also ends when the program that ran "start" (ctest) ends, so an interrupted run leaves none behind.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

FIRST_NUMBER = 100


def start_xvfb(screen=(1920, 1080), log=subprocess.DEVNULL, preexec_fn=None):
    """Starts Xvfb on the first free display number from FIRST_NUMBER; returns (process, ":N") once it accepts
    connections."""
    width, height = screen
    for number in range(FIRST_NUMBER, FIRST_NUMBER + 400):
        if Path(f"/tmp/.X{number}-lock").exists():
            continue
        read_end, write_end = os.pipe()
        # With a display number given, -displayfd only reports when the server is ready; a number another server
        # took in the meantime makes this one exit, and the next number is tried.
        process = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                                    f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                                   pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   preexec_fn=preexec_fn)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            ready = pipe.readline().strip()
        if ready:
            return process, f":{ready}"
        process.wait()
    raise RuntimeError("Xvfb found no free display number")


def _end_with_parent():
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG: the server never outlives its keeper


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def _serve(folder, owner, ready):
    """The display's keeper: starts the server, says so through `ready`, then ends it with the owner or on SIGTERM."""
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    try:
        with open(folder / "xvfb.log", "wb") as log:
            process, display = start_xvfb(log=log, preexec_fn=_end_with_parent)
    except (OSError, RuntimeError) as error:
        os.write(ready, f"error {error}\n".encode())
        return
    (folder / "pid").write_text(f"{os.getpid()}\n")
    (folder / "display").write_text(display + "\n")
    os.write(ready, (display + "\n").encode())
    os.close(ready)
    while not stopping and _alive(owner) and process.poll() is None:
        time.sleep(0.5)
    for name in ("display", "pid"):
        (folder / name).unlink(missing_ok=True)
    process.terminate()
    process.wait()


def _keeper(folder):
    """The pid of the keeper already serving `folder`, or None."""
    try:
        pid = int((folder / "pid").read_text())
        command = Path(f"/proc/{pid}/cmdline").read_bytes()
    except (OSError, ValueError):
        return None
    return pid if b"virtual_display.py" in command and (folder / "display").exists() else None


def start(folder):
    folder.mkdir(parents=True, exist_ok=True)
    if _keeper(folder) is not None:  # ctest --repeat runs the fixture's start again: the display stays
        print("display", (folder / "display").read_text().strip(), "already running")
        return 0
    owner = os.getppid()
    read_end, write_end = os.pipe()
    if os.fork() == 0:
        # The keeper holds none of ctest's pipes, or ctest would wait for it to end before going on.
        os.setsid()
        os.close(read_end)
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.closerange(3, write_end)
        os.closerange(write_end + 1, 1024)
        try:
            _serve(folder, owner, write_end)
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        answer = pipe.readline().strip()
    if not answer.startswith(":"):
        print("no display:", answer or "the keeper ended", file=sys.stderr)
        return 1
    print("display", answer)
    return 0


def stop(folder):
    pid = _keeper(folder)
    if pid is None:
        return 0
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 10
    while _alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(f"usage: {sys.argv[0]} start|stop FOLDER")
    sys.exit((start if sys.argv[1] == "start" else stop)(Path(sys.argv[2]).resolve()))
