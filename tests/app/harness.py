"""Drives the built standalone app the way a user does, on a machine with no display and no sound card.

    from harness import BexilApp
    with BexilApp(app_path, scale=1.0, style=0) as app:   # Xvfb, JACK's dummy backend, a fresh home folder
        app.click(640, 450)                               # canvas coordinates (the 1280 x 900 editor canvas)
        app.key("space")                                  # xdotool key names
        app.screenshot("editor.png")                      # the editor area only, as PNG
        colour = app.pixel(20, 30)                        # (r, g, b) at a canvas point
        app.quit()                                        # closes the window as a user does: the app saves its state
    print(app.saved_state())                              # the plug-in state the app saved, as XML text

Each BexilApp owns a private temporary folder (home, XDG folders, logs), its own X server (on the first free display
number from 100, tests/support/virtual_display.py), and its own JACK server name, so several can run at once. Debian
packages: xvfb, xdotool, jackd2, python3-pil, python3-xlib (scripts/setup.sh --tests installs them).
BexilApp(..., window_manager="openbox") runs the app under a window manager (any program that announces itself the
EWMH way) instead of on a bare X server; window_manager_available() tells whether one is installed.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import quoteattr

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import bexil_state  # noqa: E402  (tools/bexil_state.py)
import virtual_display  # noqa: E402  (tests/support/virtual_display.py)

CANVAS_WIDTH, CANVAS_HEIGHT = 1280, 900

# JUCE's standalone window draws its own title bar above the editor; its border is 4 pixels when the editor can be
# resized and 1 otherwise.
TITLE_BAR_HEIGHT = 26


# Seven-segment digits as the editor draws them: each character gets a cell of 0.72 of its share of the box, leaning
# right by 0.12 of the cell's width at the top; segments a..g run between these fractions of the cell.
SEGMENTS = [(0.14, 0.04, 0.86, 0.04), (0.96, 0.08, 0.96, 0.46), (0.96, 0.54, 0.96, 0.92), (0.14, 0.96, 0.86, 0.96),
            (0.04, 0.54, 0.04, 0.92), (0.04, 0.08, 0.04, 0.46), (0.14, 0.5, 0.86, 0.5)]
SEGMENT_CHARACTERS = {0x00: " ", 0x40: "-", 0x3f: "0", 0x06: "1", 0x5b: "2", 0x4f: "3", 0x66: "4", 0x6d: "5",
                      0x7d: "6", 0x07: "7", 0x7f: "8", 0x6f: "9", 0x77: "A", 0x7c: "B", 0x39: "C", 0x5e: "D"}


class HarnessError(RuntimeError):
    pass


def _wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise HarnessError(f"timed out after {timeout} s waiting for {what}")


def _properties_xml(values):
    """A JUCE PropertiesFile: plain values as "val" attributes, XML values as the VALUE element's child."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<PROPERTIES>"]
    for name, value in values.items():
        if isinstance(value, str) and value.startswith("<"):
            lines.append(f"  <VALUE name={quoteattr(name)}>{value}</VALUE>")
        else:
            lines.append(f"  <VALUE name={quoteattr(name)} val={quoteattr(str(value))}/>")
    lines.append("</PROPERTIES>")
    return "\n".join(lines) + "\n"


