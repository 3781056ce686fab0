# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's context menu and keys as a listener meets them: the menu opened by the right
button, the Menu key and Shift+F10 and read as a screen reader reads it (AT-SPI), its items chosen
by pointer and by keys; and each command the same through the menu, its key and the desktop's
media controls: the same state, the same place, the same sound to the sample."""

import os
import re
import shutil
import subprocess
import time
import unittest

import accessible
import harness
from harness import Session, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
FAST = {"SDL_DISKAUDIODELAY": "23"}  # eight times real time
# What follows the commands for a book without chapters: the submenu says so inside.
NO_CHAPTERS = [("-", False), ("Chapters", True), ("Previous chapter", False), ("Next chapter", False)]


def status(s):
    return s.playerctl("status").stdout.strip()


def position(s):
    """Where the player stands, in ms, as the media controls read it."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                          "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
                          "org.mpris.MediaPlayer2.Player", "Position"], env=s.env, capture_output=True, text=True,
                         timeout=20).stdout
    return int(re.search(r"int64 (-?\d+)", out).group(1)) // 1000


def control(s, *args):
    assert s.playerctl(*args).returncode == 0, args


def resume_last(s):
    """The program's own Resume on the bus, the last book."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                    "/org/mpris/MediaPlayer2", "--method", "org.tunorra.Tunorra.Resume", "@ay []"], env=s.env,
                   check=True, capture_output=True, timeout=20)


def quit(s):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                    "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"], env=s.env, check=True,
                   capture_output=True, timeout=20)
    return s.app.wait(timeout=20)


def place(ms, length):
    """The menu's first line for a book standing at ms."""
    text = lambda t: f"{t // 1000 // 60}:{t // 1000 % 60:02d}"
    return f"{text(ms)} / {text(length)}"


# The speed's submenu, at 1 until set, and the sleep timer's, last; both always there.
SPEED = ("Speed (1×)", True)
SLEEP = ("Sleep timer", True)


def items(menu):
    """The menu's lines as (name, enabled), the separator as ("-", False)."""
    return [(i["name"] if i["role"] != "separator" else "-", i["enabled"]) for i in menu["items"]]


def centre(extents):
    x, y, w, h = extents
    return x + w // 2, y + h // 2


