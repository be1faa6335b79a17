"""A StatusNotifier host for the end-to-end tests: it owns org.kde.StatusNotifierWatcher on the
test's session bus, takes the program's tray item when it registers, and works its menu the way
a panel does (com.canonical.dbusmenu). Runs under a Python with PyGObject (Debian's python3-gi).

Commands on standard input, one a line; each answer is one line of JSON:
  item            {"service": ..., "path": ...} once an item has registered
  icon            {"name": IconName, "theme_path": IconThemePath}
  labels          the menu's item labels, in order (separators as "")
  click LABEL     clicks the item with that label: {"id": its dbusmenu id}
  quit
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

ITEM = "org.kde.StatusNotifierItem"


class Host:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []
        self.waiting = []
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call, self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       None, None)

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = {"service": sender, "path": service} if service.startswith("/") else \
                {"service": service, "path": "/StatusNotifierItem"}
            self.items.append(item)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item["service"] + item["path"],)))
            for answer in self.waiting:
                answer(item)
            self.waiting.clear()
        invocation.return_value(None)

    def on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [i["service"] + i["path"] for i in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def call(self, service, path, interface, method, params, reply_type):
        return self.bus.call_sync(service, path, interface, method, params, GLib.VariantType(reply_type),
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def item_property(self, name):
        item = self.items[-1]
        return self.call(item["service"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM, name)), "(v)")[0]

    def menu_items(self):
        item = self.items[-1]
        menu = self.item_property("Menu")
        _, layout = self.call(item["service"], menu, "com.canonical.dbusmenu", "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child in layout[2]:
            child_id, props, _ = child
            entries.append((child_id, props.get("label", "") if props.get("type") != "separator" else ""))
        return menu, entries

    def command(self, line, answer):
        words = line.split(" ", 1)
        if words[0] == "item":
            if self.items:
                answer(self.items[-1])
            else:
                self.waiting.append(answer)
        elif words[0] == "icon":
            answer({"name": self.item_property("IconName"), "theme_path": self.item_property("IconThemePath")})
        elif words[0] == "labels":
            answer([label for _, label in self.menu_items()[1]])
        elif words[0] == "click":
            menu, entries = self.menu_items()
            target = next(i for i, label in entries if label == words[1])
            item = self.items[-1]
            self.call(item["service"], menu, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (target, "clicked", GLib.Variant("i", 0), 0)), "()")
            answer({"id": target})
        else:
            answer({"error": "unknown command " + words[0]})


def main():
    host = Host()
    loop = GLib.MainLoop()

    def answer(value):
        sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
        sys.stdout.flush()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        try:
            host.command(line.strip(), answer)
        except Exception as e:  # report to the test instead of dying silently
            answer({"error": f"{type(e).__name__}: {e}"})
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_input)
    answer("ready")
    loop.run()


if __name__ == "__main__":
    main()
