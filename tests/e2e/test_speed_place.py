#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The place at other speeds, heard at a real sink: the book is numbered segments (each 20 ms a pair
of tones of its own, e2e_media segments), played into a private PulseAudio daemon's null sink and
recorded from its monitor, so the recording says which part of the book sounded when. Pause, Stop,
Save Bookmark and a SIGTERM keep the part heard last, and the sound goes on from there; the speed
changed ten times while playing leaves no gap and the book's time goes on in order."""

import hashlib
import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import PLAY, SAVE_BOOKMARK, MonitorRecording, PulseDaemon, Session, programs, wait_for

QUILLO, MEDIA = programs()
RATE = MonitorRecording.RATE
SEGMENT_MS = 20
WINDOW = RATE // 100  # the frames e2e_media heard reads a segment from
SPEEDS = ("0.5", "1.5", "2", "3")
PLAYER = "org.mpris.MediaPlayer2.Player"


class Recording(MonitorRecording):
    """The sink's monitor recorded, and what it says of the book of segments."""

    def tool(self, *args):
        out = subprocess.run([MEDIA, *args], check=True, capture_output=True, text=True).stdout
        return [tuple(map(int, line.split())) for line in out.splitlines()]

    def runs(self, silence_ms):
        """The segments heard, [(recorded frame, segment)], per run of sound between silences of silence_ms;
        only the windows wholly in the run, so none of them is part silence."""
        silences = self.tool("silences", self.path, str(silence_ms))
        bounds = [0] + [edge for start, frames in silences for edge in (start, start + frames)] + [2**62]
        runs = [[] for _ in range(len(bounds) // 2)]
        for frame, segment in self.tool("heard", self.path):
            for i, run in enumerate(runs):
                if bounds[2 * i] <= frame - WINDOW and frame <= bounds[2 * i + 1]:
                    run.append((frame, segment))
        return [self.misreads_left_out(run) for run in runs if run]

    @staticmethod
    def misreads_left_out(run):
        """Without a window that agrees with neither neighbour (within a segment): a tone of the other bank
        taken for its own where the stretch joins two periods."""
        near = lambda a, b: abs(a[1] - b[1]) <= 1
        return [w for i, w in enumerate(run)
                if (i > 0 and near(w, run[i - 1])) or (i + 1 < len(run) and near(w, run[i + 1]))]

    def gaps(self, run, shortest_ms=1):
        """The silences (ms) inside a run, from its first window heard to its last."""
        first, last = run[0][0], run[-1][0]
        return [frames * 1000 / RATE for start, frames in self.tool("silences", self.path, str(shortest_ms))
                if first < start < last]


def off_ms(place_ms, segment, reach):
    """How far a place (ms of the book) is from where a window read segment puts the edge of a run: the
    segment's middle, moved by reach, the half window's length in the book (minus before the edge)."""
    return place_ms - (segment * SEGMENT_MS + SEGMENT_MS / 2 + reach)


def settled(run):
    """The windows of a book's first run after its first 50 ms, when the stretch has found a period."""
    return [w for w in run if w[0] > run[0][0] + RATE // 20]


class SpeedPlace(unittest.TestCase):
    def setUp(self):
        if not shutil.which("pulseaudio") or not shutil.which("parec"):
            self.skipTest("needs pulseaudio and parec")

    def mpris(self, s, method, *args):
        self.assertEqual(s.mpris(f"{PLAYER}.{method}", *args), "()")

    def point(self, s, book):
        """The resume point kept for book (player/ResumeStore.h), in ms."""
        name = hashlib.sha256(book.encode()).hexdigest()
        with open(os.path.join(s.env["XDG_STATE_HOME"], "org.tunorra.Tunorra/places", name), "rb") as f:
            return int(f.read().split(b"\r\n")[1])

    def bookmark(self, s, book):
        path = os.path.join(s.bindir, os.path.basename(book)[:-4] + ".bmk")
        wait_for(lambda: os.path.exists(path), what="the bookmark")
        with open(path, "rb") as f:
            ms = int(f.read().split(b"\r\n")[1])
        os.remove(path)
        return ms

    def settle(self, s, status):
        wait_for(lambda: status in s.status(), what=status)
        time.sleep(0.3)  # the sink plays out what it holds, the point is kept

    def play_for(self, s, daemon, seconds):
        wait_for(daemon.playing, what="the stream playing")
        time.sleep(seconds)

    def assert_in_order(self, run, what):
        """The segments of a run go on in the book's order: from window to window none is skipped, and none
        heard again but its neighbour, as a stretch that slows down overlaps a period with the next."""
        furthest = run[0][1]
        for (_, before), (frame, segment) in zip(run, run[1:]):
            self.assertGreaterEqual(segment, furthest - 1, f"{what}: segment {segment} again at frame {frame}")
            self.assertLessEqual(segment, before + 2, f"{what}: skipped from {before} to {segment} at frame {frame}")
            furthest = max(furthest, segment)

    def place(self, cells, speed, action, place, heard_last, heard_next):
        """A cell of the table: how far place (ms) is from the segment heard last and the one heard first after."""
        reach = WINDOW * 1000 / RATE / 2 * float(speed)
        cells.append((speed, action, off_ms(place, heard_last, reach), off_ms(place, heard_next, -reach)))

    def assert_cells(self, cells):
        print("\nspeed action         off (ms of the book) the part heard last, the first heard after")
        for speed, action, last, then in cells:
            print(f"{speed:>4}x  {action:<14} {last:+6.1f}   {then:+6.1f}")
        for speed, action, last, then in cells:
            for what, off in (("heard last", last), ("heard next", then)):
                self.assertLessEqual(abs(off), SEGMENT_MS * 1.5, f"{action} at {speed}x: {what} {off:+.1f} ms off")

    def test_actions_keep_the_part_heard_last_and_play_goes_on_from_it(self):
        cells = []
        with PulseDaemon() as daemon, Session(QUILLO, audio="", extra_env=daemon.env(), bus=True) as s:
            source = os.path.join(s.home, "segments.mp3")
            subprocess.run([MEDIA, "segments", source, "20"], check=True)
            for speed in SPEEDS:
                book = os.path.join(s.home, f"book {speed}.mp3")
                shutil.copy(source, book)
                recording = Recording(daemon.server, os.path.join(s.tmp, f"at {speed}.raw"))
                s.start("--speed", speed, book)
                self.play_for(s, daemon, 0.6)
                self.mpris(s, "Pause")
                self.settle(s, "Paused")
                paused = self.point(s, book)
                s.click_button(SAVE_BOOKMARK)
                saved = self.bookmark(s, book)
                self.mpris(s, "Play")
                self.play_for(s, daemon, 0.6)
                self.mpris(s, "Stop")
                self.settle(s, "Paused")  # the window's Stop holds the place, as its Pause does
                stopped = self.point(s, book)
                s.click_button(PLAY)
                self.play_for(s, daemon, 0.6)
                s.app.send_signal(signal.SIGTERM)
                self.assertEqual(s.app.wait(timeout=20), 0)
                time.sleep(0.3)
                terminated = self.point(s, book)
                s.start("--resume", book)
                self.play_for(s, daemon, 0.4)
                s.app.send_signal(signal.SIGTERM)
                self.assertEqual(s.app.wait(timeout=20), 0)
                recording.stop()

                runs = recording.runs(100)
                self.assertEqual(len(runs), 4, f"four runs of sound at {speed}x: {[(r[0], r[-1]) for r in runs]}")
                for run in [settled(runs[0])] + runs[1:]:
                    self.assert_in_order(run, f"at {speed}x")
                for action, place, before, after in (("Pause", paused, runs[0], runs[1]),
                                                     ("Save Bookmark", saved, runs[0], runs[1]),
                                                     ("Stop", stopped, runs[1], runs[2]),
                                                     ("SIGTERM", terminated, runs[2], runs[3])):
                    self.place(cells, speed, action, place, before[-1][1], after[0][1])
        self.assert_cells(cells)

    def test_speed_changed_ten_times_while_playing_leaves_no_gap_and_the_book_in_order(self):
        with PulseDaemon() as daemon, Session(QUILLO, audio="", extra_env=daemon.env(), bus=True) as s:
            book = os.path.join(s.home, "changes.mp3")
            subprocess.run([MEDIA, "segments", book, "20"], check=True)
            recording = Recording(daemon.server, os.path.join(s.tmp, "changes.raw"))
            s.start(book)
            self.play_for(s, daemon, 0.5)
            for speed in (1.5, 2.0, 0.75, 3.0, 1.0, 2.5, 0.5, 1.25, 2.0, 1.0):
                self.assertEqual(s.mpris("org.freedesktop.DBus.Properties.Set", PLAYER, "Rate", f"<{speed}>"), "()")
                time.sleep(0.3)
            s.app.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait(timeout=20), 0)
            recording.stop()
            runs = recording.runs(100)
            self.assertEqual(len(runs), 1, "one run of sound")
            gaps = recording.gaps(runs[0])
            print(f"\nsilences inside the run (ms): {[round(g, 1) for g in gaps]}, the longest {max(gaps, default=0):.1f}")
            self.assertLessEqual(max(gaps, default=0), 30)
            self.assert_in_order(settled(runs[0]), "across the changes")
            # At the speeds set in turn (1.55 on average after half a second at 1), not at one alone.
            pace = (runs[0][-1][1] - runs[0][0][1]) * SEGMENT_MS / ((runs[0][-1][0] - runs[0][0][0]) * 1000 / RATE)
            print(f"book time per wall second: {pace:.2f}")
            self.assertTrue(1.3 < pace < 1.65, f"{pace:.2f} s of the book a second")


if __name__ == "__main__":
    unittest.main()
