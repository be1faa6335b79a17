"""End-to-end driving of the real program: an X server of its own (Xvfb), WebKitWebDriver, and a
WebDriver session whose browser is zelvo-studio started with --automation.

Only the standard library. The program runs with HOME (and every XDG folder) inside a temporary
folder, so it never touches the user's files; ZV_OPEN_TOOL points at a recorder, so links the
program hands to the desktop are written to a file instead of opening a browser.
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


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

    def screenshot(self, path):
        data = self._call("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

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

    Use as a context manager; `session`, `home`, `opened_log` and `driver_output()` are for tests.
    """

    def __init__(self, binary, extra_args=()):
        self.binary = os.path.abspath(binary)
        self.extra_args = list(extra_args)
        self.root = tempfile.mkdtemp(prefix="zv-e2e-")
        self.home = os.path.join(self.root, "home")
        self.opened_log = os.path.join(self.root, "opened.txt")
        self.xvfb = None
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
            # No session bus here: keep GLib from starting one through X11 autolaunch.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        return env

    def __enter__(self):
        try:
            self.xvfb = Xvfb()
            port = free_port()
            self.base_url = f"http://127.0.0.1:{port}"
            self._output = open(self._output_path, "wb")
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self._environment(),
                                           stdout=self._output, stderr=subprocess.STDOUT)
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
        if self.xvfb:
            self.xvfb.stop()
        if getattr(self, "_output", None):
            self._output.close()
        if not os.environ.get("ZV_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
        return False


def run_tests(tests):
    """Runs (name, function) pairs, prints one line per test and 'N passed, N failed' last.
    Returns the process exit status."""
    passed = failed = 0
    for name, test in tests:
        try:
            test()
        except Exception as e:  # a failing check or a broken session: report and go on
            failed += 1
            print(f"FAIL {name}: {type(e).__name__}: {e}", flush=True)
        else:
            passed += 1
            print(f"ok   {name}", flush=True)
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1