class BexilApp:
    """One running standalone app under its own X server and JACK server. Use as a context manager."""

    def __init__(self, app_path, scale=1.0, style=0, audio=True, state=None, screen=(2048, 1536),
                 sample_rate=48000, period=256, keep_folder=False, extra_env=None, window_manager=None,
                 window_position=(0, 0)):
        self.app_path = Path(app_path).resolve()
        self.scale_setting = scale
        self.style = style
        self.audio = audio
        self.state = state  # a base-64 plug-in state to start from (as saved_state_base64 returns), or None
        self.screen = screen
        self.sample_rate = sample_rate
        self.period = period
        self.keep_folder = keep_folder
        self.extra_env = extra_env or {}  # more environment for the app, e.g. {"LANG": "C"}
        self.window_manager = window_manager  # a window manager's program to start before the app, or None
        self.window_position = window_position  # where the app's settings say its window was left
        self.folder = None
        self.display = None
        self.xvfb = self.jack = self.wm = self.process = None
        self.window = None
        self._x = None  # an X connection for grabs, opened on first use
        self.origin = (0, 0)  # the editor's top-left corner on the screen
        self.scale = 1.0      # editor width / 1280
        self.exit_code = None

    # --- lifetime -------------------------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if not self.app_path.is_file():
            raise HarnessError(f"no app at {self.app_path}")
        self.folder = Path(tempfile.mkdtemp(prefix="bexil-app-"))  # private (0700), never a shared name
        self.home = self.folder / "home"
        self.config = self.home / ".config"
        runtime = self.folder / "run"
        for d in (self.config, self.home / ".local/share", self.home / ".cache", runtime):
            d.mkdir(parents=True)
        runtime.chmod(0o700)
        self._start_xvfb()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(runtime),
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
        }
        if self.window_manager is not None:
            self._start_window_manager()
        if self.audio:
            self._start_jack()
        self._write_settings()
        self.env.update(self.extra_env)
        self.log_path = self.folder / "app.log"
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([str(self.app_path)], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                            cwd=self.home, preexec_fn=_die_with_parent)
        self.window = _wait_for(self._find_window, 30, "the app's window")
        self._xdo("windowfocus", "--sync", self.window)
        # Let the editor settle: first paint, the size the editor asks for, the first timer ticks. On a busy machine
        # the first paint can come later; input before it may be lost. The header band is never black in any look.
        time.sleep(0.5)
        self.locate()
        _wait_for(lambda: self.pixel(4, 4) != (0, 0, 0), 20, "the editor's first paint")
        # The window, not the editor, takes the keyboard when it gains focus; the editor takes it over on a timer
        # tick, which on a busy machine can come after a test's first key: that key went nowhere. A click on the bare
        # canvas corner, as a user clicks into a window before typing, hands the editor the keyboard at once.
        self.click(4, 4)

    def stop(self):
        """Ends whatever still runs (a quit() before keeps the app's saved state) and removes the folder."""
        if self._x is not None:
            self._x.close()
            self._x = None
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for server in (self.jack, self.wm, self.xvfb):
            if server is not None and server.poll() is None:
                server.terminate()
                try:
                    # jackd waits out a client that was killed (about 6 s) before it exits; killed itself, it would
                    # leave its entry in JACK's machine-wide table of servers behind.
                    server.wait(20)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
        if self.folder is not None and not self.keep_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def quit(self, timeout=15):
        """Closes the window as its close button does (the app saves its state, then exits); returns the exit code."""
        from Xlib import X, display, protocol

        connection = display.Display(self.display)
        window = connection.create_resource_object("window", int(self.window))
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        deadline = time.monotonic() + timeout
        try:
            # A request that arrives while the app is still busy starting up can go unanswered: ask again.
            while True:
                window.send_event(event, event_mask=X.NoEventMask)
                connection.flush()
                try:
                    self.exit_code = self.process.wait(min(3.0, max(deadline - time.monotonic(), 0.1)))
                    return self.exit_code
                except subprocess.TimeoutExpired:
                    if time.monotonic() >= deadline:
                        raise HarnessError(f"the app did not quit within {timeout} s")
        finally:
            connection.close()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def log(self):
        return self.log_path.read_text(errors="replace") if self.folder is not None else ""

    # --- servers and files ----------------------------------------------------------------------------------------

    def _start_xvfb(self):
        try:
            self.xvfb, self.display = virtual_display.start_xvfb(self.screen, preexec_fn=_die_with_parent)
        except RuntimeError as error:
            raise HarnessError(f"Xvfb did not start: {error}")
        # A bare X server knows none of the window manager's atoms, and JUCE only looks them up: without them its
        # window gets no WM_PROTOCOLS and ignores the close request. Creating them stands in for a window manager
        # (-noreset keeps them after this connection closes).
        from Xlib import display

        connection = display.Display(self.display)
        for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                     "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"):
            connection.intern_atom(name)
        connection.close()

    def _start_window_manager(self):
        from Xlib import display

        with open(self.folder / "wm.log", "wb") as log:
            self.wm = subprocess.Popen([self.window_manager], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                       cwd=self.home, preexec_fn=_die_with_parent)
        connection = display.Display(self.display)
        try:
            check = connection.intern_atom("_NET_SUPPORTING_WM_CHECK")

            def managing():
                if self.wm.poll() is not None:
                    raise HarnessError(f"{self.window_manager} exited with {self.wm.returncode}:\n"
                                       + (self.folder / "wm.log").read_text(errors="replace"))
                # An EWMH window manager names its check window on the root once it manages the screen.
                return connection.screen().root.get_full_property(check, 0) is not None

            _wait_for(managing, 10, f"{self.window_manager} to manage the screen")
        finally:
            connection.close()

    def _start_jack(self):
        _reclaim_stale_jack_servers(self.env)
        self.jack_name = "bx" + self.folder.name[-8:]  # JACK tools break on long server names
        self.env["JACK_DEFAULT_SERVER"] = self.jack_name
        self.env["JACK_NO_AUDIO_RESERVATION"] = "1"
        with open(self.folder / "jackd.log", "wb") as log:
            # The dummy backend wakes on the system clock once per period, so the app's audio thread runs in real
            # time without a sound card.
            self.jack = subprocess.Popen(["jackd", "--no-realtime", "-n", self.jack_name, "-d", "dummy",
                                          "-r", str(self.sample_rate), "-p", str(self.period)],
                                         env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                         preexec_fn=_end_with_parent)
        result = subprocess.run(["jack_wait", "-s", self.jack_name, "-w", "-t", "10"], env=self.env,
                                capture_output=True, text=True)
        if result.returncode != 0 or self.jack.poll() is not None:
            raise HarnessError("jackd did not start:\n" + (self.folder / "jackd.log").read_text(errors="replace"))

    def _write_settings(self):
        # The editor's own settings: look and window scale.
        editor_settings = self.config / "Bexil" / "Bexil.settings"
        editor_settings.parent.mkdir(parents=True, exist_ok=True)
        editor_settings.write_text(_properties_xml({"style": self.style, "scale": self.scale_setting}))
        # JUCE's standalone wrapper keeps its device, window position and plug-in state in ~/.config/Bexil.settings.
        values = {"windowX": self.window_position[0], "windowY": self.window_position[1], "shouldMuteInput": 1}
        if self.audio:
            values["audioSetup"] = (f'<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
                                    f'audioInputDeviceName="" audioDeviceRate="{self.sample_rate}" '
                                    f'audioDeviceBufferSize="{self.period}"/>')
        if self.state is not None:
            values["filterState"] = self.state
        (self.home / ".config" / "Bexil.settings").write_text(_properties_xml(values))

    def jack_ports(self):
        """The JACK ports the server knows, e.g. to see that the app opened its device."""
        result = subprocess.run(["jack_lsp", "-s", self.jack_name, "-c"], env=self.env, capture_output=True, text=True)
        return result.stdout

    def saved_state_base64(self):
        """The plug-in state the app saved on quitting, as the base-64 text of its settings file, or None."""
        return bexil_state.state_from_settings(self.home / ".config" / "Bexil.settings")

    def saved_state(self):
        """The saved plug-in state as XML text, or None."""
        encoded = self.saved_state_base64()
        return None if encoded is None else bexil_state.xml_from_blob(bexil_state.blob_from_base64(encoded))

    # --- the window and the canvas -----------------------------------------------------------------------------------

    def _xdo(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env={"DISPLAY": self.display, "PATH": self.env["PATH"]},
                                capture_output=True, text=True)
        if result.returncode != 0 and args[0] != "search":
            raise HarnessError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result.stdout

    def _find_window(self):
        if self.process.poll() is not None:
            raise HarnessError(f"the app exited with {self.process.returncode}:\n{self.log()}")
        found = self._xdo("search", "--onlyvisible", "--pid", self.process.pid, "--name", "^Bexil$").split()
        return found[0] if found else None

    def window_geometry(self):
        values = dict(line.split("=", 1) for line in self._xdo("getwindowgeometry", "--shell", self.window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def window_frame(self):
        """The screen rectangle (x, y, width, height) the window takes with whatever frame a window manager put
        around it: the top-level window that holds the app's."""
        from Xlib import display

        connection = display.Display(self.display)
        try:
            root = connection.screen().root
            window = connection.create_resource_object("window", int(self.window))
            while True:
                parent = window.query_tree().parent
                if parent.id == root.id:
                    break
                window = parent
            geometry = window.get_geometry()
            return (geometry.x, geometry.y, geometry.width + 2 * geometry.border_width,
                    geometry.height + 2 * geometry.border_width)
        finally:
            connection.close()

    def window_manager_resize(self, width, height, steps=12):
        """Resizes the window the way a window manager does it, without asking the app first: openbox's Alt + right
        button drag, from near the frame's bottom-right corner to where that corner of a width x height frame lies."""
        x, y, w, h = self.window_frame()
        start = (x + w - 10, y + h - 10)
        end = (min(x + width, self.screen[0]) - 10, min(y + height, self.screen[1]) - 10)
        self._xdo("mousemove", "--sync", *start)
        self._xdo("keydown", "alt")
        self._xdo("mousedown", 3)
        for i in range(1, steps + 1):
            self._xdo("mousemove", "--sync", start[0] + (end[0] - start[0]) * i // steps,
                      start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        self._xdo("mouseup", 3)
        self._xdo("keyup", "alt")

    def locate(self):
        """Finds the editor inside the window: its screen origin and its scale (editor width / 1280)."""
        x, y, width, height = self.window_geometry()

        def mismatch(border):
            editor_width = width - 2 * border
            return abs(height - 2 * border - TITLE_BAR_HEIGHT - editor_width * CANVAS_HEIGHT / CANVAS_WIDTH)

        # The app's window is resizable, so JUCE draws a 4-pixel border; 1 only where that fits clearly better.
        border = 1 if mismatch(1) + 1 < mismatch(4) else 4
        self.origin = (x + border, y + border + TITLE_BAR_HEIGHT)
        self.editor_size = (width - 2 * border, height - 2 * border - TITLE_BAR_HEIGHT)
        self.scale = self.editor_size[0] / CANVAS_WIDTH
        return self.origin, self.scale

    def to_screen(self, cx, cy):
        """Canvas coordinates to screen pixels, through the editor's scale."""
        return (self.origin[0] + int(round(cx * self.scale)), self.origin[1] + int(round(cy * self.scale)))

    # --- input ----------------------------------------------------------------------------------------------------

    def move(self, cx, cy):
        self._xdo("mousemove", "--sync", *self.to_screen(cx, cy))

    def click(self, cx, cy, button=1, modifiers=()):
        self.move(cx, cy)
        for key in modifiers:
            self._xdo("keydown", key)
        self._xdo("click", button)
        for key in reversed(modifiers):
            self._xdo("keyup", key)

    def double_click(self, cx, cy, button=1):
        self.move(cx, cy)
        self._xdo("click", "--repeat", 2, "--delay", 80, button)

    def drag(self, start, end, button=1, steps=8, step_delay=0.02):
        """Presses at one canvas point, moves in steps to another, releases there."""
        self.move(*start)
        self._xdo("mousedown", button)
        for i in range(1, steps + 1):
            time.sleep(step_delay)
            self.move(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
        self._xdo("mouseup", button)

    def key(self, *names):
        """Presses and releases keys (xdotool names: "space", "shift+a", "Delete") with the pointer over the editor."""
        self._xdo("key", "--clearmodifiers", *names)

    def type_text(self, text):
        self._xdo("type", "--delay", 20, text)

    # --- pixels ---------------------------------------------------------------------------------------------------

    def grab_screen(self, x, y, width, height):
        """A screen rectangle as a PIL image: what is on screen there, pop-up windows included. Reads only that
        rectangle (a whole-screen grab takes several times as long, too slow to catch a short flash)."""
        from PIL import Image
        from Xlib import X, display

        if self._x is None:
            self._x = display.Display(self.display)
        # The X server grabs nothing beyond the screen's edge: a window partly off screen shows black there.
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + width, self.screen[0]), min(y + height, self.screen[1])
        if (left, top, right, bottom) == (x, y, x + width, y + height):
            raw = self._x.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xffffffff)
            return Image.frombytes("RGB", (width, height), raw.data, "raw", "BGRX")
        image = Image.new("RGB", (width, height))
        if right > left and bottom > top:
            raw = self._x.screen().root.get_image(left, top, right - left, bottom - top, X.ZPixmap, 0xffffffff)
            image.paste(Image.frombytes("RGB", (right - left, bottom - top), raw.data, "raw", "BGRX"),
                        (left - x, top - y))
        return image

    def grab(self):
        """The editor area as a PIL image (editor pixels, not canvas units)."""
        return self.grab_screen(*self.origin, *self.editor_size)

    def grab_when(self, condition, what, timeout=5):
        """The first grab of the editor for which condition(image) holds: on a busy machine the app may paint what an
        input changed well after the input, so a test waits for it instead of for a fixed time."""
        return _wait_for(lambda: (lambda image: image if condition(image) else None)(self.grab()), timeout, what)

    def screenshot(self, path):
        image = self.grab()
        image.save(path, "PNG")
        return image

    def popups(self):
        """Screen rectangles (x, y, width, height) of the app's other windows on screen, topmost last: pop-up menus
        and their submenus are windows of their own, beside the main one (so are tooltips)."""
        from Xlib import X, display

        connection = display.Display(self.display)
        try:
            pid = connection.intern_atom("_NET_WM_PID")
            found = []
            for child in connection.screen().root.query_tree().children:
                if child.id == int(self.window) or child.get_attributes().map_state != X.IsViewable:
                    continue
                # A window manager's frames and helper windows are no pop-ups; the app names its own process.
                owner = child.get_full_property(pid, X.AnyPropertyType)
                if owner is None or list(owner.value) != [self.process.pid]:
                    continue
                geometry = child.get_geometry()
                found.append((geometry.x, geometry.y, geometry.width, geometry.height))
            return found
        finally:
            connection.close()

    def wait_for_popups(self, count=1, timeout=5):
        """Waits until at least `count` pop-up windows are on screen (a menu opens asynchronously) and lets them
        paint; returns their rectangles."""
        found = _wait_for(lambda: (lambda p: p if len(p) >= count else None)(self.popups()), timeout,
                          f"{count} pop-up window(s)")
        time.sleep(0.3)
        return found

    def wait_for_no_popups(self, timeout=5):
        _wait_for(lambda: not self.popups(), timeout, "the pop-up windows to close")
        time.sleep(0.1)

    def grab_with_popups(self, margin=8):
        """The editor area grown to take in every pop-up window on screen, as a PIL image."""
        left, top = self.origin
        right, bottom = left + self.editor_size[0], top + self.editor_size[1]
        for x, y, width, height in self.popups():
            left, top = min(left, x - margin), min(top, y - margin)
            right, bottom = max(right, x + width + margin), max(bottom, y + height + margin)
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, self.screen[0]), min(bottom, self.screen[1])
        return self.grab_screen(left, top, right - left, bottom - top)

    def click_menu_item(self, from_bottom, timeout=5):
        """Picks an item of the topmost pop-up menu with the mouse: its last item for 0, the one above for 1, and so
        on through rows of one height (no header or separator between). The pointer rests on the last item first:
        the highlight it draws (JUCE fills a highlighted row but for its one-pixel edge) tells where the rows lie."""
        from PIL import ImageChops

        x, y, width, height = self.popups()[-1]
        plain = self.grab_screen(x, y, width, height)
        self._xdo("mousemove", "--sync", x + width // 2, y + height - 6)

        def highlight():
            box = ImageChops.difference(self.grab_screen(x, y, width, height), plain).getbbox()
            return box if box is not None and box[3] - box[1] > 4 else None

        _, top, _, bottom = _wait_for(highlight, timeout, "the menu's last item to light up")
        pitch = bottom - top + 2
        self._xdo("mousemove", "--sync", x + width // 2, y + (top + bottom) // 2 - from_bottom * pitch)
        time.sleep(0.2)
        self._xdo("click", 1)

    def grab_popup(self, index=-1):
        """One pop-up window (the topmost by default) as a PIL image."""
        return self.grab_screen(*self.popups()[index])

    def seven_segments(self, image, box, count):
        """The characters a seven-segment box (canvas x, y, width, height holding `count` characters) shows in an
        image from grab(); "?" for lit segments that make no character. A lit segment is bright; an unlit one a faint
        ghost on the dark screen."""
        x, y, w, h = box
        share = w / count
        text = ""
        for k in range(count):
            left, width = x + k * share + 0.14 * share, 0.72 * share
            bits = 0
            for bit, (x0, y0, x1, y1) in enumerate(SEGMENTS):
                fx, fy = (x0 + x1) / 2, (y0 + y1) / 2
                px, py = left + fx * width + (1 - fy) * 0.12 * width, y + fy * h
                if max(max(self.pixel(px + dx, py + dy, image)) for dx in (-1, 0, 1) for dy in (-1, 0, 1)) > 160:
                    bits |= 1 << bit
            text += SEGMENT_CHARACTERS.get(bits, "?")
        return text

    def crop(self, image, x, y, w, h):
        """The part of a grab() image under a canvas rectangle."""
        s = self.scale
        return image.crop((int(x * s), int(y * s), int((x + w) * s), int((y + h) * s)))

    def pixel(self, cx, cy, image=None):
        """(r, g, b) at a canvas point; pass an image from grab() to read many points of one frame."""
        image = image or self.grab()
        return image.getpixel((int(round(cx * self.scale)), int(round(cy * self.scale))))

    # --- cost -----------------------------------------------------------------------------------------------------

    def cpu_seconds(self):
        """CPU time the app has used so far (user + system, all threads), and that of its message thread."""
        ticks = os.sysconf("SC_CLK_TCK")

        def stat_seconds(path):
            fields = Path(path).read_text().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks

        pid = self.process.pid
        return stat_seconds(f"/proc/{pid}/stat"), stat_seconds(f"/proc/{pid}/task/{pid}/stat")

    def thread_cpu_seconds(self):
        """CPU time per thread of the app: {thread id: (name, seconds)}."""
        ticks = os.sysconf("SC_CLK_TCK")
        result = {}
        for task in Path(f"/proc/{self.process.pid}/task").iterdir():
            try:
                fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
                result[task.name] = ((task / "comm").read_text().strip(), (int(fields[11]) + int(fields[12])) / ticks)
            except OSError:
                pass  # the thread ended meanwhile
        return result

    def server_cpu_seconds(self):
        """CPU time of the X server (it composes what the app draws)."""
        ticks = os.sysconf("SC_CLK_TCK")
        fields = Path(f"/proc/{self.xvfb.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks


def window_manager_available(name="openbox"):
    return shutil.which(name) is not None


def find_app(build_dir):
    """The standalone app in a build folder, whatever its configuration."""
    for config in ("RelWithDebInfo", "Release", "Debug", ""):
        candidate = Path(build_dir) / "Bexil_artefacts" / config / "Standalone" / "Bexil"
        if candidate.is_file():
            return candidate
    raise HarnessError(f"no standalone app under {build_dir}/Bexil_artefacts; build it first")


def run_script(main, name):
    """Runs a script's main(): its return value is the exit status; a harness failure is one line on stderr."""
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))  # unwinds, so servers are stopped
    try:
        sys.exit(main())
    except HarnessError as error:
        print(f"{name}: {error}", file=sys.stderr)
        sys.exit(1)


def _die_with_parent():
    """Children end with the harness, even when it is killed (a test timeout): no X or JACK server stays behind."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _end_with_parent():
    """As _die_with_parent, but asks politely: jackd unregisters itself on SIGTERM, not on SIGKILL."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)


def _reclaim_stale_jack_servers(env):
    """Frees the entries of harness servers that were killed without unregistering (by an earlier harness that was
    killed itself, or by hand). JACK keeps at most 8 servers in a table shared by the whole machine and frees an entry
    only when a server of the same name starts, so stale entries would end up refusing every new server ("Too many
    servers already active"). A killed server leaves its socket in /dev/shm with nothing listening on it: starting a
    server under that name takes the entry back, stopping it frees it."""
    import re
    import socket

    for entry in Path("/dev/shm").glob("jack_bx*_0"):
        match = re.fullmatch(r"jack_(bx[a-z0-9_]{8})_\d+_0", entry.name)
        if match is None or not entry.is_socket():
            continue
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(str(entry))
            continue  # a live server
        except ConnectionRefusedError:
            pass
        except OSError:
            continue
        finally:
            probe.close()
        name = match.group(1)
        server = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"],
                                  env={**env, "JACK_DEFAULT_SERVER": name}, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=_end_with_parent)
        subprocess.run(["jack_wait", "-s", name, "-w", "-t", "5"], env=env, capture_output=True)
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
