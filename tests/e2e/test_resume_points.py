# SPDX-License-Identifier: GPL-3.0-or-later
"""The place kept without a click: the player keeps where each file's sound stopped, through a
crash, a quit, Stop and Pause, and `quillo --resume [FILE]` (or the desktop's Play) goes on
from there; each resume is compared to the sample with a reference decode."""

import hashlib
import os
import shutil
import signal
import subprocess
import time
import unittest

import harness
from harness import Session, kept, places, programs, wait_for, written_bytes

QUILLO, MEDIA = programs()
FAST = {"SDL_DISKAUDIODELAY": "23"}  # eight times real time


def Media(s, name, seconds):
    return harness.Media(MEDIA, s, name, seconds)


def mpris(s, method):
    return s.mpris(*method.split())


def terminate(test, s):
    s.app.send_signal(signal.SIGTERM)
    test.assertEqual(s.app.wait(timeout=20), 0)


class ResumePoints(unittest.TestCase):
    def assert_resumed_at(self, s, media, ms):
        """Waits for some sound of this run, ends it, and checks it went on from ms, to the sample."""
        def heard_some():
            (run,), _ = media.runs(s.audio_file, [ms]) if written_bytes(s.audio_file) else ([(0, 0)], 0)
            return run[1] >= media.rate // 2
        wait_for(heard_some, interval=0.1, what=f"half a second from {ms} ms")
        terminate(self, s)
        (run,), left = media.runs(s.audio_file, [ms])
        self.assertEqual(run[0], media.sample(ms), f"resumed from {ms} ms")
        self.assertGreater(run[1], 0)
        self.assertEqual(left, 0, "nothing but the sound from there")

    def test_a_crash_loses_at_most_fifteen_seconds(self):
        # Twice real time: 20 s of sound in 10 s.
        with Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
            book = Media(s, "book.mp3", 60)
            s.start(book.path)
            wait_for(lambda: written_bytes(s.audio_file) >= 20 * book.rate * 4, timeout=60, interval=0.05,
                     what="20 s of sound")
            s.app.kill()
            s.app.wait()
            (run,), _ = book.runs(s.audio_file, [0])
            killed_at = book.ms(run[1])
            point = kept(s, book)
            self.assertLessEqual(point, killed_at)
            self.assertGreaterEqual(point, killed_at - 15000)
            os.remove(s.audio_file)
            s.start("--resume")
            self.assert_resumed_at(s, book, point)

    def test_the_point_is_where_the_sound_stopped(self):
        for how in ["SIGTERM", "window closed", "Stop", "Pause"]:
            with self.subTest(how=how), Session(QUILLO, bus=True, extra_env=FAST) as s:
                book = Media(s, "talk.mp3", 60)
                s.start(book.path)
                wait_for(lambda: written_bytes(s.audio_file) >= book.rate * 4, what="a second of sound")
                if how == "SIGTERM":
                    terminate(self, s)
                elif how == "window closed":
                    self.assertEqual(s.close_main(), 0)
                else:
                    self.assertEqual(mpris(s, "org.mpris.MediaPlayer2.Player." + how), "()")
                    wait_for(lambda: "Paused" in s.status(), what="paused")
                    time.sleep(0.3)  # the disk output writes what it took
                (run,), _ = book.runs(s.audio_file, [0])
                stopped_at = book.ms(run[1])
                point = kept(s, book)
                self.assertLessEqual(abs(point - stopped_at), 30, f"kept {point}, sound stopped at {stopped_at}")
                if s.app.poll() is None:
                    terminate(self, s)
                self.assertEqual(kept(s, book), point, "quitting while stopped keeps the same point")
                os.remove(s.audio_file)
                s.start("--resume")
                self.assert_resumed_at(s, book, point)

    def test_each_file_its_own_point_the_last_by_default_the_end_from_the_start(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            one = Media(s, "one.mp3", 60)
            two = Media(s, "two.mp3", 2)
            s.start(one.path)
            wait_for(lambda: written_bytes(s.audio_file) >= one.rate * 4, what="a second of one")
            # A second instance hands two over: one keeps its point, two plays to its end.
            self.assertEqual(subprocess.run([s.exe, two.path], env=s.env, timeout=30).returncode, 0)
            wait_for(lambda: kept(s, two) == (two.frames * 1000 + two.rate // 2) // two.rate, timeout=20,
                     what="two played to its end")
            one_at = kept(s, one)
            self.assertGreater(one_at, 0)
            # Through the running instance too: --resume one goes on with one.
            self.assertEqual(subprocess.run([s.exe, "--resume", one.path], env=s.env, timeout=30).returncode, 0)
            self.assert_resumed_at(s, one, one_at)
            one_at = kept(s, one)

            # The desktop's Play with nothing open resumes the last, one, from its point.
            s.start()
            wait_for(lambda: "Stopped" in s.status(), what="the player on the bus")
            self.assertIn("<true>", mpris(s, "org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "
                                             "CanPlay"))
            self.assertEqual(mpris(s, "org.mpris.MediaPlayer2.Player.Play"), "()")
            self.assert_resumed_at(s, one, one_at)
            one_at = kept(s, one)
            # --resume alone takes the last: one.
            s.start("--resume")
            self.assert_resumed_at(s, one, one_at)
            # two, played to its end, starts over.
            s.start("--resume", two.path)
            self.assert_resumed_at(s, two, 0)

            # A missing file: the media layer's box, and the point stays for when it is back.
            one_at = kept(s, one)
            shutil.move(one.path, one.path + ".away")
            s.start("--resume", one.path)
            s.dismiss_box()
            terminate(self, s)
            self.assertEqual(kept(s, one), one_at)

    def test_a_damaged_last_is_ignored_without_a_box(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            os.makedirs(places(s), mode=0o700)
            with open(os.path.join(places(s), "last"), "wb") as f:
                f.write(b"\0garbage\r\n" * 3)
            s.start("--resume")
            wait_for(lambda: "Stopped" in s.status(), what="the player on the bus")
            self.assertIn("<false>", mpris(s, "org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "
                                              "CanPlay"))
            self.assertEqual(mpris(s, "org.mpris.MediaPlayer2.Player.Play"), "()")
            time.sleep(0.5)  # a box would be up by now
            self.assertEqual(s.windows("^Quillo$"), [])
            self.assertIn("Stopped", s.status())
            terminate(self, s)
            output = s.app.stdout.read()
            self.assertEqual(output.count("ignored"), 1, output)

    def test_a_damaged_point_resumed_by_name_is_told_once_and_plays_from_the_start(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            book = Media(s, "talk.mp3", 30)
            os.makedirs(places(s), mode=0o700)
            name = hashlib.sha256(book.path.encode()).hexdigest()
            with open(os.path.join(places(s), name), "wb") as f:
                f.write(book.path.encode() + b"\r\nseven\r\n")
            with open(os.path.join(places(s), "last"), "wb") as f:
                f.write(name.encode() + b"\r\n")
            # Read at start-up as the last point, then as the one named.
            s.start("--resume", book.path)
            self.assert_resumed_at(s, book, 0)
            output = s.app.stdout.read()
            self.assertEqual(output.count("ignored"), 1, output)


if __name__ == "__main__":
    if not shutil.which("gdbus") or not shutil.which("dbus-daemon"):
        raise SystemExit(77)
    unittest.main()
