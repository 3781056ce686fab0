# SPDX-License-Identifier: GPL-3.0-or-later
"""The player as a native Wayland client of a private weston: it starts, the marquee moves,
Open MP3 plays, and it ends with status 0. Skipped, with the reason, where weston cannot start."""

import os
import signal
import subprocess
import sys
import time
import unittest

from harness import WaylandSession, WestonUnavailable, programs

QUILLO, MEDIA = programs()
APP_TESTS = sys.argv.pop(1)
TEAL = (0, 128, 128)  # the marquee's letters


def session(test):
    try:
        return WaylandSession(QUILLO).__enter__()
    except WestonUnavailable as e:
        test.skipTest(str(e))


class Wayland(unittest.TestCase):
    def test_starts_moves_and_ends_with_status_0(self):
        s = session(self)
        try:
            s.start()
            first = s.screen()
            time.sleep(0.5)
            second = s.screen()
            changed = [(x, y) for y, row in enumerate(first) for x, c in enumerate(row) if second[y][x] != c]
            self.assertTrue(changed, "the marquee moved")
            xs = [x for x, _ in changed]
            ys = [y for _, y in changed]
            # Only the marquee (169 x 18) changes, and its letters are drawn.
            self.assertLessEqual(max(xs) - min(xs) + 1, 169)
            self.assertLessEqual(max(ys) - min(ys) + 1, 18)
            self.assertGreater(sum(second[y][x] == TEAL for x, y in changed), 10)
            s.app.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait(timeout=10), 0)
        finally:
            s.__exit__()

    def test_open_mp3_plays_through_the_window(self):
        # The window driven in process (its Open MP3 button, the file dialog typed into), on weston.
        s = session(self)
        try:
            result = subprocess.run(
                [APP_TESTS, "--gtest_filter=Playback.OpenThroughTheDialogPlaysFromTheStartAndPlayAfterTheEndRestarts"],
                env=s.env, cwd=s.home, capture_output=True, text=True, timeout=90)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout)
        finally:
            s.__exit__()


if __name__ == "__main__":
    outcome = unittest.main(exit=False).result
    for test, reason in outcome.skipped:
        print(f"skipped {test.id()}: {reason}")
    everything_skipped = outcome.testsRun and len(outcome.skipped) == outcome.testsRun
    # CTest's code for a skipped test.
    sys.exit(77 if everything_skipped else 0 if outcome.wasSuccessful() else 1)
