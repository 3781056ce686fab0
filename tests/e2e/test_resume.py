# SPDX-License-Identifier: GPL-3.0-or-later
"""A listener's day: open an MP3 through the dialog, bookmark it while it plays, quit,
start again, open the bookmark, and hear the rest from the millisecond saved; a dialog opened
and closed unconfirmed meanwhile changes nothing. A copy of the program keeps its bookmarks beside
itself; the program in its build tree keeps them in the user's data folder."""

import os
import subprocess
import unittest

from harness import (OPEN_BOOKMARK, OPEN_MP3, SAVE_BOOKMARK, Session, assert_plays_rest, compare, programs,
                     wait_for, written_bytes)

QUILLO, MEDIA = programs()

# The generated file's length, and how far in it is when Save Bookmark is pressed.
SECONDS = 6
SAVED_AFTER_BYTES = 2 * 44100 * 2 * 2  # two seconds of 16-bit stereo


def mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return f.read()


class Resume(unittest.TestCase):
    def test_bookmark_quit_and_resume(self):
        # Twice real time (93 ms per 186 ms buffer at 44.1 kHz): the bookmark falls mid-file.
        with Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
            mp3 = os.path.join(s.home, "Chapter one.mp3")
            subprocess.run([MEDIA, "encode", mp3, str(SECONDS)], check=True)

            s.start()
            # The sound libraries load with the first file, not with the window.
            self.assertNotIn("libSDL2", mapped(s.app.pid))
            s.click_button(OPEN_MP3)
            s.choose("Open .MP3 File", mp3)
            wait_for(lambda: "libSDL2" in mapped(s.app.pid), what="the sound library to load")
            # Mid-file: the disk driver has written two of the six seconds.
            wait_for(lambda: written_bytes(s.audio_file) >= SAVED_AFTER_BYTES, what="two seconds of sound")
            s.click_button(SAVE_BOOKMARK)
            bookmark = os.path.join(s.bindir, "Chapter one.bmk")
            wait_for(lambda: os.path.exists(bookmark), what="the bookmark")
            with open(bookmark, "rb") as f:
                text = f.read()
            path, position, rest = text.split(b"\r\n")
            self.assertEqual(path, mp3.encode())
            self.assertEqual(rest, b"")
            ms = int(position)
            self.assertGreater(ms, 0)
            self.assertLess(ms, SECONDS * 1000)
            self.assertEqual(s.close_main(), 0)

            os.remove(s.audio_file)
            s.start()
            s.click_button(OPEN_BOOKMARK)
            s.choose("Open Bookmark", bookmark)
            assert_plays_rest(self, s, MEDIA, mp3, ms)

    def test_the_program_in_its_build_tree_keeps_bookmarks_in_the_data_folder(self):
        # scripts/run's program: a rebuild or rm -rf build must not take the bookmarks along.
        program = os.path.abspath(QUILLO)
        build = os.path.dirname(program)
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            self.skipTest(f"{QUILLO} is not in its build tree")
        with Session(program, copy=False, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
            mp3 = os.path.join(s.home, "Built here.mp3")
            subprocess.run([MEDIA, "encode", mp3, str(SECONDS)], check=True)
            beside = os.path.join(build, "Built here.bmk")
            self.addCleanup(lambda: os.path.exists(beside) and os.remove(beside))
            s.start(mp3)
            s.wait_for_sound()
            s.click_button(SAVE_BOOKMARK)
            bookmark = os.path.join(s.env["XDG_DATA_HOME"], "org.tunorra.Tunorra/bookmarks/Built here.bmk")
            wait_for(lambda: os.path.exists(bookmark) or os.path.exists(beside), what="the bookmark")
            self.assertFalse(os.path.exists(beside), "a bookmark in the build tree")
            with open(bookmark, "rb") as f:
                self.assertTrue(f.read().startswith(mp3.encode() + b"\r\n"))
            self.assertEqual(s.close_main(), 0)

    def test_dialogs_closed_unconfirmed_leave_the_sound_playing(self):
        # At real time (186 ms per 186 ms buffer), so the file still plays after the three closes.
        seconds = 6
        with Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "186"}) as s:
            mp3 = os.path.join(s.home, "Chapter two.mp3")
            subprocess.run([MEDIA, "encode", mp3, str(seconds)], check=True)
            wid = s.start()
            s.click_button(OPEN_MP3)
            s.choose("Open .MP3 File", mp3)
            s.wait_for_sound()
            # The window manager's close box and Alt+F4 both send a close request; Escape is Qt's.
            for button, title, close in ((OPEN_MP3, "Open .MP3 File", "alt+F4"),
                                         (OPEN_BOOKMARK, "Open Bookmark", "close box"),
                                         (OPEN_BOOKMARK, "Open Bookmark", "Escape")):
                # xdotool's synchronous move waits some 15 s for a pointer already in place.
                s.x("xdotool", "mousemove", "--sync", "600", "500")
                s.click_button(button)
                dialog = s.window(f"^{title}$")
                s.focus(dialog)
                if close == "close box":
                    s.x("wmctrl", "-i", "-c", str(dialog))
                else:
                    s.key(close)
                wait_for(lambda: not s.windows(f"^{title}$"), what=f"{title} to close by {close}")
                wait_for(lambda: s.windows("^quillo$") or s.active_window() == wid, what="the window to be active")
                self.assertEqual(s.windows("^quillo$"), [], f"a box after {close} in {title}")
            _, written, expected, _ = compare(MEDIA, s.audio_file, mp3, 0)
            self.assertLess(written, expected, "the file ended too soon to tell")
            # All of the file once, from its start: nothing reopened, restarted or jumped.
            assert_plays_rest(self, s, MEDIA, mp3, 0)


if __name__ == "__main__":
    unittest.main()
