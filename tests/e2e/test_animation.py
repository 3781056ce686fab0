# SPDX-License-Identifier: GPL-3.0-or-later
"""The real player's marquee where the desktop asks for no animation: GNOME's enable-animations
through a stand-in settings portal and through the real xdg-desktop-portal reading GSettings, and
KDE's AnimationDurationFactor in kdeglobals. At rest the text's start stands at the left edge, both
edges faded, and neither the program's user-interface thread nor the X server wakes for ticks, nor
does the marquee commit anything to weston while a book plays; when the desktop asks again, it
moves."""

import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import CompositorUnavailable, Session, Timeout, WaylandSession, marquee_requests, programs, wait_for

QUILLO, MEDIA = programs()
FACE = (240, 240, 240)  # clBtnFace: the marquee's background
WIDTH, HEIGHT, FADE = 169, 18, 30  # the stored layout's marquee
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_portal.py")
PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_GTK = "/usr/libexec/xdg-desktop-portal-gtk"


def wakeups(pid, tid=None):
    """Context switches of a thread so far: each is a wake-up, or a preemption of a busy one."""
    with open(f"/proc/{pid}/task/{tid or pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f)
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


class Marquee:
    """The main window's marquee on the screen, at the program's 1x."""

    def __init__(self, s):
        self.s = s
        x, y, _, _ = s.geometry(s.wid)
        self.box = (x, y + 24, WIDTH, HEIGHT)
        self.xvfb = next(p for p in s.procs if os.path.basename(str(p.args[0])) == "Xvfb")

    def picture(self):
        return self.s.pixels(*self.box)

    def still(self, timeout=20):
        """The picture once it has stood unchanged for half a second."""
        def settled():
            first = self.picture()
            time.sleep(0.5)
            return first if self.picture() == first else None
        return wait_for(settled, timeout=timeout, interval=0, what="the marquee to stand still")

    def moving(self, timeout=20):
        first = self.picture()
        return wait_for(lambda: self.picture() != first, timeout=timeout, what="the marquee to move")

    def wakeups_in(self, seconds):
        """Wake-ups of the program's user-interface thread and of the X server over that time."""
        before = wakeups(self.s.app.pid), wakeups(self.xvfb.pid)
        time.sleep(seconds)
        return wakeups(self.s.app.pid) - before[0], wakeups(self.xvfb.pid) - before[1]


def gdbus(s, destination, path, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method,
                           *args], env=s.env, capture_output=True, text=True, timeout=20)


def save_kdeglobals(s, factor):
    """KDE's animation factor in the session's kdeglobals, saved as KConfig saves: a new file
    renamed over the old one."""
    config = s.env["XDG_CONFIG_HOME"]
    os.makedirs(config, exist_ok=True)
    kdeglobals = os.path.join(config, "kdeglobals")
    with open(kdeglobals + ".new", "w") as f:
        f.write(f"[General]\nColorScheme=BreezeLight\n\n[KDE]\nAnimationDurationFactor={factor}\n")
    os.replace(kdeglobals + ".new", kdeglobals)


def encode_book(s):
    """A minute-long book in the session's home, its long name wider than the marquee."""
    book = os.path.join(s.home, "Chapter 1 - The Long Way Round to the Sea.mp3")
    subprocess.run([MEDIA, "encode", book, "60"], check=True)
    return book


# The disk output at the pace of real time: one 8192-frame buffer per 186 ms.
REAL_TIME = {"SDL_DISKAUDIODELAY": "186"}


def column(rows, x):
    return [row[x] for row in rows]


def shift_between(moving, rest):
    """d such that the moving picture's unfaded middle is the picture at rest moved d columns to the
    right (d < 0: to the left), over at least 40 columns; None if there is none."""
    for d in range(-WIDTH, WIDTH):
        xs = [x for x in range(FADE, WIDTH - FADE) if FADE <= x - d < WIDTH - FADE]
        if len(xs) >= 40 and all(column(moving, x) == column(rest, x - d) for x in xs):
            return d
    return None


