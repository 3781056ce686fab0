# SPDX-License-Identifier: GPL-3.0-or-later
"""Stand-ins for the desktop services a player asks to hold off suspend: the XDG desktop portal
("portal"), GNOME's session manager ("gnome") and the freedesktop power manager ("power"); and
GNOME's screen saver ("gnome-screensaver"), answering only whether it is active. Each is
its own connection to the session bus owning its own name, grants every Inhibit and writes every
call it gets to LOG as a JSON line: {"service", "member", "path", "args"}.

usage: suspend_services.py LOG SERVICE...   prints "ready" once every name is owned."""

import itertools
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

cookies = itertools.count(41)


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


class Log:
    def __init__(self, path):
        self.file = open(path, "a")

    def __call__(self, service, member, path, *args):
        self.file.write(json.dumps({"service": service, "member": member, "path": path, "args": plain(args)}) + "\n")
        self.file.flush()


class Portal(dbus.service.FallbackObject):
    """Inhibit at the portal's object, Close on the requests beneath it."""

    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.log = log

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender", path_keyword="path")
    def Inhibit(self, window, flags, options, sender, path):
        self.log("portal", "Inhibit", path, window, flags, options)
        token = options.get("handle_token", f"t{next(cookies)}")
        return dbus.ObjectPath(f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/{token}")

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="", path_keyword="path")
    def Close(self, path):
        self.log("portal", "Close", path)


class Gnome(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/gnome/SessionManager")
        self.log = log

    @dbus.service.method("org.gnome.SessionManager", in_signature="susu", out_signature="u")
    def Inhibit(self, app_id, toplevel_xid, reason, flags):
        self.log("gnome", "Inhibit", "/org/gnome/SessionManager", app_id, toplevel_xid, reason, flags)
        return next(cookies)

    @dbus.service.method("org.gnome.SessionManager", in_signature="u", out_signature="")
    def Uninhibit(self, cookie):
        self.log("gnome", "Uninhibit", "/org/gnome/SessionManager", cookie)


class Power(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/PowerManagement/Inhibit")
        self.log = log

    @dbus.service.method("org.freedesktop.PowerManagement.Inhibit", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        self.log("power", "Inhibit", "/org/freedesktop/PowerManagement/Inhibit", application, reason)
        return next(cookies)

    @dbus.service.method("org.freedesktop.PowerManagement.Inhibit", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.log("power", "UnInhibit", "/org/freedesktop/PowerManagement/Inhibit", cookie)


class GnomeScreenSaver(dbus.service.Object):
    """What the real portal's GTK backend also needs before it uses GNOME's session manager."""

    def __init__(self, bus, log):
        super().__init__(bus, "/org/gnome/ScreenSaver")

    @dbus.service.method("org.gnome.ScreenSaver", in_signature="", out_signature="b")
    def GetActive(self):
        return False


SERVICES = {"portal": ("org.freedesktop.portal.Desktop", Portal), "gnome": ("org.gnome.SessionManager", Gnome),
            "power": ("org.freedesktop.PowerManagement", Power),
            "gnome-screensaver": ("org.gnome.ScreenSaver", GnomeScreenSaver)}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    log = Log(sys.argv[1])
    keep = []
    for service in sys.argv[2:]:
        name, kind = SERVICES[service]
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        keep.append((bus, dbus.service.BusName(name, bus, do_not_queue=True), kind(bus, log)))
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