class Listener:
    """The player under the pointer and the keys, read through AT-SPI and the media controls."""

    def __init__(self, test, book_seconds):
        self.test = test
        self.s = Session(QUILLO, bus=True, extra_env=FAST).__enter__()
        test.addCleanup(self.s.__exit__, None, None, None)
        self.a11y = accessible.Accessibility(self.s)
        test.addCleanup(self.a11y.close)
        self.book = harness.Media(MEDIA, self.s, "book.mp3", book_seconds)

    def start(self, *args):
        self.s.start(*args)
        wait_for(lambda: status(self.s) in ("Playing", "Paused", "Stopped"), what="the player on the bus")

    def window_point(self, dx, dy):
        x, y, _, _ = self.s.geometry(self.s.wid)
        return x + dx, y + dy

    def press(self, x, y, button):
        # Not --sync, which waits some 15 s for a pointer already in place.
        self.s.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.05", "click", str(button))

    def open_menu(self, how, at=(80, 33)):
        """Opens the window's menu by the right button at the window's point at, the Menu key or
        Shift+F10; checks where it opens and returns it as AT-SPI reads it."""
        mark = self.a11y.mark()
        if how == "right button":
            where = self.window_point(*at)
            self.press(*where, 3)
        else:
            self.s.focus(self.s.wid)
            self.s.key({"Menu key": "Menu", "Shift+F10": "shift+F10"}[how])
            # The keyboard has no place of its own: the window's middle.
            x, y, w, h = self.s.geometry(self.s.wid)
            where = (x + (w - 1) // 2, y + (h - 1) // 2)
        menu = self.a11y.menu_after(mark)
        mx, my, _, _ = menu["extents"]
        self.test.assertLessEqual(abs(mx - where[0]) + abs(my - where[1]), 1,
                                  f"opened by {how} at {menu['extents'][:2]}, not at {where}")
        return menu

    def choose(self, menu, name, by):
        """Chooses the item named name in the open menu: clicked, or reached with Down and Return."""
        mark = self.a11y.mark()
        if by == "pointer":
            item = next(i for i in menu["items"] if i["name"] == name)
            self.press(*centre(item["extents"]), 1)
        else:
            for _ in range(len(menu["items"])):
                focus = self.a11y.mark()
                self.s.key("Down")
                if self.a11y.focused_after(focus) == name:
                    break
            else:
                self.test.fail(f"Down never reached {name}")
            self.s.key("Return")
        self.a11y.menu_after(mark, showing=False)

    def key(self, key):
        """A key to the window, as the menu closed leaves it: its first button has the focus, and
        must not take the key."""
        self.s.focus(self.s.wid)
        self.s.key(key)

    def run_menu(self, name):
        """The menu's face: opened by the right button, name clicked."""
        self.choose(self.open_menu("right button"), name, "pointer")


class WindowMenu(unittest.TestCase):
    def test_menu_read_through_accessibility_opened_and_chosen_every_way(self):
        p = Listener(self, 60)
        s, book = p.s, p.book
        length = book.length_ms
        p.start()
        # Nothing open, nothing kept: every command greyed. Opened over the marquee.
        menu = p.open_menu("right button")
        self.assertEqual(items(menu), [("No book open", False), ("-", False), ("Play", False), ("Back 10 s", False),
                                       ("Forward 30 s", False), ("Resume last book", False)] + NO_CHAPTERS + [SPEED, SLEEP])
        mark = p.a11y.mark()
        s.key("Escape")
        p.a11y.menu_after(mark, showing=False)

        control(s, "open", file_uri(book.path))
        wait_for(lambda: position(s) > 0, what="some of the book heard")
        control(s, "pause")
        heard = [(0, position(s))]
        control(s, "position", "25")
        wait_for(lambda: position(s) == 25000, what="the jump to 0:25")

        # (how it opens, what it shows, the item chosen, how, where the book then stands)
        paused = lambda ms: [(place(ms, length), False), ("-", False), ("Play", True), ("Back 10 s", True),
                             ("Forward 30 s", True), ("Resume last book", True)] + NO_CHAPTERS + [SPEED, SLEEP]
        rows = [("Menu key", paused(25000), "Back 10 s", "keys", 15000),
                ("Shift+F10", paused(15000), "Forward 30 s", "keys", 45000)]
        for how, shown, name, by, landed in rows:
            with self.subTest(how=how):
                menu = p.open_menu(how)
                self.assertEqual(items(menu), shown)
                p.choose(menu, name, by)
                wait_for(lambda: position(s) == landed, what=f"{name} to {landed}")
                self.assertEqual(status(s), "Paused")

        # Over a button too; Play plays on from the place.
        menu = p.open_menu("right button", at=(108, 12))
        self.assertEqual(items(menu), paused(45000))
        p.choose(menu, "Play", "pointer")
        wait_for(lambda: status(s) == "Playing", what="Play")
        time.sleep(0.2)
        # Playing: Pause instead of Play, and the book that plays is no other to resume.
        menu = p.open_menu("right button")
        shown = items(menu)
        self.assertEqual(shown[1:], [("-", False), ("Pause", True), ("Back 10 s", True), ("Forward 30 s", True),
                                     ("Resume last book", False)] + NO_CHAPTERS + [SPEED, SLEEP])
        p.choose(menu, "Pause", "pointer")
        wait_for(lambda: status(s) == "Paused", what="Pause")
        stopped = position(s)
        # The place as the menu opened, between the Play and the Pause; inert.
        line = re.fullmatch(r"(\d+):(\d\d) / 1:00", shown[0][0])
        self.assertIsNotNone(line, shown[0][0])
        self.assertLessEqual(45000, (int(line[1]) * 60 + int(line[2])) * 1000)
        self.assertLessEqual((int(line[1]) * 60 + int(line[2])) * 1000, stopped)
        self.assertFalse(shown[0][1], "the place line is inert")
        heard.append((45000, stopped))
        self.assertEqual(quit(s), 0)

        self.assert_heard(book, s.audio_file, heard)

    def assert_heard(self, book, written, heard):
        """The sound written is the runs heard, [(from ms, paused at ms)], each to the sample."""
        runs, left = book.runs(written, [start for start, _ in heard])
        self.assertEqual(left, 0, "nothing heard but these runs")
        for (start, end), (first, frames) in zip(heard, runs):
            with self.subTest(run=start):
                self.assertEqual(first, book.sample(start))
                self.assertGreater(frames, 0, f"sound from {start} ms")
                self.assertEqual(book.ms(first + frames), end, "paused where the sound stopped")

    def test_each_command_the_same_through_the_menu_its_key_and_the_media_controls(self):
        p = Listener(self, 60)
        s, book = p.s, p.book
        length = book.length_ms
        # command: how each face gives it (the menu's item, the key, the media controls' call).
        faces = {
            "Pause/Play": {"menu": lambda: p.run_menu("Pause" if status(s) == "Playing" else "Play"),
                           "key": lambda: p.key("p"), "media controls": lambda: control(s, "play-pause")},
            "Back 10 s": {"menu": lambda: p.run_menu("Back 10 s"), "key": lambda: p.key("Left"),
                          "media controls": lambda: control(s, "previous")},
            "Forward 30 s": {"menu": lambda: p.run_menu("Forward 30 s"), "key": lambda: p.key("Right"),
                             "media controls": lambda: control(s, "next")},
        }
        # (command, from ms, playing then, the state after, where it stands after: None where the
        # sound heard decides). The last leaves the book paused mid-way, where it resumes below.
        rows = [("Forward 30 s", length - 10000, False, "Stopped", length),
                ("Forward 30 s", 20000, False, "Paused", 50000),
                ("Back 10 s", 20000, False, "Paused", 10000),
                ("Back 10 s", 4000, False, "Paused", 0),
                ("Pause/Play", 20000, True, "Paused", None),
                ("Pause/Play", 20000, False, "Playing", None)]
        p.start(book.path)
        wait_for(lambda: position(s) > 0, what="some of the book heard")
        control(s, "pause")
        heard = [(0, position(s))]

        def pause_after_a_little():
            time.sleep(0.15)
            control(s, "pause")
            return position(s)

        for command, start, playing, after, landed in rows:
            for face, give in faces[command].items():
                with self.subTest(command=command, start=start, playing=playing, face=face):
                    control(s, "position", str(start / 1000))
                    wait_for(lambda: position(s) == start, what=f"the place {start}")
                    if playing:
                        control(s, "play")
                        time.sleep(0.15)
                    give()
                    wait_for(lambda: status(s) == after, what=f"{after} after {command}")
                    if landed is not None:
                        self.assertEqual(position(s), landed)
                    if playing:  # the sound stopped where the place now stands
                        heard.append((start, position(s)))
                    elif after == "Playing":
                        heard.append((start, pause_after_a_little()))
                    elif after == "Paused":  # and goes on from there
                        control(s, "play")
                        heard.append((landed, pause_after_a_little()))
        self.assertEqual(quit(s), 0)
        self.assert_heard(book, s.audio_file, heard)

        # Resume last book, with nothing open: the menu's item and the program's own call on the
        # bus (it has no key). Each run goes on from where the one before paused.
        def resume_through_the_menu():
            menu = p.open_menu("right button")
            # Play with nothing open resumes too.
            self.assertEqual(items(menu), [("No book open", False), ("-", False), ("Play", True),
                                           ("Back 10 s", False), ("Forward 30 s", False), ("Resume last book", True)]
                             + NO_CHAPTERS + [SPEED, SLEEP])
            p.choose(menu, "Resume last book", "pointer")

        for face, give in (("menu", resume_through_the_menu), ("media controls", lambda: resume_last(s))):
            with self.subTest(command="Resume last book", face=face):
                kept = heard[-1][1]
                os.remove(s.audio_file)
                p.start()
                self.assertEqual(status(s), "Stopped")
                give()
                wait_for(lambda: status(s) == "Playing", what="the book resumed")
                heard = [(kept, pause_after_a_little())]
                self.assertEqual(quit(s), 0)
                self.assert_heard(book, s.audio_file, heard)


if __name__ == "__main__":
    if not (shutil.which("playerctl") and shutil.which("gdbus") and shutil.which("dbus-daemon")):
        print("skipped: needs playerctl, gdbus and dbus-daemon (scripts/setup installs them)")
        raise SystemExit(77)
    if accessible.missing():
        print("skipped:", accessible.missing())
        raise SystemExit(77)
    unittest.main()
