"""A program that files can be dropped on, for the end-to-end tests: a GTK window at (X, Y) of
SIZE x SIZE that accepts text/uri-list drops and keeps the URIs it received.

Runs under a Python with PyGObject. Usage: drop_target.py X Y SIZE  with DISPLAY set. Prints
"ready" once its window is mapped; then answers one line per command on standard input:
"uris" (a JSON list of every URI dropped so far), "raise" (puts it on top, answers "ok"), "quit".
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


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

    def answer(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def on_command(_channel, _condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        word = line.strip()
        if word == "uris":
            answer(json.dumps(received))
        elif word == "raise":
            window.get_window().raise_()
            Gdk.flush()
            answer("ok")
        elif word == "quit":
            Gtk.main_quit()
            return False
        else:
            answer("unknown")
        return True

    window.connect("map-event", lambda *_: GLib.timeout_add(100, lambda: answer("ready") or False))
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_command)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
