# SPDX-License-Identifier: GPL-3.0-or-later
"""Ctrl+C, kill and a session's logout end the player as closing its window does:
exit status 0, playing or not, with a box open or not."""

import os
import signal
import subprocess
import unittest

from harness import ABOUT, OPEN_MP3, Session, programs

QUILLO, MEDIA = programs()


class QuitSignals(unittest.TestCase):
    def assert_quits(self, s, signo):
        s.app.send_signal(signo)
        self.assertEqual(s.app.wait(timeout=10), 0, signal.Signals(signo).name)

    def test_signals_while_playing(self):
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(signo).name), \
                    Session(QUILLO, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
                mp3 = os.path.join(s.home, "talk.mp3")
                subprocess.run([MEDIA, "encode", mp3, "30"], check=True)
                s.start()
                s.click_button(OPEN_MP3)
                s.choose("Open .MP3 File", mp3)
                # Playing: the output grows. Opening the sound library must not take the signal over.
                s.wait_for_sound()
                self.assert_quits(s, signo)

    def test_sigterm_with_a_box_open(self):
        with Session(QUILLO) as s:
            s.start()
            s.click_button(ABOUT)
            s.window("^quillo$")
            self.assert_quits(s, signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
