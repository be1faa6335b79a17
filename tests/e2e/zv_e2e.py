"""End-to-end driving of the real program: an X server of its own (Xvfb), a session bus of its own,
WebKitWebDriver, and a WebDriver session whose browser is zelvo-studio started with --automation.

The harness itself uses only the standard library; the helpers that play the desktop (a drag
source, a tray panel) run under a Python with PyGObject. The program runs with HOME (and every XDG folder) inside a temporary
folder, so it never touches the user's files; ZV_OPEN_TOOL points at a recorder, so links the
program hands to the desktop are written to a file instead of opening a browser; ZV_SERVICE_URL
points at a fake of the vendor's service (fake_vendor.py), so nothing leaves the machine.
"""

import base64
import ctypes
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from fake_vendor import FakeVendor


# Generous: the program, the web view and the driver share a loaded machine.
DEADLINE_S = 60

# zv.window.<name>(...args) in the page: {"ok": value} or {"error": rejection value}.
WINDOW_CALL = """
const done = arguments[arguments.length - 1];
zv.window[arguments[0]](...arguments[1]).then((v) => done({ok: v}), (e) => done({error: e}));
"""


def build_dir():
    """The build folder: the first argument, else ZV_BUILD_DIR, else ../../build from this file."""
    if len(sys.argv) > 1:
        return sys.argv[1]
    return os.environ.get("ZV_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")


def program_binary():
    return os.path.join(build_dir(), "zelvo-studio")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def run_with_program(run_tests, **program_options):
    """Starts the program (with Program's options), runs run_tests(program, results) and prints the
    summary; returns the process exit status. A program or driver that does not start fails as
    "start"."""
    results = Results()
    try:
        with Program(program_binary(), **program_options) as program:
            run_tests(program, results)
            if results.failed:
                # The run's folder goes with the program: what it printed is shown while it is here.
                tail = program.driver_output()[-4000:]
                print("--- the end of what the driver and the program printed ---\n" + tail, flush=True)
    except Exception as e:  # the program or the driver did not start
        results.fail("start", e)
    return results.summary()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout_s, what):
    """Polls check() until it returns a true value; raises when the deadline passes."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("gave up waiting for " + what)
        time.sleep(0.1)


class WebDriverError(Exception):
    def __init__(self, status, value):
        super().__init__(f"HTTP {status}: {value}")
        self.status = status
        self.value = value


class Xvfb:
    """An X server on a free display number, chosen by the server itself (-displayfd)."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_windows_named(display_name, title):
    """What a window manager's close button does: WM_DELETE_WINDOW to every top-level window with
    this title. Returns how many got it."""
    return _with_windows_named(display_name, title, send_delete=True)


def count_windows_named(display_name, title):
    """How many top-level windows with this title are on screen (mapped)."""
    return _with_windows_named(display_name, title, send_delete=False)


def _with_windows_named(display_name, title, send_delete):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open " + display_name)
    try:
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        root_out, parent_out = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root_out), ctypes.byref(parent_out),
                     ctypes.byref(children), ctypes.byref(count))
        sent = 0
        for i in range(count.value):
            window = children[i]
            name = ctypes.c_char_p()
            if not x.XFetchName(display, window, ctypes.byref(name)) or name.value is None:
                continue
            matches = name.value.decode(errors="replace") == title
            x.XFree(name)
            if not matches:
                continue
            if not send_delete:
                attributes = _WindowAttributes()
                if x.XGetWindowAttributes(display, window, ctypes.byref(attributes)) and attributes.map_state == 2:
                    sent += 1  # IsViewable
                continue
            sent += 1
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.data[0] = delete
            x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        if children:
            x.XFree(children)
        x.XFlush(display)
        return sent
    finally:
        x.XCloseDisplay(display)


