#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The speed end to end, through a real sound server (a private PulseAudio daemon): `quillo --speed`
handed to the running player, alone and with a file, the place moving on at the speed in the book's
time, and MPRIS Rate 0 as a pause."""

import os
import subprocess
import time
import unittest

from harness import PulseDaemon, Session, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"


def get(s, name):
    done = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                           "--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", name],
                          env=s.env, capture_output=True, text=True, timeout=20)
    return done.stdout.strip() if done.returncode == 0 else done.stderr.strip()


def number(s, name):
    return float(get(s, name).strip("(<>,)").split()[-1])


class Speed(unittest.TestCase):
    def test_handed_over_alone_and_with_a_file_the_place_in_the_books_time(self):
        with PulseDaemon() as daemon, Session(QUILLO, audio="", extra_env=daemon.env(), bus=True) as s:
            first, second = (os.path.join(s.home, n) for n in ("first.mp3", "second.mp3"))
            for mp3 in (first, second):
                subprocess.run([MEDIA, "encode", mp3, "25"], check=True)
            s.start(first)
            wait_for(daemon.playing, what="the stream playing")
            hand = lambda *args: subprocess.run([s.exe, *args], env=s.env, capture_output=True, text=True, timeout=20)
            handed = hand("--speed", "1.5")
            self.assertEqual(handed.returncode, 0, handed.stdout + handed.stderr)
            wait_for(lambda: number(s, "Rate") == 1.5, what="the rate of 1.5")

            handed = hand("--speed", "2", second)
            self.assertEqual(handed.returncode, 0, handed.stdout + handed.stderr)
            wait_for(lambda: "second.mp3" in get(s, "Metadata") and number(s, "Rate") == 2.0,
                     what="the second book at 2")
            wait_for(lambda: number(s, "Position") > 0, what="the second book playing")
            before, since = number(s, "Position"), time.monotonic()
            time.sleep(2)
            moved = (number(s, "Position") - before) / 1e6 / (time.monotonic() - since)
            self.assertTrue(1.7 < moved < 2.3, f"{moved:.2f} s of the book per second")

            self.assertEqual(hand("--speed", "9").returncode, 2)
            self.assertEqual(number(s, "Rate"), 2.0)
            subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                            "--method", "org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player", "Rate",
                            "<0.0>"], env=s.env, check=True, capture_output=True, timeout=20)
            wait_for(lambda: get(s, "PlaybackStatus") == "(<'Paused'>,)", what="the pause")
            self.assertEqual(number(s, "Rate"), 2.0)


if __name__ == "__main__":
    unittest.main()
