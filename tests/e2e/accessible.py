# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's pop-up menus as a screen reader meets them: through AT-SPI, on an accessibility bus
of the session's own.

Accessibility(session) starts at-spi-bus-launcher on the session's bus (it starts the accessibility
bus and, through it, at-spi2-registryd) and turns Qt's bridge on for the program; call it before
session.start(). A listener (this file run as a script, with gi's Atspi) reports each pop-up menu
as it shows or hides, read whole at that moment, and each menu item that takes the focus. A Qt
pop-up is not among the application's children in the tree: it is met through its events, as a
screen reader meets it.
"""

import json
import os
import signal
import subprocess
import sys
import threading

from harness import wait_for

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def missing():
    """Why the menus cannot be read here (scripts/setup installs what is missing), or None."""
    if not os.access(LAUNCHER, os.X_OK):
        return "needs at-spi2-core's at-spi-bus-launcher"
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError) as e:
        return f"needs gi's Atspi (python3-gi, gir1.2-atspi-2.0): {e}"
    return None


class Accessibility:
    def __init__(self, session):
        self.session = session
        session.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # A group of its own: the launcher's bus and registry go with it.
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=session.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)
        wait_for(lambda: self.launcher.poll() is not None or self.bus_named(), what="the accessibility bus")
        if self.launcher.poll() is not None:
            raise RuntimeError(f"at-spi-bus-launcher ended with {self.launcher.returncode}")
        self.events = []
        self.lock = threading.Lock()
        # Before the program starts, so that the bridge knows at once whom it sends events to.
        self.listener = subprocess.Popen([sys.executable, __file__], env=session.env, stdout=subprocess.PIPE,
                                         text=True)
        threading.Thread(target=self.read, daemon=True).start()
        wait_for(lambda: self.listener.poll() is not None or self.snapshot()[:1] == [{"ready": True}],
                 what="the accessibility listener")
        if self.listener.poll() is not None:
            raise RuntimeError(f"the accessibility listener ended with {self.listener.returncode}")

    def bus_named(self):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                               "org.a11y.Bus"], env=self.session.env, capture_output=True, text=True, timeout=20)
        return done.stdout.strip() == "(true,)"

    def read(self):
        for line in self.listener.stdout:
            with self.lock:
                self.events.append(json.loads(line))

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def mark(self):
        """Where the events stand now: what comes after it is what a later action caused."""
        return len(self.snapshot())

    def menu_after(self, mark, showing=True, timeout=10):
        """The first menu shown (or hidden) after mark: {showing, extents: (x, y, width, height) on
        the screen, items: [{role, name, enabled, extents}]}."""

        def found():
            return next((e["menu"] for e in self.snapshot()[mark:] if "menu" in e and e["menu"]["showing"] == showing),
                        None)
        return wait_for(found, timeout=timeout, what="a menu " + ("shown" if showing else "hidden"))

    def focused_after(self, mark, timeout=5):
        """The name of the last menu item to take the focus after mark, waiting for one."""
        return wait_for(lambda: ([e["focused"] for e in self.snapshot()[mark:] if "focused" in e] or [None])[-1],
                        timeout=timeout, what="a menu item focused")

    def close(self):
        if self.listener.poll() is None:
            self.listener.kill()
        self.listener.wait()
        self.listener.stdout.close()
        try:
            os.killpg(self.launcher.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.launcher.wait()


# --- the listener ------------------------------------------------------------------------------------

def listen():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def say(event):
        print(json.dumps(event), flush=True)

    def extents(accessible):
        r = accessible.get_extents(Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def item(accessible):
        states = accessible.get_state_set()
        return {"role": accessible.get_role_name(), "name": accessible.get_name(),
                "enabled": states.contains(Atspi.StateType.ENABLED), "extents": extents(accessible)}

    def changed(event):
        try:
            role = event.source.get_role()
            if event.type == "object:state-changed:showing" and role == Atspi.Role.POPUP_MENU:
                menu = event.source
                say({"menu": {"showing": event.detail1 == 1, "extents": extents(menu),
                              "items": [item(menu.get_child_at_index(i)) for i in range(menu.get_child_count())]}})
            elif event.type == "object:state-changed:focused" and event.detail1 == 1 and role == Atspi.Role.MENU_ITEM:
                say({"focused": event.source.get_name()})
        except Exception as e:  # an object gone before it was read: said, not fatal
            say({"error": str(e)})

    # libatspi keeps the names and states it has read, and the bridge tells it of no change to a
    # menu item's: each is read anew.
    Atspi.get_desktop(0).set_cache_mask(Atspi.Cache.NONE)
    listener = Atspi.EventListener.new(changed)
    listener.register("object:state-changed:showing")
    listener.register("object:state-changed:focused")
    say({"ready": True})
    Atspi.event_main()


if __name__ == "__main__":
    listen()