class Session:
    """One WebDriver session: the program, with its main window as the browsing context."""

    def __init__(self, base_url, session_id):
        self.base_url = base_url
        self.id = session_id

    def _call(self, method, path, body=None):
        return request(method, f"{self.base_url}/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs script with its last argument as the callback that ends it."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """zv.invoke(cmd, args) in the page: {"ok": value} or {"error": rejection value}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.zv.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: value === undefined ? null : value}),"
            "  (error) => done({error: error}));",
            cmd, args if args is not None else {})

    def click(self, element_id):
        """A real click on an element (a user gesture for the page)."""
        self._call("POST", f"/element/{element_id}/click", {})

    def screenshot(self, path):
        data = self._call("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def settled_screenshot(self, folder, name):
        """When `folder` is set: lets transitions and the web font settle, then saves folder/name."""
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        self.execute_async("const done = arguments[arguments.length - 1];"
                           "document.fonts.ready.then(() => setTimeout(done, 700));")
        self.screenshot(os.path.join(folder, name))

    def close(self):
        try:
            self._call("DELETE", "")
        except (WebDriverError, OSError):
            pass


def request(method, url, body=None, timeout_s=120):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout_s) as r:
            return json.loads(r.read() or b"null").get("value")
    except urllib.error.HTTPError as e:
        raw = e.read()
        try:
            value = json.loads(raw).get("value")
        except ValueError:
            value = raw.decode(errors="replace")
        raise WebDriverError(e.code, value) from None


class Program:
    """Xvfb + WebKitWebDriver + one session of build/zelvo-studio, in a temporary home.

    The program gets a session bus of its own with a StatusNotifier host on it (`tray`), so its
    tray icon registers as on a desktop; with session_bus=False it gets neither, as under a bare X
    server. Use as a context manager; `session`, `home`, `app_dir`, `tray`, `vendor`, `opened()`,
    `process_id()`, `ended()` and `driver_output()` are for tests.
    """

    def __init__(self, binary, extra_args=(), home=None, session_bus=True, umask=None, vendor=None, offline=False):
        """`home`: an existing home folder to run in again (a restart); a new one by default.
        `umask`: the one the program starts under (through the driver); this process's by default.
        `vendor`: the FakeVendor the program talks to (a run keeps its own by default, stopped at
        the end); `offline`: the service's address leads nowhere instead."""
        self.binary = os.path.abspath(binary)
        self.extra_args = list(extra_args)
        self.with_session_bus = session_bus
        self.umask = -1 if umask is None else umask
        self.vendor = vendor
        self._own_vendor = False
        self.offline = offline
        self.root = tempfile.mkdtemp(prefix="zv-e2e-")
        self.home = home or os.path.join(self.root, "home")
        self.app_dir = os.path.join(self.home, ".local", "share", "com.brantel.zelvostudio")
        self.opened_log = os.path.join(self.root, "opened.txt")
        self.xvfb = None
        self.bus = None
        self.tray = None
        self.driver = None
        self.session = None
        self._output_path = os.path.join(self.root, "driver.log")

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
        runtime = os.path.join(self.root, "run")
        for d in (self.home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        opener = os.path.join(self.root, "open-tool")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "$ZV_E2E_OPENED"\n')
        os.chmod(opener, 0o755)
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.xvfb.display,
            "ZV_OPEN_TOOL": opener,
            "ZV_E2E_OPENED": self.opened_log,
            "ZV_SERVICE_URL": self.service_url,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            # Every answer the pages get is checked against its command's row.
            "ZV_CHECK_REPLIES": "1",
        })
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            # The web process looks for the accessibility bus and starts its registry there; on a
            # loaded machine the registry's start outlasts the bus call's 25 s and the page stands
            # still meanwhile. Named as the private bus, where no registry is offered, it answers at once.
            env["AT_SPI_BUS_ADDRESS"] = self.bus.address
        return env

    def __enter__(self):
        try:
            if self.offline:
                self.service_url = f"http://127.0.0.1:{free_port()}"
            else:
                if self.vendor is None:
                    self.vendor = FakeVendor()
                    self._own_vendor = True
                self.service_url = self.vendor.base_url
            self.xvfb = Xvfb()
            runtime = os.path.join(self.root, "run")
            os.makedirs(runtime, mode=0o700, exist_ok=True)
            if self.with_session_bus:
                self.bus = SessionBus(runtime)
            port = free_port()
            self.base_url = f"http://127.0.0.1:{port}"
            self._output = open(self._output_path, "wb")
            self.environment = self._environment()
            if self.bus:
                # The panel is there before the program, as on a desktop.
                self.tray = TrayHost(self.environment)
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.environment,
                                           stdout=self._output, stderr=subprocess.STDOUT, umask=self.umask)
            wait_until(self._driver_ready, 30, "WebKitWebDriver")
            capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": self.binary, "args": ["--automation"] + self.extra_args}}}}
            created = request("POST", self.base_url + "/session", capabilities)
            self.session = Session(self.base_url, created["sessionId"])
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def _driver_ready(self):
        try:
            return request("GET", self.base_url + "/status", timeout_s=2) is not None
        except (OSError, WebDriverError):
            return False

    def driver_output(self):
        """What the driver and the program printed (the page console among it)."""
        self._output.flush()
        with open(self._output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def console_errors(self):
        """The page console's error lines so far."""
        return [line for line in self.driver_output().splitlines()
                if line.startswith("CONSOLE") and "ERROR" in line]

    def process_id(self):
        """The program's process id, from the run marker its start wrote (waits for it)."""
        def marker():
            try:
                with open(os.path.join(self.app_dir, ".running")) as f:
                    text = f.read().strip()
            except FileNotFoundError:
                return None
            return int(text) if text.isdigit() else None
        return wait_until(marker, 30, "the run marker")

    @staticmethod
    def ended(pid):
        """Whether the process is gone (or dead and not yet reaped by the driver)."""
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except (FileNotFoundError, ProcessLookupError):
            return True

    def opened(self):
        """Targets the program handed to the desktop's default handler, in order."""
        try:
            with open(self.opened_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def __exit__(self, *exc):
        if self.session:
            self.session.close()
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
        if self.tray:
            self.tray.close()
        if self.bus:
            self.bus.stop()
        if self.xvfb:
            self.xvfb.stop()
        if self._own_vendor:
            self.vendor.stop()
        if getattr(self, "_output", None):
            self._output.close()
        if not os.environ.get("ZV_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
        return False


def gi_python():
    """A Python with PyGObject for the helpers: ZV_E2E_GI_PYTHON, else Debian's /usr/bin/python3."""
    return os.environ.get("ZV_E2E_GI_PYTHON", "/usr/bin/python3")


class LineHelper:
    """A helper script that takes one command a line and answers each with one line."""

    def __init__(self, script, args, env, what):
        helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), script)
        self.what = what
        self.process = subprocess.Popen([gi_python(), helper, *args], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = self._line(30)
        if first not in ("ready", '"ready"'):
            self.close()
            raise RuntimeError(f"{what} did not start (it needs python3-gi and libXtst): "
                               + self.process.stderr.read()[-500:])

    def _line(self, timeout_s):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout_s)
        return self.process.stdout.readline().strip() if ready else None

    def ask(self, command, timeout_s=30):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        line = self._line(timeout_s)
        if line is None:
            raise RuntimeError(f"{self.what} did not answer {command!r}")
        return line

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class UserInput(LineHelper):
    """user_input.py on the program's display: the pointer, the keyboard, and a window at
    (1500, 0) that offers `uris` for dragging."""

    def __init__(self, program, uris=()):
        super().__init__("user_input.py", list(uris), program.environment, "the user input helper")

    def do(self, command):
        """One command ("press", "release", "glide X Y", "move X Y", "key KEYSYM", "type TEXT", "clip TEXT"),
        done once it answers."""
        if self.ask(command) != "ok":
            raise RuntimeError(f"the user input helper did not do {command!r}")


def answer(text):
    """For the GTK helper scripts: one line of answer on standard output."""
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def serve_lines(window, on_line, on_mapped=None):
    """For the GTK helper scripts (under a Python with PyGObject, Gtk and Gdk versions required):
    shows `window`, says "ready" 100 ms after it is mapped (after on_mapped()), and hands each line
    of standard input to on_line(line), which returns False to end; the end of input ends too."""
    from gi.repository import GLib, Gtk

    def on_command(_channel, _condition):
        line = sys.stdin.readline()
        if not line or on_line(line) is False:
            Gtk.main_quit()
            return False
        return True

    def mapped(*_):
        if on_mapped:
            on_mapped()
        GLib.timeout_add(100, lambda: answer("ready") or False)

    window.connect("map-event", mapped)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_command)
    window.show_all()
    Gtk.main()


