"""A listener's day: open an MP3 through the dialog, bookmark it while it plays, quit,
start again, open the bookmark, and hear the rest from the sample saved."""

import array
import os
import subprocess
import time
import unittest

from harness import Session, programs, wait_for

QUILLO, MEDIA = programs()


def sound(raw, channels):
    """Sample frames that are not all zero (paused stretches are silence)."""
    samples = array.array("h", raw)
    out = array.array("h")
    for i in range(0, len(samples) - channels + 1, channels):
        frame = samples[i:i + channels]
        if any(frame):
            out.extend(frame)
    return out


def mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return f.read()


class Resume(unittest.TestCase):
    def test_bookmark_quit_and_resume(self):
        # Twice real time (93 ms per 186 ms buffer at 44.1 kHz): the bookmark falls mid-file.
        with Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
            mp3 = os.path.join(s.home, "Chapter one.mp3")
            ref = os.path.join(s.tmp, "ref.raw")
            subprocess.run([MEDIA, "encode", mp3, "6"], check=True)
            rate, channels = map(int, subprocess.run([MEDIA, "decode", mp3, ref], check=True,
                                                     capture_output=True, text=True).stdout.split())

            s.start()
            # The sound libraries load with the first file, not with the window.
            self.assertNotIn("libSDL2", mapped(s.app.pid))
            s.click_button(1)
            s.choose("Open .MP3 File", mp3)
            time.sleep(1.5)
            self.assertIn("libSDL2", mapped(s.app.pid))
            s.click_button(3)
            bookmark = os.path.join(s.bindir, "Chapter one.bmk")
            wait_for(lambda: os.path.exists(bookmark), what="the bookmark")
            with open(bookmark, "rb") as f:
                text = f.read()
            path, position, rest = text.split(b"\r\n")
            self.assertEqual(path, mp3.encode())
            self.assertEqual(rest, b"")
            ms = int(position)
            self.assertGreater(ms, 0)
            self.assertEqual(s.close_main(), 0)

            s.start()
            s.click_button(2)
            s.choose("Open Bookmark", bookmark)
            # Let it play to the end, then quit: the output file is complete once closed.
            time.sleep((6000 - ms) / 1000 / 2 + 1.5)
            self.assertEqual(s.close_main(), 0)

            with open(s.audio_file, "rb") as f:
                heard = sound(f.read(), channels)
            with open(ref, "rb") as f:
                reference = sound(f.read()[((ms * rate + 500) // 1000) * channels * 2:], channels)
            self.assertGreater(len(heard), 0)
            self.assertEqual(len(heard), len(reference), "the rest of the file, no more, no less")
            self.assertTrue(heard == reference, "resumed at the sample saved")


if __name__ == "__main__":
    unittest.main()
