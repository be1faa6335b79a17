"""A program that files can be dropped on, for the end-to-end tests: a GTK window at (X, Y) of
SIZE x SIZE that accepts text/uri-list drops and keeps the URIs it received.

Runs under a Python with PyGObject. Usage: drop_target.py X Y SIZE  with DISPLAY set. Prints
"ready" once its window is mapped; then answers one line per command on standard input:
"uris" (a JSON list of every URI dropped so far), "raise" (puts it on top, answers "ok"), "quit".
"""

import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import answer, serve_lines  # noqa: E402


def main():
    x, y, size = (int(v) for v in sys.argv[1:4])
    received = []
    window = Gtk.Window(title="zv-drop-target")
    window.move(x, y)
    window.set_default_size(size, size)
    area = Gtk.EventBox()
    window.add(area)
    area.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    area.drag_dest_add_uri_targets()

    def on_received(_widget, _context, _x, _y, data, _info, _time):
        received.extend(data.get_uris() or [])

    area.connect("drag-data-received", on_received)

    def on_line(line):
        word = line.strip()
        if word == "uris":
            answer(json.dumps(received))
        elif word == "raise":
            window.get_window().raise_()
            Gdk.flush()
            answer("ok")
        elif word == "quit":
            return False
        else:
            answer("unknown")
        return True

    serve_lines(window, on_line)


if __name__ == "__main__":
    main()
