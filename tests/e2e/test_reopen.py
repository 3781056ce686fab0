# SPDX-License-Identifier: GPL-3.0-or-later
"""Every way of opening a book, for a book with a point kept, one without, and one played to its
end: where its sound starts, compared to the sample with a reference decode, and what the resume
store holds once it pauses. Opened from outside (the command line, a second instance, the media
controls' OpenUri, the file manager through the desktop entry) a book goes on from its point; the
window's Open MP3 and --from-start start it over and keep its point as the way back; a bookmark
opens at its own place. The store is set anew before each open."""

import os
import shutil
import signal
import subprocess
import unittest

import harness
from harness import (OPEN_BOOKMARK, OPEN_MP3, Session, file_uri, keep, kept, kept_last, pause_heard,
                     place_file, programs, wait_for, written_bytes)

QUILLO, MEDIA = programs()
# Four times real time: a loaded machine still does what a step needs long before 30 s are heard.
PACE = {"SDL_DISKAUDIODELAY": "46"}
POINT = 12340  # ms, the point of the book that has one
MARK = 5000  # ms, the place of the bookmarks opened
PAUSED = "where it paused"
ENTRY = os.path.join(os.path.dirname(__file__), "../../data/org.tunorra.Tunorra.desktop")

# How it opens, the book, where its sound starts (ms), the point kept once it has paused.
TABLE = [
    ("command line", "point", POINT, PAUSED),
    ("command line", "none", 0, PAUSED),
    ("command line", "ended", 0, PAUSED),
    ("command line --from-start", "point", 0, POINT),
    ("second instance", "point", POINT, PAUSED),
    ("second instance", "none", 0, PAUSED),
    ("second instance", "ended", 0, PAUSED),
    ("second instance --from-start", "point", 0, POINT),
    ("OpenUri", "point", POINT, PAUSED),
    ("OpenUri", "none", 0, PAUSED),
    ("OpenUri", "ended", 0, PAUSED),
    # The first with no player running: the entry's Exec starts one; the others hand over to it.
    ("file manager", "point", POINT, PAUSED),
    ("file manager", "none", 0, PAUSED),
    ("file manager", "ended", 0, PAUSED),
    ("Open MP3", "point", 0, POINT),
    ("Open MP3", "none", 0, PAUSED),
    ("Open MP3", "ended", 0, PAUSED),
    ("Open BookMark", "point", MARK, PAUSED),
    ("Open BookMark", "ended", MARK, PAUSED),
]


def options(way):
    """The options a way of TABLE names after its first two words: "--from-start" or none."""
    return way.split()[2:]


def player_pid(s):
    """The process that serves the player's name on the session's bus; None while there is none."""
    reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                            "org.mpris.MediaPlayer2.tunorra"], env=s.env, capture_output=True, text=True, timeout=20)
    return int(reply.stdout.split()[1].rstrip(",)")) if reply.returncode == 0 else None


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class Reopen(unittest.TestCase):
    def books(self, s):
        return {"point": harness.Media(MEDIA, s, "with a point.mp3", 60),
                "none": harness.Media(MEDIA, s, "never played.mp3", 60),
                "ended": harness.Media(MEDIA, s, "heard to the end.mp3", 60)}

    def run_table(self, s, ways, open_book):
        """Each row of TABLE for ways: the store set as the row's book has it, the book opened by
        open_book(way, media), its sound and its point checked."""
        books = self.books(s)
        for way, name, start, point in [row for row in TABLE if row[0] in ways]:
            with self.subTest(way=way, book=name):
                keep(s, books["point"], POINT)
                keep(s, books["ended"], books["ended"].length_ms)
                if os.path.exists(place_file(s, books["none"])):
                    os.remove(place_file(s, books["none"]))
                book = books[name]
                # The open's output starts a file of its own.
                if os.path.exists(s.audio_file):
                    os.remove(s.audio_file)
                open_book(way, book)
                paused_at = self.pause_after_some_sound(s, book, start)
                if point == PAUSED:
                    self.assertLessEqual(abs(kept(s, book) - paused_at), 30, f"kept {kept(s, book)}, paused at "
                                                                              f"{paused_at}")
                else:
                    self.assertEqual(kept(s, book), point, "the point stays the way back")
                self.assertEqual(kept_last(s), book.path, "the book open is the one to resume")

    def pause_after_some_sound(self, s, book, ms):
        """Once half a second has been written, pauses and checks that all the sound of this open
        is book's from ms on; where it paused (ms)."""
        wait_for(lambda: written_bytes(s.audio_file) >= book.rate * 2, what="half a second of sound")
        return pause_heard(self, s, book, [ms])

    def test_from_the_command_line(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            def open_book(way, book):
                self.quit(s)
                s.start(*options(way), book.path)
            self.run_table(s, ("command line", "command line --from-start"), open_book)
            self.quit(s)

    def quit(self, s):
        """Ends the player started last, if any, by a quit signal."""
        app = getattr(s, "app", None)
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait(timeout=20), 0)

    def test_handed_to_the_running_player(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            s.start()

            def open_book(way, book):
                if way == "OpenUri":
                    self.assertEqual(s.mpris("org.mpris.MediaPlayer2.Player.OpenUri", file_uri(book.path)), "()")
                else:
                    done = subprocess.run([s.exe, *options(way), book.path], env=s.env, timeout=30)
                    self.assertEqual(done.returncode, 0)
            self.run_table(s, ("second instance", "second instance --from-start", "OpenUri"), open_book)

    def test_from_the_file_manager(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            # The desktop entry as installed, its program the one under test.
            applications = os.path.join(s.env["XDG_DATA_HOME"], "applications")
            os.makedirs(applications)
            entry = os.path.join(applications, "org.tunorra.Tunorra.desktop")
            with open(ENTRY) as f:
                text = f.read()
            self.assertIn("\nExec=quillo %f\n", text)
            with open(entry, "w") as f:
                f.write(text.replace("\nExec=quillo ", f"\nExec={s.exe} ").replace("\nTryExec=quillo\n",
                                                                                  f"\nTryExec={s.exe}\n"))
            started = []

            def open_book(way, book):
                subprocess.run(["gio", "launch", entry, book.path], env=s.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=20, check=True)
                if not started:
                    started.append(wait_for(lambda: player_pid(s), timeout=30, what="the player on the bus"))
                    self.addCleanup(lambda: gone(started[0]) or os.kill(started[0], signal.SIGKILL))
            self.run_table(s, ("file manager",), open_book)
            self.assertEqual(s.mpris("org.mpris.MediaPlayer2.Quit"), "()")
            wait_for(lambda: gone(started[0]), timeout=20, what="the player to end")

    def test_from_the_window(self):
        with Session(QUILLO, bus=True, extra_env=PACE) as s:
            s.start()

            def open_book(way, book):
                if way == "Open MP3":
                    s.click_button(OPEN_MP3)
                    s.choose("Open .MP3 File", book.path)
                    return
                bookmark = os.path.join(s.bindir, "mark.bmk")
                with open(bookmark, "wb") as f:
                    f.write(f"{book.path}\r\n{MARK}\r\n".encode())
                s.click_button(OPEN_BOOKMARK)
                s.choose("Open Bookmark", bookmark)
            self.run_table(s, ("Open MP3", "Open BookMark"), open_book)


if __name__ == "__main__":
    if not all(map(shutil.which, ("gdbus", "dbus-daemon", "gio"))):
        raise SystemExit(77)
    unittest.main()
