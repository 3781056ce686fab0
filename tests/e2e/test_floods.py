# SPDX-License-Identifier: GPL-3.0-or-later
"""Floods of failing opens from other programs: a burst of OpenUri calls of missing files over a
private session bus, and second instances handing over missing files. The player lives through
them with at most two boxes on screen at any time and its memory as it was, and plays after."""

import os
import shutil
import subprocess
import threading
import time
import unittest

from harness import OPEN_MP3, Session, Timeout, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"
PATH = "/org/mpris/MediaPlayer2"


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def assert_memory_kept(test, s, before_kb):
    """Resident memory within 16 MB of before; not under AddressSanitizer, whose quarantine keeps
    what was freed."""
    if "ASAN_OPTIONS" in os.environ:
        return
    grown = resident_kb(s.app.pid) - before_kb
    test.assertLess(grown, 16 * 1024, f"resident memory grew by {grown} kB")


def open_uri(s, uri, wait):
    """OpenUri over the bus; with wait, its reply or error as gdbus prints it."""
    if not wait:
        return subprocess.run(["dbus-send", "--session", "--type=method_call", f"--dest={NAME}", PATH,
                               "org.mpris.MediaPlayer2.Player.OpenUri", f"string:{uri}"], env=s.env, timeout=20)
    done = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", PATH, "--method",
                           "org.mpris.MediaPlayer2.Player.OpenUri", uri], env=s.env, capture_output=True, text=True,
                          timeout=20)
    return done.stdout.strip() if done.returncode == 0 else done.stderr.strip()


class BoxCount:
    """The most error boxes seen on screen at once, sampled while it runs."""

    def __init__(self, s):
        self.s, self.most, self.running = s, 0, True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            self.most = max(self.most, len(self.s.windows("^Quillo$")))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.most


class Floods(unittest.TestCase):
    def close_boxes(self, s):
        """OKs the boxes as they come until none comes within a second; how many there were."""
        closed = 0
        while True:
            try:
                box = wait_for(lambda: (s.windows("^Quillo$") or [None])[0], timeout=1.0, what="a box")
            except Timeout:
                return closed
            s.focus(box)
            s.key("Return")
            wait_for(lambda: box not in s.windows("^Quillo$"), what="the box to close")
            closed += 1

    def plays_after(self, s):
        media = os.path.join(s.home, "after.mp3")
        subprocess.run([MEDIA, "encode", media, "2"], check=True)
        s.focus(s.wid)
        s.click_button(OPEN_MP3)
        s.choose("Open .MP3 File", media)
        s.wait_for_sound()
        self.assertEqual(s.windows("^Quillo$"), [], "no box for a file that plays")

    def test_a_thousand_failing_open_uri_calls(self):
        with Session(QUILLO, bus=True) as s:
            s.start()
            wait_for(lambda: subprocess.run(["gdbus", "introspect", "--session", "--dest", NAME, "--object-path",
                                             PATH], env=s.env, capture_output=True).returncode == 0,
                     what="the player on the bus")
            before = resident_kb(s.app.pid)
            boxes = BoxCount(s)
            missing = file_uri(os.path.join(s.home, "missing"))
            for i in range(1000):
                open_uri(s, f"{missing}{i}.mp3", wait=False)
            # The caller hears the failure, also while a box is up.
            answer = open_uri(s, f"{missing}-last.mp3", wait=True)
            self.assertIn("org.freedesktop.DBus.Error.Failed", answer)
            self.assertIsNone(s.app.poll(), "alive after the burst")
            self.assertLessEqual(self.close_boxes(s), 2, "one box, then the rest folded into one")
            self.assertLessEqual(boxes.stop(), 2)
            self.assertIsNone(s.app.poll())
            assert_memory_kept(self, s, before)
            self.plays_after(s)

    def test_fifty_second_instances_handing_over_missing_files(self):
        with Session(QUILLO, bus=True) as s:
            s.start()
            before = resident_kb(s.app.pid)
            boxes = BoxCount(s)
            for batch in range(5):
                seconds = [subprocess.Popen([s.exe, f"gone{batch}-{i}.mp3"], env=s.env, cwd=s.home,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                           for i in range(10)]
                s.procs.extend(seconds)
                for second in seconds:
                    self.assertEqual(second.wait(timeout=60), 0, "handed over and ended")
            self.assertEqual(s.windows("^Tunorra$"), [s.wid], "no second window")
            self.assertIsNone(s.app.poll())
            self.assertLessEqual(self.close_boxes(s), 2)
            self.assertLessEqual(boxes.stop(), 2)
            assert_memory_kept(self, s, before)
            self.plays_after(s)


if __name__ == "__main__":
    if not (shutil.which("gdbus") and shutil.which("dbus-send") and shutil.which("dbus-daemon")):
        print("skipped: needs gdbus, dbus-send and dbus-daemon (scripts/setup installs them)")
        raise SystemExit(77)
    unittest.main()
