# SPDX-License-Identifier: GPL-3.0-or-later
"""The player as a native Wayland client of a private weston and of a private GNOME Shell: it
starts, the marquee moves, Open MP3 plays, its open dialogs are children of its window, it ends
with status 0, the marquee commits at its timer's pace and asks weston for a frame callback at
most four times a second, and under the Shell it sends no frame while minimized. Each skipped,
with the reason, where its compositor cannot start."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

from harness import CompositorUnavailable, GnomeShellSession, WaylandSession, marquee_requests, programs, wait_for

QUILLO, MEDIA = programs()
APP_TESTS = sys.argv.pop(1)
TEAL = (0, 128, 128)  # the marquee's letters


def session(test, kind=WaylandSession, scale=1, **env):
    try:
        return kind(QUILLO, scale=scale, extra_env=env).__enter__()
    except CompositorUnavailable as e:
        test.skipTest(str(e))


def toplevels(log):
    """The top-level windows a client's protocol log (WAYLAND_DEBUG) shows it making, in order:
    [(title, the title of the window it is a child of, or None)]. Object ids are reused."""
    made, current = [], {}
    for line in log.splitlines():
        if "->" not in line:
            continue
        if m := re.search(r"get_toplevel\(new id (xdg_toplevel@\d+)\)", line):
            current[m.group(1)] = entry = {"title": None, "parent": None}
            made.append(entry)
        elif m := re.search(r"(xdg_toplevel@\d+)\.set_parent\((xdg_toplevel@\d+|nil)\)", line):
            current[m.group(1)]["parent"] = current.get(m.group(2))
        elif m := re.search(r'(xdg_toplevel@\d+)\.set_title\("(.*)"\)', line):
            current[m.group(1)]["title"] = m.group(2)
    return [(e["title"], e["parent"] and e["parent"]["title"]) for e in made]


def wakeups(pid):
    """How often the thread pid (a process's first) has been given the processor so far."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[2])


def assert_marquee_moves(test, s):
    first = s.screen()
    time.sleep(0.5)
    second = s.screen()
    changed = [(x, y) for y, row in enumerate(first) for x, c in enumerate(row) if second[y][x] != c]
    test.assertTrue(changed, "the marquee moved")
    xs = [x for x, _ in changed]
    ys = [y for _, y in changed]
    # Only the marquee (169 x 18) changes, and its letters are drawn.
    test.assertLessEqual(max(xs) - min(xs) + 1, 169)
    test.assertLessEqual(max(ys) - min(ys) + 1, 18)
    test.assertGreater(sum(second[y][x] == TEAL for x, y in changed), 10)


class Wayland(unittest.TestCase):
    def test_starts_moves_and_ends_with_status_0(self):
        for kind in (WaylandSession, GnomeShellSession):
            with self.subTest(kind.__name__):
                s = session(self, kind)
                try:
                    s.start()
                    assert_marquee_moves(self, s)
                    s.app.send_signal(signal.SIGTERM)
                    self.assertEqual(s.app.wait(timeout=10), 0)
                finally:
                    s.__exit__()

    def test_commits_at_the_timers_pace_asking_for_a_frame_four_times_a_second(self):
        s = session(self, WaylandSession, WAYLAND_DEBUG="client")
        try:
            log = os.path.join(s.tmp, "wayland.log")
            with open(log, "w") as output:
                s.start(output=output)
            wait_for(lambda: marquee_requests(log, "commit()") > 10, timeout=10, what="frames")
            commits, frames, since = marquee_requests(log, "commit()"), marquee_requests(log, "frame("), time.monotonic()
            time.sleep(3)
            seconds = time.monotonic() - since
            commits = marquee_requests(log, "commit()") - commits
            frames = marquee_requests(log, "frame(") - frames
            # The marquee's timer ticks 40 times a second and each tick moves the text; a loaded
            # machine may run late, a commit that waited for each frame would go at weston's pace.
            self.assertGreater(commits / seconds, 30, f"{commits} commits in {seconds:.1f} s")
            # Only to learn whether weston shows the marquee: at most four a second, and some.
            self.assertLessEqual(frames, 4 * seconds + 1, f"{frames} frame callbacks in {seconds:.1f} s")
            self.assertGreater(frames, 0)
        finally:
            s.__exit__()

    def test_no_frames_while_minimized_by_the_shell(self):
        s = session(self, GnomeShellSession, WAYLAND_DEBUG="client")
        try:
            log = os.path.join(s.tmp, "wayland.log")
            with open(log, "w") as output:
                s.start(output=output)

            def frames():
                return marquee_requests(log, "commit()")

            # Not the active window, so that minimizing changes nothing Qt draws: Qt's own window
            # then commits nothing and hears nothing, and only the marquee's surface can tell.
            s.eval("global.display.unset_input_focus(global.get_current_time()); true")
            shown = frames()
            # A loaded machine can hold Qt's window unexposed a moment after it repaints its title
            # bar for the focus lost.
            wait_for(lambda: frames() > shown + 5, timeout=10, what="frames while shown")
            s.minimize(True)
            # The ticks stop within 300 ms; a loaded machine may take longer to tell the window of
            # its new state.
            time.sleep(1.0)
            minimized, woken = frames(), wakeups(s.app.pid)
            time.sleep(1.0)
            self.assertEqual(frames(), minimized, "no frame while minimized")
            # Nor a tick: the user-interface thread sleeps, but for a few events of the Shell's
            # (the ticks would wake it 40 times a second).
            self.assertLess(wakeups(s.app.pid) - woken, 15, "the user-interface thread woken while minimized")
            s.minimize(False)
            wait_for(lambda: frames() > minimized + 5, timeout=10, what="frames again")
            assert_marquee_moves(self, s)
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

    def test_open_dialogs_are_children_of_the_window(self):
        # A Wayland client cannot place its windows, and weston puts a new top-level where it
        # likes (at random, kept on the output), a dialog too; what the program can do is tell
        # the compositor whose child each dialog is, which it needs to keep the dialog above its
        # window or place it over it. The window driven in process, on an output at 1x and 2x:
        # each open dialog cancelled.
        for scale in (1, 2):
            with self.subTest(scale=scale):
                s = session(self, scale=scale, WAYLAND_DEBUG="client")
                try:
                    result = subprocess.run(
                        [APP_TESTS, "--gtest_filter=Dialogs/Cancel.ChangesNothingAndWhatPlaysGoesOn/*_NothingChosen_Escape"],
                        env=s.env, cwd=s.home, capture_output=True, text=True, timeout=90)
                    self.assertEqual(result.returncode, 0, result.stdout[-3000:])
                    self.assertIn("[  PASSED  ] 2 tests", result.stdout)
                    made = toplevels(result.stderr)
                    for title in ("Open .MP3 File", "Open Bookmark"):
                        parents = [parent for made_title, parent in made if made_title == title]
                        self.assertTrue(parents, f"no {title} dialog among {made}")
                        self.assertEqual(set(parents), {"Tunorra"}, f"whose child {title} is")
                finally:
                    s.__exit__()


if __name__ == "__main__":
    outcome = unittest.main(exit=False).result
    for test, reason in outcome.skipped:
        print(f"skipped {test.id()}: {reason}")
    everything_skipped = outcome.testsRun and len(outcome.skipped) == outcome.testsRun
    # CTest's code for a skipped test.
    sys.exit(77 if everything_skipped else 0 if outcome.wasSuccessful() else 1)
