# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line of the real program: quillo [FILE] plays an MP3 from its start or
resumes a bookmark at its sample; --help, --version and usage errors need no display."""

import os
import subprocess
import unittest

from harness import Session, assert_plays_rest, programs

QUILLO, MEDIA = programs()


class Streams(unittest.TestCase):
    def run_without_display(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        return subprocess.run([QUILLO, *args], env=env, capture_output=True, text=True, timeout=30)

    def test_help_version_and_usage_errors(self):
        cases = [
            (["--help"], 0, "Usage: quillo [options] [FILE]\n", ""),
            (["-h"], 0, "Usage: quillo [options] [FILE]\n", ""),
            (["--version"], 0, "quillo ", ""),
            (["--no-such-option"], 2, "", "quillo: Unknown option 'no-such-option'.\nUsage: quillo"),
            (["one.mp3", "two.mp3"], 2, "", "quillo: More than one file given.\nUsage: quillo"),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                result = self.run_without_display(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertTrue(result.stdout.startswith(out) and (out or not result.stdout), result.stdout)
                self.assertTrue(result.stderr.startswith(err) and (err or not result.stderr), result.stderr)


class Opens(unittest.TestCase):
    def test_mp3_plays_from_its_start_and_bookmark_resumes_at_its_sample(self):
        ms = 1234
        # Names relative to the working folder, the player's home here.
        for name, start in (("Lecture 1: Intro.mp3", 0), ("talk.bmk", ms)):
            with self.subTest(name=name), Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "20"}) as s:
                mp3 = os.path.join(s.home, "Lecture 1: Intro.mp3")
                subprocess.run([MEDIA, "encode", mp3, "2"], check=True)
                with open(os.path.join(s.home, "talk.bmk"), "wb") as f:
                    f.write(mp3.encode() + b"\r\n" + str(ms).encode() + b"\r\n")
                s.start(name)
                assert_plays_rest(self, s, MEDIA, mp3, start)


if __name__ == "__main__":
    unittest.main()
