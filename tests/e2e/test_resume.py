"""A listener's day: open an MP3 through the dialog, bookmark it while it plays, quit,
start again, open the bookmark, and hear the rest from the sample saved."""

import os
import time
import unittest

from harness import Session, assert_heard_from, encode, frame_at, programs, wait_for

QUILLO, MEDIA = programs()


def mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return f.read()


class Resume(unittest.TestCase):
    def test_bookmark_quit_and_resume(self):
        # Twice real time (93 ms per 186 ms buffer at 44.1 kHz): the bookmark falls mid-file.
        with Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
            mp3 = os.path.join(s.home, "Chapter one.mp3")
            rate, channels, reference = encode(MEDIA, mp3, 6)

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

            assert_heard_from(self, s, reference, frame_at(ms, rate), channels)


if __name__ == "__main__":
    unittest.main()