class Animation(unittest.TestCase):
    def session(self, extra_env=None):
        s = Session(QUILLO, bus=True, extra_env=extra_env).__enter__()
        self.addCleanup(s.__exit__)
        return s

    def stand_in(self, s, animated, *options):
        portal = subprocess.Popen([sys.executable, STAND_IN, "true" if animated else "false", *options], env=s.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        s.procs.append(portal)
        if portal.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-in portal did not start")
        return portal

    @staticmethod
    def change(portal, animated):
        portal.stdin.write("true\n" if animated else "false\n")
        portal.stdin.flush()
        assert portal.stdout.readline().strip() == "changed"

    def assert_at_rest(self, marquee, what):
        """The still picture: the start-up text's start at the left edge, both edges faded, nothing
        woken for ticks. Returns the picture."""
        rest = marquee.still()
        ink = [x for x in range(WIDTH) if any(p != FACE for p in column(rest, x))]
        self.assertTrue(ink, f"{what}: letters are shown")
        self.assertLess(ink[0], 4, f"{what}: the text starts at the left edge")
        self.assertTrue(all(p == FACE for p in column(rest, 0) + column(rest, WIDTH - 1)),
                        f"{what}: the outermost columns are the background's, as the fade makes them")
        program, server = marquee.wakeups_in(1.0)
        # A tick every 25 ms wakes both forty times a second.
        self.assertLessEqual(program, 4, f"{what}: the program's user-interface thread sleeps")
        self.assertLessEqual(server, 4, f"{what}: nothing is sent to the X server")
        return rest

    def assert_moves_as_from(self, marquee, rest, what):
        """Moving, its pictures are the still one's text at other places, letter for letter."""
        moved = marquee.moving()
        program, server = marquee.wakeups_in(1.0)
        # The X server shows a picture every 25 ms; the program hands them over a period at a time,
        # about five times a second.
        self.assertGreater(program, 2, f"{what}: ticking")
        self.assertGreater(server, 20, f"{what}: pictures shown")
        for _ in range(3):
            picture = marquee.picture()
            if shift_between(picture, rest) is not None:
                return
        self.fail(f"{what}: no moving picture is the still one's text moved: {shift_between(moved, rest)}")

    def test_the_portals_setting_stills_the_marquee_and_its_change_moves_it(self):
        for options in ((), ("--read-only",)):
            with self.subTest(portal="before version 2" if options else "version 2"):
                s = self.session()
                portal = self.stand_in(s, False, *options)
                s.start()
                marquee = Marquee(s)
                rest = self.assert_at_rest(marquee, "false at start")
                self.change(portal, True)
                self.assert_moves_as_from(marquee, rest, "changed to true")
                self.change(portal, False)
                self.assertEqual(self.assert_at_rest(marquee, "false again"), rest,
                                 "the same picture at rest, pixel for pixel")

    def test_kdes_factor_zero_stills_the_marquee_while_a_book_plays_and_another_moves_it(self):
        s = self.session(REAL_TIME)
        book = encode_book(s)
        save_kdeglobals(s, 0)
        s.start(book)
        s.wait_for_sound()
        marquee = Marquee(s)
        rest = self.assert_at_rest(marquee, "factor 0")
        save_kdeglobals(s, 0.5)
        self.assert_moves_as_from(marquee, rest, "factor 0.5")
        save_kdeglobals(s, 0)
        self.assertEqual(self.assert_at_rest(marquee, "factor 0 again"), rest)

    def test_at_rest_on_weston_the_marquee_commits_nothing_while_a_book_plays(self):
        try:
            s = WaylandSession(QUILLO, extra_env=dict(REAL_TIME, WAYLAND_DEBUG="client")).__enter__()
        except CompositorUnavailable as e:
            self.skipTest(str(e))
        self.addCleanup(s.__exit__)
        book = encode_book(s)
        save_kdeglobals(s, 0)
        log = os.path.join(s.tmp, "wayland.log")
        with open(log, "w") as output:
            s.start(book, output=output)
        s.wait_for_sound()
        time.sleep(1)  # the still picture of the book's name, committed once
        shown = marquee_requests(log, "commit()")
        self.assertGreater(shown, 0, "the marquee's surfaces were committed at all")
        time.sleep(2)
        # Moving, the marquee commits forty times a second.
        self.assertEqual(marquee_requests(log, "commit()") - shown, 0, "commits at rest over 2 s")
        save_kdeglobals(s, 1)
        wait_for(lambda: marquee_requests(log, "commit()") > shown + 20, what="commits once it moves")

    def test_without_a_portal_or_kdeglobals_the_marquee_moves(self):
        s = self.session()
        s.start()
        marquee = Marquee(s)
        marquee.moving()
        program, server = marquee.wakeups_in(1.0)
        self.assertGreater(program, 2)
        self.assertGreater(server, 20)

    @unittest.skipUnless(os.access(PORTAL, os.X_OK) and os.access(PORTAL_GTK, os.X_OK),
                         "needs xdg-desktop-portal and xdg-desktop-portal-gtk")
    def test_the_real_portal_passes_gsettings_on(self):
        # GSettings in a key file under the session's XDG_CONFIG_HOME, not in dconf.
        s = self.session({"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"})

        def gsettings(value):
            subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-animations", value],
                           env=s.env, check=True, timeout=20)

        if not shutil.which("gsettings"):
            self.skipTest("gsettings is not installed")
        gsettings("false")
        # The back end first: the portal offers Settings only where a back end is there to serve it.
        for program, name in ((PORTAL_GTK, "org.freedesktop.impl.portal.desktop.gtk"),
                              (PORTAL, "org.freedesktop.portal.Desktop")):
            s.procs.append(subprocess.Popen([program], env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            try:
                wait_for(lambda: "true" in gdbus(s, "org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
                                                 name).stdout, timeout=20, what=name)
            except Timeout:
                self.skipTest(f"{os.path.basename(program)} did not come onto the session bus here")
        answer = gdbus(s, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.portal.Settings.Read", "org.gnome.desktop.interface", "enable-animations")
        if "false" not in answer.stdout:
            self.skipTest("xdg-desktop-portal does not serve GSettings here: " + (answer.stderr or answer.stdout).strip())
        s.start()
        marquee = Marquee(s)
        rest = self.assert_at_rest(marquee, "enable-animations false")
        gsettings("true")
        self.assert_moves_as_from(marquee, rest, "enable-animations true")
        gsettings("false")
        self.assertEqual(self.assert_at_rest(marquee, "enable-animations false again"), rest)


if __name__ == "__main__":
    unittest.main()
