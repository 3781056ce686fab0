# SPDX-License-Identifier: GPL-3.0-or-later
"""Hostile names through each way in from outside: the media controls' OpenUri, a second instance's
hand-over and the first instance's command line (drops: tests/app/FromOutsideTest.cpp). After each,
the bookmark folder's files are as they were and the window is alive."""

import os
import shutil
import subprocess
import unittest

import wire
from harness import Session, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
FAST = {"SDL_DISKAUDIODELAY": "23"}
INVALID = "org.freedesktop.DBus.Error.InvalidArgs"
TOO_LONG = "The file name is longer than 4095 bytes"
FAILED = "org.freedesktop.DBus.Error.Failed"
NOT_A_FILE = "The name is a folder or a device, not a file"
# The kernel takes no single argument longer than 128 KiB (MAX_ARG_STRLEN): the longest a
# command line can carry.
LONG_ARGUMENT = 100 << 10


class Names(unittest.TestCase):
    def setUp(self):
        self.s = Session(QUILLO, bus=True, extra_env=FAST).__enter__()
        self.addCleanup(self.s.__exit__)
        home = os.fsencode(self.s.home)
        self.mp3 = os.path.join(home, b"Talk one.mp3")
        subprocess.run([MEDIA, "encode", self.mp3, "20"], check=True)
        self.not_utf8 = os.path.join(home, b"Talk \xff.mp3")
        self.line_ends = os.path.join(home, b"line\nbreak\r.mp3")
        for copy in (self.not_utf8, self.line_ends):
            shutil.copy(self.mp3, copy)
        self.bookmark = os.path.join(home, b"Talk \xff.bmk")
        with open(self.bookmark, "wb") as f:
            f.write(self.not_utf8 + b"\r\n1234\r\n")
        self.folder = os.path.join(home, b"folder.mp3")
        os.mkdir(self.folder)
        self.fifo = os.path.join(home, b"pipe.mp3")
        os.mkfifo(self.fifo)
        # The program's copy stands in a folder of its own: bookmarks go there.
        with open(os.path.join(self.s.bindir, "victim.bmk"), "wb") as f:
            f.write(b"/music/victim.mp3\r\n0\r\n")

    def bookmark_folder(self):
        folder = self.s.bindir
        return {name: (os.path.getsize(os.path.join(folder, name)), os.path.getmtime(os.path.join(folder, name)))
                for name in os.listdir(folder)}

    def metadata(self, key):
        return self.s.playerctl("metadata", key).stdout.strip()

    def url(self):
        return self.metadata("xesam:url")

    def position_ms(self):
        return float(self.s.playerctl("position").stdout or 0) * 1000

    def expect(self, result):
        """What a row should lead to: ("plays", path), ("resumes", path), "box" or "unchanged"."""
        if result == "box":
            self.s.dismiss_box()
        elif result == "unchanged":
            # The file open before is still the one open, and no box came meanwhile.
            self.assertEqual(self.url(), self.open_url)
            self.assertEqual(self.s.windows("^Quillo$"), [])
        else:
            kind, path = result
            wait_for(lambda: self.url() == file_uri(path), what=f"{path!r} open")
            self.open_url = file_uri(path)
            self.assertEqual(self.s.windows("^Quillo$"), [])
            name = os.path.basename(path)
            if b"\n" not in name:  # the title as text, shown with U+FFFD where the bytes are not UTF-8
                self.assertEqual(self.metadata("xesam:title"), name.decode(errors="replace"))
            if kind == "resumes":
                self.assertGreaterEqual(self.position_ms(), 1234)

    def check_alive_and_folder(self, before):
        self.assertIsNone(self.s.app.poll(), "the player is alive")
        # Just after a box has closed the window manager may not list the window for a moment.
        wait_for(lambda: self.s.windows("^Tunorra$") == [self.s.wid], what="the main window, alone")
        self.assertEqual(self.bookmark_folder(), before)

    def test_each_name_through_open_uri_and_a_second_instance(self):
        s = self.s
        s.start(self.bookmark)  # the first instance's own command line: non-UTF-8 bytes resume
        self.expect(("resumes", self.not_utf8))
        before = self.bookmark_folder()

        localhost = "file://localhost" + file_uri(self.mp3)[len("file://"):]
        open_uri = [
            ("%00", file_uri(self.mp3) + "%00.mp3", (INVALID, "The file name holds a NUL byte"), "unchanged"),
            ("1 MiB name", "file:///" + "a" * (1 << 20) + ".mp3", (INVALID, TOO_LONG), "unchanged"),
            ("%FF", file_uri(self.not_utf8), None, ("plays", self.not_utf8)),
            ("%FF bookmark", file_uri(self.bookmark), None, ("resumes", self.not_utf8)),
            ("file://localhost", localhost, None, ("plays", self.mp3)),
            # A failed open is the caller's error too; its box follows the reply.
            ("a folder", file_uri(self.folder), (FAILED, NOT_A_FILE), "box"),
            ("a FIFO", file_uri(self.fifo), (FAILED, NOT_A_FILE), "box"),
            ("LF and CR", file_uri(self.line_ends), None, ("plays", self.line_ends)),
        ]
        for what, uri, reply, result in open_uri:
            with self.subTest(entry="OpenUri", what=what):
                self.assertEqual(wire.call(s.env["DBUS_SESSION_BUS_ADDRESS"], NAME, PATH, PLAYER, "OpenUri",
                                           ("s", uri)), reply)
                self.expect(result)
                self.check_alive_and_folder(before)

        # A NUL cannot reach a program's arguments at all.
        second = [
            ("long name", b"a" * LONG_ARGUMENT + b".mp3", 2, f"quillo: {TOO_LONG}.\n", "unchanged"),
            ("non-UTF-8 bytes", self.not_utf8, 0, "", ("plays", self.not_utf8)),
            ("non-UTF-8 bookmark", self.bookmark, 0, "", ("resumes", self.not_utf8)),
            ("LF and CR", self.line_ends, 0, "", ("plays", self.line_ends)),
            ("a folder", self.folder, 0, "", "box"),
            ("a FIFO", self.fifo, 0, "", "box"),
            # A name, not a URI: a file "localhost" in a folder "file:".
            ("file://localhost", localhost.encode(), 0, "", "box"),
        ]
        for what, name, code, err, result in second:
            with self.subTest(entry="second instance", what=what):
                done = subprocess.run([s.exe, name], env=s.env, cwd=s.home, capture_output=True, timeout=30)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(done.stderr.decode(errors="replace"), err)
                self.expect(result)
                self.check_alive_and_folder(before)

    def test_a_long_name_on_the_first_instances_command_line_is_refused_before_any_window(self):
        before = self.bookmark_folder()
        done = subprocess.run([self.s.exe, b"a" * LONG_ARGUMENT + b".bmk"], env=self.s.env, cwd=self.s.home,
                              capture_output=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr.decode()), (2, f"quillo: {TOO_LONG}.\n"))
        self.assertEqual(self.s.windows("^Tunorra$"), [])
        self.assertEqual(self.bookmark_folder(), before)


class NoDisplay(unittest.TestCase):
    def test_without_a_display_or_a_running_player_one_line_and_exit_1(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS")}
        done = subprocess.run([QUILLO, "talk.mp3"], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("DISPLAY", done.stderr)
        self.assertIn("WAYLAND_DISPLAY", done.stderr)

    def test_without_a_display_the_running_player_still_takes_the_file(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            mp3 = os.path.join(s.home, "talk.mp3")
            subprocess.run([MEDIA, "encode", mp3, "20"], check=True)
            s.start()
            wait_for(lambda: s.playerctl("status").returncode == 0, what="the player on the bus")
            env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            done = subprocess.run([s.exe, "talk.mp3"], env=env, cwd=s.home, capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            wait_for(lambda: s.playerctl("metadata", "xesam:url").stdout.strip() == file_uri(mp3),
                     what="the running player to open it")


if __name__ == "__main__":
    if not (shutil.which("playerctl") and shutil.which("dbus-daemon")):
        print("skipped: needs playerctl and dbus-daemon (scripts/setup installs them)")
        raise SystemExit(77)
    unittest.main()
