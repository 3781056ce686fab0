# SPDX-License-Identifier: GPL-3.0-or-later
"""The sleep timer end to end, through a real sound server (a private PulseAudio daemon) whose
null sink is recorded: `quillo --sleep` handed to the running player, the fade heard as a gain
falling smoothly to silence over 10 s, then the pause; the point kept is where the fade began
(located against the reference decode), the hold on suspend is released, and a new start has
no timer."""

import hashlib
import os
import shutil
import subprocess
import time
import unittest

from harness import PulseDaemon, Session, StandIns, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"
RATE = 44100
FADE = 10 * RATE


def call(s, method, *args):
    done = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                           "--method", method, *args], env=s.env, capture_output=True, text=True, timeout=20)
    return done.stdout.strip() if done.returncode == 0 else done.stderr.strip()


def status(s):
    return call(s, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus")


def left(s):
    """What the timer has left, in ms; -1 when off."""
    return int(call(s, "org.tunorra.Tunorra.SleepTimerLeft").strip("(),").split()[-1])


def fade_gain(t):
    """The curve the fade follows, t from 0 to 1 of its length."""
    rest = 1 - t * t * (3 - 2 * t)
    return rest * rest


def fade_time(gain):
    """Where in the fade (0 to 1) the curve reaches gain."""
    low, high = 0.0, 1.0
    for _ in range(50):
        middle = (low + high) / 2
        low, high = (middle, high) if fade_gain(middle) > gain else (low, middle)
    return low


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("parec"), "needs pulseaudio and parec")
class SleepTimer(unittest.TestCase):
    def test_the_fade_is_heard_falling_to_silence_and_the_place_kept_is_where_it_began(self):
        with PulseDaemon() as daemon, Session(QUILLO, audio="", extra_env=daemon.env(), bus=True) as s:
            stand_ins = StandIns(s, "portal")
            mp3 = os.path.join(s.home, "book.mp3")
            subprocess.run([MEDIA, "encode", mp3, "25"], check=True)
            recording = os.path.join(s.tmp, "recording.raw")
            with open(recording, "wb") as out:
                parec = subprocess.Popen(["parec", f"--server={daemon.server}", "--device=null.monitor",
                                          "--format=s16le", f"--rate={RATE}", "--channels=2", "--raw",
                                          "--latency-msec=50"], stdout=out)
            s.procs.append(parec)
            s.start(mp3)
            wait_for(daemon.playing, what="the stream playing")
            # 15 s of playing: 5 s of sound, then the fade.
            handed = subprocess.run([s.exe, "--sleep", "0.25"], env=s.env, capture_output=True, text=True, timeout=20)
            self.assertEqual(handed.returncode, 0, handed.stdout + handed.stderr)
            self.assertTrue(10000 < left(s) <= 15000, left(s))
            wait_for(lambda: status(s) == "(<'Paused'>,)", timeout=25, interval=0.1, what="the pause")
            self.assertEqual(left(s), -1)
            # What the server mixed before the pause reaches the recording.
            time.sleep(1.5)
            parec.terminate()
            parec.wait()

            gains = subprocess.run([MEDIA, "gains", recording, mp3], check=True, capture_output=True,
                                   text=True).stdout.split("\n")
            windows = [(int(frame), float(gain)) for frame, gain in (line.split() for line in gains if line)]
            # Where the fade began, from where the heard gain crosses three levels of the curve.
            starts = []
            for level in (0.75, 0.5, 0.25):
                frame = next(f for f, g in windows if g < level)
                starts.append(frame - fade_time(level) * FADE)
            start = sum(starts) / len(starts)
            self.assertLess(max(starts) - min(starts), 0.05 * RATE, f"not the curve: {starts}")
            self.assertGreater(start, 4.5 * RATE, "5 s of sound before the fade, the output's buffer after")
            step = 0.0
            for (frame, gain), (_, before) in zip(windows[1:], windows):
                at = (frame - start) / FADE
                if at < -0.01:
                    self.assertAlmostEqual(gain, 1.0, delta=0.005, msg=f"full sound before the fade, at {frame}")
                elif at > 1.01:
                    self.assertEqual(gain, 0.0, f"silence after the fade, at {frame}")
                else:
                    self.assertLessEqual(gain, before + 0.002, f"the fade rises at {frame}")
                    self.assertAlmostEqual(gain, fade_gain(min(max(at, 0), 1)), delta=0.01, msg=f"off the curve at {frame}")
                    step = max(step, before - gain)
            self.assertLess(step, 0.005, "a step in 10 ms a listener would hear")
            self.assertGreater(windows[-1][0], start + 1.05 * FADE, "silence heard before the pause")

            with open(os.path.join(s.home, ".local/state/org.tunorra.Tunorra/places",
                                   hashlib.sha256(mp3.encode()).hexdigest()), "rb") as f:
                kept = int(f.read().split(b"\r\n")[1])
            self.assertAlmostEqual(kept, start * 1000 / RATE, delta=50, msg="the point kept is the fade's start")
            self.assertEqual([c["member"] for c in stand_ins.wait(2, "the release")], ["Inhibit", "Close"])

            # A timer lives as long as the program.
            call(s, "org.mpris.MediaPlayer2.Quit")
            self.assertEqual(s.app.wait(timeout=20), 0)
            s.start()
            wait_for(lambda: status(s) == "(<'Stopped'>,)", what="the player on the bus")
            self.assertEqual(left(s), -1)


if __name__ == "__main__":
    unittest.main()
