# SPDX-License-Identifier: GPL-3.0-or-later
"""Suspend held off while the real player plays, and only then: stand-ins for the portal, GNOME's
session manager and the power manager on a private session bus record what the player asks of
them while it is driven through playerctl."""

import os
import subprocess
import unittest

from harness import Session, StandIns, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
FAST = {"SDL_DISKAUDIODELAY": "23"}  # eight times real time
PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_GTK = "/usr/libexec/xdg-desktop-portal-gtk"


def ctl(s, *args):
    return s.playerctl(*args).returncode


def status(s):
    return s.playerctl("status").stdout.strip()


def quit_player(s):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                    "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"], env=s.env,
                   capture_output=True, timeout=20, check=True)
    return s.app.wait(timeout=20)


def open_file(s, path):
    """playerctl open: whether the player took the file."""
    return ctl(s, "open", file_uri(path)) == 0


class SuspendInhibit(unittest.TestCase):
    def session(self, *services):
        s = Session(QUILLO, bus=True, extra_env=FAST).__enter__()
        self.addCleanup(s.__exit__)
        stand_ins = StandIns(s, *services)
        self.mp3 = os.path.join(s.home, "Chapter 1: Ähnlich.mp3")
        subprocess.run([MEDIA, "encode", self.mp3, "40"], check=True)  # 5 s at FAST
        s.start()
        wait_for(lambda: status(s) == "Stopped", what="the player on the bus")
        return s, stand_ins

    def test_the_portal_holds_while_playing_and_each_stop_closes_its_request(self):
        s, stand_ins = self.session("portal", "gnome", "power")
        self.assertEqual(stand_ins.calls(), [], "nothing asked while nothing plays")
        reason = "Playing Chapter 1: Ähnlich.mp3"
        self.assertTrue(open_file(s, self.mp3))
        calls = stand_ins.wait(1, "the Inhibit")
        self.assertEqual(calls[0]["member"], "Inhibit")
        self.assertEqual(calls[0]["path"], "/org/freedesktop/portal/desktop")
        window, flags, options = calls[0]["args"]
        self.assertEqual((window, flags, options["reason"]), ("", 4, reason))
        # Pause, Stop, the end of the file and the exit each close the request the last Inhibit made.
        for step in ["pause", "play", "stop", "play", "end", "play", "quit"]:
            before = len(stand_ins.calls())
            if step == "end":
                wait_for(lambda: status(s) == "Stopped", timeout=30, what="the end of the file")
            elif step == "quit":
                self.assertEqual(quit_player(s), 0)
            else:
                self.assertEqual(ctl(s, step), 0, step)
            stand_ins.wait(before + 1, f"the call after {step}")
        calls = stand_ins.calls()
        self.assertEqual([c["member"] for c in calls], ["Inhibit", "Close"] * 4)
        self.assertEqual({c["service"] for c in calls}, {"portal"})
        for inhibit, close in zip(calls[::2], calls[1::2]):
            self.assertEqual(inhibit["args"][2]["reason"], reason)
            self.assertEqual(close["path"].rsplit("/", 1)[1], inhibit["args"][2]["handle_token"])

    def test_without_a_portal_gnome_holds_and_a_failed_open_releases(self):
        s, stand_ins = self.session("gnome", "power")
        self.assertTrue(open_file(s, self.mp3))
        inhibit = stand_ins.wait(1, "the Inhibit")[0]
        self.assertEqual((inhibit["service"], inhibit["member"]), ("gnome", "Inhibit"))
        self.assertEqual(inhibit["args"], ["org.tunorra.Tunorra", 0, "Playing Chapter 1: Ähnlich.mp3", 4])
        bad = os.path.join(s.home, "not sound.mp3")
        with open(bad, "wb") as f:
            f.write(b"not an MPEG audio file\n" * 100)
        self.assertFalse(open_file(s, bad))
        calls = stand_ins.wait(2, "the Uninhibit")
        self.assertEqual([(c["service"], c["member"]) for c in calls], [("gnome", "Inhibit"), ("gnome", "Uninhibit")])
        self.assertEqual(calls[1]["args"], [41])

    def test_with_neither_the_power_manager_holds(self):
        s, stand_ins = self.session("power")
        self.assertTrue(open_file(s, self.mp3))
        inhibit = stand_ins.wait(1, "the Inhibit")[0]
        self.assertEqual((inhibit["service"], inhibit["member"]), ("power", "Inhibit"))
        self.assertEqual(inhibit["args"], ["org.tunorra.Tunorra", "Playing Chapter 1: Ähnlich.mp3"])
        self.assertEqual(quit_player(s), 0)
        calls = stand_ins.wait(2, "the UnInhibit")
        self.assertEqual([(c["service"], c["member"], c["args"]) for c in calls],
                         [("power", "Inhibit", inhibit["args"]), ("power", "UnInhibit", [41])])

    @unittest.skipUnless(os.access(PORTAL, os.X_OK) and os.access(PORTAL_GTK, os.X_OK),
                         "needs xdg-desktop-portal and xdg-desktop-portal-gtk (scripts/setup installs them)")
    def test_the_real_portal_passes_it_to_gnome_and_closes_it(self):
        s, stand_ins = self.session("gnome", "gnome-screensaver")
        env = dict(s.env, XDG_CURRENT_DESKTOP="GNOME")
        for program in (PORTAL_GTK, PORTAL):
            s.procs.append(subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            name = "org.freedesktop.portal.Desktop" if program == PORTAL else "org.freedesktop.impl.portal.desktop.gtk"
            wait_for(lambda: "true" in subprocess.run(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/",
                 "--method", "org.freedesktop.DBus.NameHasOwner", name], env=env, capture_output=True,
                text=True).stdout, timeout=20, what=name)
        self.assertTrue(open_file(s, self.mp3))
        inhibit = stand_ins.wait(1, "the portal's Inhibit")[0]
        self.assertEqual((inhibit["service"], inhibit["member"]), ("gnome", "Inhibit"))
        self.assertEqual(inhibit["args"][1:], [0, "Playing Chapter 1: Ähnlich.mp3", 4])
        self.assertEqual(ctl(s, "pause"), 0)
        calls = stand_ins.wait(2, "the portal's Uninhibit")
        self.assertEqual((calls[1]["member"], calls[1]["args"]), ("Uninhibit", [41]))


if __name__ == "__main__":
    unittest.main()
