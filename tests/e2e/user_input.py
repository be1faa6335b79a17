"""The user's hands for the end-to-end tests: a small GTK window that offers files as text/uri-list
for dragging, and a pointer and keyboard driven through the XTEST extension, so the program under
test gets real XDND drags and key presses.

Runs under a Python with PyGObject (Debian's python3-gi), not necessarily the one running the tests.
Usage: user_input.py URI [URI...]   with DISPLAY set. Commands on standard input, one a line,
each answered with "ok" once done: "glide X Y" (press-drag path in small steps), "move X Y",
"press", "release", "key KEYSYM" (or "key Alt_L+o": keys held around it), "type TEXT" (ASCII), "clip TEXT" (the
desktop's clipboard holds TEXT, owned by this helper while it runs), "pause MS", "shot FILE.png" (the screen), "quit". It prints "ready" when its window is on screen at (SOURCE_X, SOURCE_Y).
"""

import ctypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import answer, serve_lines  # noqa: E402

SOURCE_X, SOURCE_Y, SOURCE_SIZE = 1500, 0, 200
STEP_MS = 20
SHIFTED = set('~!@#$%^&*()_+{}|:"<>?')  # on the US layout of Xvfb


def main():
    uris = sys.argv[1:]
    xlib = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XStringToKeysym.restype = ctypes.c_ulong
    xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display = ctypes.c_void_p(xlib.XOpenDisplay(None))
    pointer = [SOURCE_X + SOURCE_SIZE // 2, SOURCE_Y + SOURCE_SIZE // 2]

    def move(x, y):
        pointer[:] = [x, y]
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        xlib.XFlush(display)

    shift = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(b"Shift_L"))

    def key(keysym, shifted):
        code = xlib.XKeysymToKeycode(display, keysym)
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        if shifted:
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
        xlib.XFlush(display)

    def button(down):
        xtst.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
        xlib.XFlush(display)

    window = Gtk.Window()
    window.move(SOURCE_X, SOURCE_Y)
    window.set_default_size(SOURCE_SIZE, SOURCE_SIZE)
    area = Gtk.EventBox()
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris(uris))

    def glide(x, y, steps=30):
        start = list(pointer)
        state = {"i": 0}

        def step():
            state["i"] += 1
            i = state["i"]
            move(start[0] + (x - start[0]) * i // steps, start[1] + (y - start[1]) * i // steps)
            if i < steps:
                return True
            answer("ok")
            return False

        GLib.timeout_add(STEP_MS, step)

    def type_text(text):
        # One key a step: a new text field (a location entry opening on "/") gets the rest.
        keys = list(text)

        def step():
            c = keys.pop(0)
            key(ord(c) if ord(c) < 0x100 else 0x1000000 + ord(c), c in SHIFTED or c.isupper())
            if keys:
                return True
            GLib.timeout_add(STEP_MS, lambda: answer("ok") or False)
            return False

        GLib.timeout_add(STEP_MS, step)

    def on_line(line):
        words = line.split()
        if not words:
            return True
        if words[0] == "pause":
            GLib.timeout_add(int(words[1]), lambda: answer("ok") or False)
            return True
        if words[0] == "glide":
            glide(int(words[1]), int(words[2]))
            return True
        if words[0] == "move":
            move(int(words[1]), int(words[2]))
        elif words[0] == "press":
            button(True)
        elif words[0] == "release":
            button(False)
        elif words[0] == "key":
            # An X keysym name ("Return", "Escape"), pressed and released; held keys before it
            # joined by "+" ("Alt_L+o").
            *held, last = words[1].split("+")
            codes = [xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(h.encode())) for h in held]
            for code in codes:
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
            key(xlib.XStringToKeysym(last.encode()), False)
            for code in reversed(codes):
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
            xlib.XFlush(display)
        elif words[0] == "type":
            type_text(line[len("type "):].rstrip("\n"))
            return True
        elif words[0] == "clip":
            Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(line[len("clip "):].rstrip("\n"), -1)
        elif words[0] == "shot":
            # The whole screen as PNG, for looking into a failed test.
            root = Gdk.get_default_root_window()
            Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(words[1], "png", [], [])
        elif words[0] == "quit":
            return False
        # Let the X server and GTK see the event before answering.
        GLib.timeout_add(STEP_MS, lambda: answer("ok") or False)
        return True

    serve_lines(window, on_line, on_mapped=lambda: move(*pointer))


if __name__ == "__main__":
    main()
