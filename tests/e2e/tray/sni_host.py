#!/usr/bin/python3
"""A StatusNotifierWatcher and host of the test's own on the session bus.

Owns org.kde.StatusNotifierWatcher, records each item that registers and
reads its properties, and calls the item's methods when told on stdin.
One line per event on stdout, so that the test waits for each step:

  ready                          the watcher's name is ours
  registered <service>           RegisterStatusNotifierItem
  item <name>=<value> ...        the item's text properties
  pixmap <w>x<h> <argb>          one IconPixmap entry and its middle pixel (hex)
  saved <path>                   the largest pixmap, written as PNG under --out
  called <method>                a method of the item answered
  error <text>

stdin: "activate X Y", "context X Y", "secondary X Y" call Activate,
ContextMenu or SecondaryActivate on the last item; "host" registers a host
after a start with --no-host.
"""
import argparse
import struct
import sys
import zlib

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"

XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


def say(text):
    print(text, flush=True)


def png(width, height, argb):
    """PNG bytes of non-premultiplied ARGB pixels in network byte order."""
    rows = b""
    for y in range(height):
        rows += b"\0"
        for x in range(width):
            a, r, g, b = argb[(y * width + x) * 4:(y * width + x) * 4 + 4]
            rows += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Host:
    def __init__(self, args):
        self.args = args
        self.host = not args.no_host
        self.items = []
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call,
                                 self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: say("ready"),
                                       lambda *a: say("error lost the watcher name"))

    def on_call(self, bus, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                item = (sender, service)
            else:
                item = (service, "/StatusNotifierItem")
            self.items.append(item)
            invocation.return_value(None)
            say("registered " + service)
            bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                            "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
            self.read(item)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_property(self, bus, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [i[0] for i in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def read(self, item):
        try:
            reply = self.bus.call_sync(item[0], item[1], "org.freedesktop.DBus.Properties",
                                       "GetAll", GLib.Variant("(s)", (ITEM,)),
                                       GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE,
                                       5000, None)
        except GLib.Error as e:
            say("error " + e.message)
            return
        props = reply.unpack()[0]
        texts = []
        for key in ("Id", "Title", "Category", "Status", "ItemIsMenu", "Menu", "IconName"):
            texts.append("%s=%s" % (key, props.get(key)))
        tip = props.get("ToolTip")
        texts.append("ToolTip=%s" % (tip[2] if tip else None))
        say("item " + " ".join(texts))
        largest = None
        for width, height, data in props.get("IconPixmap", []):
            data = bytes(data)
            if len(data) != width * height * 4:
                say("error pixmap %dx%d holds %d bytes" % (width, height, len(data)))
                continue
            middle = ((height // 2) * width + width // 2) * 4
            say("pixmap %dx%d %s" % (width, height, data[middle:middle + 4].hex()))
            if largest is None or width > largest[0]:
                largest = (width, height, data)
        if largest and self.args.out:
            path = "%s/sni-icon-%dx%d.png" % (self.args.out, largest[0], largest[1])
            with open(path, "wb") as f:
                f.write(png(*largest))
            say("saved " + path)

    def command(self, line):
        words = line.split()
        methods = {"activate": "Activate", "context": "ContextMenu",
                   "secondary": "SecondaryActivate"}
        if words and words[0] in methods and len(words) == 3 and self.items:
            item = self.items[-1]
            method = methods[words[0]]

            def done(bus, result):
                try:
                    bus.call_finish(result)
                    say("called " + method)
                except GLib.Error as e:
                    say("error " + e.message)

            self.bus.call(item[0], item[1], ITEM, method,
                          GLib.Variant("(ii)", (int(words[1]), int(words[2]))), None,
                          Gio.DBusCallFlags.NONE, 5000, None, done)
        elif words == ["host"]:
            self.host = True
            self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                 "StatusNotifierHostRegistered", None)
            say("host")
        else:
            say("error unknown command " + line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out")
    parser.add_argument("--no-host", action="store_true")
    args = parser.parse_args()
    host = Host(args)
    loop = GLib.MainLoop()

    def on_input(fd, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        host.command(line.strip())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
