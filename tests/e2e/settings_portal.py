# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the XDG desktop portal's Settings on the session bus, holding one setting: GNOME's
org.gnome.desktop.interface enable-animations. It answers ReadOne, and Read as portals before
version 2 of the interface do (the value in a variant in a variant), or only Read with --read-only.
Each line "true" or "false" on standard input changes the setting and sends SettingChanged.

usage: settings_portal.py true|false [--read-only]   prints "ready" once the name is owned."""

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
GROUP, KEY = "org.gnome.desktop.interface", "enable-animations"


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class UnknownMethod(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.UnknownMethod"


class Settings(dbus.service.Object):
    def __init__(self, bus, animated, read_only):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.animated = animated
        self.read_only = read_only

    def value(self, group, key):
        if (group, key) != (GROUP, KEY):
            raise NotFound(f"Requested setting {group} {key} not found")
        return dbus.Boolean(self.animated)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, group, key):
        if self.read_only:
            raise UnknownMethod("No such method ReadOne")
        return self.value(group, key)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        return dbus.Boolean(self.value(group, key), variant_level=2)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass

    def change(self, animated):
        self.animated = animated
        self.SettingChanged(GROUP, KEY, dbus.Boolean(animated))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    settings = Settings(bus, sys.argv[1] == "true", "--read-only" in sys.argv[2:])
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        settings.change(line.strip() == "true")
        print("changed", flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
