# SPDX-License-Identifier: GPL-3.0-or-later
"""No open loses a place. A book opened from its start with Open MP3 keeps its point as the way
back, offered as "Where I left off" in the window's menu and answered by --resume, until 30 s of
the new play are heard or a place is chosen; a file handed over that cannot open leaves the book
playing, with a box that says why; --resume of the book that plays leaves its sound alone. Each
play is compared to the sample with a reference decode."""

import os
import re
import shutil
import subprocess
import time
import unittest

import harness
from harness import OPEN_MP3, Session, file_uri, keep, kept, pause_heard, programs, wait_for, written_bytes

QUILLO, MEDIA = programs()
# Four times real time: a loaded machine still does what a step needs long before 30 s are heard.
PACE = {"SDL_DISKAUDIODELAY": "46"}
POINT = 75000  # ms, the book's point before it is opened from its start


def menu_height(s):
    """The height of the player's popup menu on the screen; None while none shows. The menu is
    the window of the player's that is shown, not managed by the window manager and no tooltip."""
    for wid in re.findall(r'^\s+(0x[0-9a-f]+) "quillo"', s.x("xwininfo", "-root", "-children"), re.M):
        info = s.x("xwininfo", "-id", wid, check=False)
        if ("IsViewable" in info and "Override Redirect State: yes" in info
                and "TOOLTIP" not in s.x("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", check=False)):
            return int(re.search(r"Height:\s+(\d+)", info).group(1))
    return None


def open_menu(s):
    """Opens the window's menu from the keyboard; its height."""
    s.focus(s.wid)
    s.key("shift+F10")
    return wait_for(lambda: menu_height(s), what="the menu")


def close_menu(s):
    s.key("Escape")
    wait_for(lambda: menu_height(s) is None, what="the menu to close")


def as_bytes(path):
    """path as gdbus writes an array of bytes (its b'' strings end in a NUL)."""
    return "[" + ", ".join(f"byte {b}" for b in os.fsencode(path)) + "]"


def heard(book, s, starts):
    """The frames of each run of book's sound from starts, and the frames left after them."""
    if not written_bytes(s.audio_file):
        return [0] * len(starts), 0
    runs, left = book.runs(s.audio_file, starts)
    return [frames for _, frames in runs], left


class WayBack(unittest.TestCase):
    def pause(self, s, book, starts):
        """Pauses, checks that the sound of this open is book's runs from starts and that its point
        is where it paused."""
        paused_at = pause_heard(self, s, book, starts)
        self.assertLessEqual(abs(kept(s, book) - paused_at), 30, f"kept {kept(s, book)}, paused at {paused_at}")

    def test_where_i_left_off_until_thirty_seconds_of_the_new_play_are_heard(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            book = harness.Media(MEDIA, s, "book.mp3", 120)
            s.start()

            def open_from_start():
                keep(s, book, POINT)
                if os.path.exists(s.audio_file):
                    os.remove(s.audio_file)
                s.click_button(OPEN_MP3)
                s.choose("Open .MP3 File", book.path)
                wait_for(lambda: written_bytes(s.audio_file) >= book.rate * 2, what="half a second of sound")
                self.assertEqual(kept(s, book), POINT, "the point stays the way back")

            # The menu offers the way back, above the sleep timer at its end, and goes there; that is a place chosen,
            # after which the menu offers it no more.
            open_from_start()
            offered = open_menu(s)
            s.key("Up", "Up", "Return")
            wait_for(lambda: heard(book, s, [0, POINT])[0][1] >= book.rate // 2, what=f"sound from {POINT} ms")
            self.assertLess(open_menu(s), offered, "no way back after a place chosen")
            close_menu(s)
            self.pause(s, book, [0, POINT])

            # --resume goes back there too.
            open_from_start()
            self.assertEqual(subprocess.run([s.exe, "--resume"], env=s.env, timeout=30).returncode, 0)
            wait_for(lambda: heard(book, s, [0, POINT])[0][1] >= book.rate // 2, what=f"sound from {POINT} ms")
            self.pause(s, book, [0, POINT])

            # 30 s of the new play heard: it is the book's place, the menu offers no way back, and
            # --resume leaves the sound alone.
            open_from_start()
            wait_for(lambda: kept(s, book) != POINT, timeout=20, what="the way back to go")
            (frames,), _ = heard(book, s, [0])
            self.assertGreaterEqual(kept(s, book), 30000, "held until 30 s were heard")
            self.assertLessEqual(kept(s, book), book.ms(frames), "the sound heard")
            self.assertLess(open_menu(s), offered, "no way back after 30 s")
            close_menu(s)
            self.assertEqual(subprocess.run([s.exe, "--resume"], env=s.env, timeout=30).returncode, 0)
            time.sleep(0.3)
            self.pause(s, book, [0])

    def test_a_file_that_cannot_open_and_resume_leave_the_book_playing(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            book = harness.Media(MEDIA, s, "book.mp3", 120)
            wma = os.path.join(s.home, "other book.wma")
            m4b = os.path.join(s.home, "other book.m4b")
            not_mpeg = os.path.join(s.home, "notes.mp3")
            for path in (wma, m4b, not_mpeg):
                with open(path, "wb") as f:
                    f.write(b"not a sound of ours\n" * 100)
            s.start(book.path)
            wait_for(lambda: written_bytes(s.audio_file) >= book.rate * 4, what="a second of sound")
            url = "'xesam:url': <'" + file_uri(book.path) + "'>"
            failures = [(wma, "No device plays this kind of file"),
                        (m4b, "The file is not an MPEG-4 or AAC audio file"),
                        (os.path.join(s.home, "gone.mp3"), "The file does not exist"),
                        (not_mpeg, "The file is not an MPEG audio file")]
            for path, why in failures:
                for way in ("second instance", "OpenUri"):
                    with self.subTest(file=os.path.basename(path), way=way):
                        if way == "OpenUri":
                            self.assertIn(why, s.mpris("org.mpris.MediaPlayer2.Player.OpenUri", file_uri(path)))
                        else:
                            self.assertEqual(subprocess.run([s.exe, path], env=s.env, timeout=30).returncode, 0)
                        s.dismiss_box()
                        self.assertIn("Playing", s.status())
                        self.assertIn(url, s.mpris("org.freedesktop.DBus.Properties.Get",
                                                   "org.mpris.MediaPlayer2.Player", "Metadata"))
            # The book opened from outside, its point kept some seconds ago: resuming it, the
            # desktop's way or the command line's, leaves it where it plays. The output would
            # start its file anew for a reopen, even at 0: the sound heard before must stay.
            wait_for(lambda: kept(s, book) > 0, timeout=20, what="a point kept while playing")
            (before,), _ = heard(book, s, [0])
            for resume in ([s.exe, "--resume"], [s.exe, "--resume", book.path],
                           ["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                            "/org/mpris/MediaPlayer2", "--method", "org.tunorra.Tunorra.Resume", as_bytes(book.path)]):
                with self.subTest(resume=resume[1:]):
                    self.assertEqual(subprocess.run(resume, env=s.env, stdout=subprocess.DEVNULL,
                                                    timeout=30).returncode, 0)
                    time.sleep(0.3)
                    self.assertIn("Playing", s.status())
            self.pause(s, book, [0])
            (after,), _ = heard(book, s, [0])
            self.assertGreater(after, before, "the sound heard before the resumes is still there")


if __name__ == "__main__":
    if not all(map(shutil.which, ("gdbus", "dbus-daemon"))):
        raise SystemExit(77)
    unittest.main()