class DropTarget(LineHelper):
    """drop_target.py on the program's display: a window at (x, y) of size x size that keeps the
    URIs dropped on it."""

    def __init__(self, program, x, y, size):
        super().__init__("drop_target.py", [str(x), str(y), str(size)], program.environment, "the drop target")

    def uris(self):
        return json.loads(self.ask("uris"))


_CHILD = re.compile(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')


class Desk:
    """The display seen from outside: top-level windows in stacking order, pointer and keys
    (xdotool and xwininfo)."""

    def __init__(self, env):
        self.env = env

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=60).stdout

    def xdo(self, *args):
        self.run("xdotool", *args)

    def windows(self):
        """Mapped top-level windows, topmost first (xwininfo's order): dicts of id, name, x, y, w, h."""
        out = []
        for line in self.run("xwininfo", "-root", "-children").splitlines():
            m = _CHILD.match(line)
            if not m:
                continue
            wid, name, w, h, x, y = m.group(1), m.group(2) or "", *map(int, m.groups()[2:])
            out.append({"id": wid, "name": name, "w": w, "h": h, "x": x, "y": y})
        return [w for w in out if "IsViewable" in self.run("xwininfo", "-id", w["id"])]

    def program_window(self, which):
        """The main window (the big one) or the quick panel (300 x 400), when on screen."""
        for w in self.windows():
            if w["name"] != "Zelvo Studio":
                continue
            if (which == "quick") == (w["w"] == 300 and w["h"] == 400):
                return w
        return None

    def press_until(self, keys, done, unless, what):
        """Presses `keys` until done() is true; presses again (after 5 s) only while unless() is
        false, so a late press is never undone by the next one."""
        deadline = time.monotonic() + DEADLINE_S
        last = 0.0
        while True:
            value = done()
            if value:
                return value
            now = time.monotonic()
            if now > deadline:
                raise TimeoutError("gave up waiting for " + what)
            if now - last > 5 and not unless():
                self.xdo("key", "--clearmodifiers", keys)
                last = now
            time.sleep(0.2)

    def drag_onto(self, target, start, before_each=None):
        """Drags with button 1 from `start` (x, y) onto the drop target (at 1550, 650, 300 wide)
        until it receives URIs, which it returns; lost synthetic input is repeated until a deadline
        of four minutes. before_each(), when given, runs before each try and may return a new start."""
        deadline = time.monotonic() + 4 * DEADLINE_S
        while True:
            if before_each:
                start = before_each() or start
            check(target.ask("raise") == "ok", "target on top")
            self.xdo("mousemove", str(start[0]), str(start[1]))
            time.sleep(0.3)
            self.xdo("mousedown", "1")
            time.sleep(0.3)
            for i in range(1, 6):  # past the 5 px threshold: the page confirms and the program drags
                self.xdo("mousemove", str(start[0] + 3 * i), str(start[1] + 2 * i))
                time.sleep(0.05)
            time.sleep(0.5)  # the native drag takes the pointer
            x0, y0 = start[0] + 15, start[1] + 10
            for i in range(1, 31):
                self.xdo("mousemove", str(x0 + (1700 - x0) * i // 30), str(y0 + (800 - y0) * i // 30))
                time.sleep(0.05)
            for dx in (3, -3, 2):  # positions over the target for the drop protocol
                self.xdo("mousemove_relative", "--", str(dx), "0")
                time.sleep(0.2)
            self.xdo("mouseup", "1")
            try:
                return wait_until(target.uris, 20, "the dropped URI")
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise


class TrayHost(LineHelper):
    """tray_host.py on the program's session bus: a panel that shows StatusNotifier items."""

    def __init__(self, env):
        super().__init__("tray_host.py", [], env, "the tray host")

    def query(self, command):
        value = json.loads(self.ask(command))
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError(f"tray host: {value['error']}")
        return value


class SessionBus:
    """A private D-Bus session bus in `folder`."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--address=unix:path=" + os.path.join(folder, "bus"), "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.process.stdout.close()


class FakeResolve:
    """The stand-in Resolve (tests/support/fake-resolve/resolve-standin) named resolve, running a
    scenario under `home`, as the program finds a running Resolve. It reads Fusion's Config folder
    at start, so start it once the program has installed its scripts there. Use as a context
    manager, or start() and stop(). Its process is visible to every program of the machine that
    looks for Resolve: run such tests serially."""

    STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake-resolve", "resolve-standin")

    def __init__(self, home, scenario):
        self.home = home
        self.scenario = os.path.join(os.path.dirname(self.STANDIN), "scenarios", scenario)
        self.dir = tempfile.mkdtemp(prefix="zv-e2e-resolve-")
        self.running = False

    def _env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZV_FAKE_RESOLVE")}
        env["HOME"] = self.home
        return env

    def start(self):
        out = subprocess.run([self.STANDIN, "start", self.dir, "--name", "resolve", "--host", self.scenario,
                              "--lifetime", "600"],
                             env=self._env(), capture_output=True, text=True, timeout=60)
        check(out.returncode == 0, f"the stand-in Resolve did not start: {out.stdout} {out.stderr}")
        self.running = True
        return self

    def stop(self):
        if self.running:
            subprocess.run([self.STANDIN, "stop", self.dir], env=self._env(), capture_output=True, timeout=60)
            self.running = False

    def host_log(self):
        try:
            with open(os.path.join(self.dir, "host.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class Results:
    """Runs tests one by one, prints a line for each, and the 'N passed, N failed' summary last."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def run(self, name, test):
        try:
            test()
        except Exception as e:  # a failing check or a broken session: report and go on
            self.fail(name, e)
        else:
            self.passed += 1
            print(f"ok   {name}", flush=True)

    def fail(self, name, e):
        self.failed += 1
        print(f"FAIL {name}: {type(e).__name__}: {e}", flush=True)

    def summary(self):
        """Prints the summary; returns the process exit status."""
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1
