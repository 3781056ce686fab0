# SPDX-License-Identifier: GPL-3.0-or-later
"""Through a real sound server (a private PulseAudio daemon) on the pulse output, as a fresh desktop
plays: a signal or closing the window while the sound plays ends the program with exit status 0,
and the stream is gone from the server."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import OPEN_MP3, PLAY, PulseDaemon, Session, programs, wait_for

QUILLO, MEDIA = programs()


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("pactl"), "needs pulseaudio and pactl")
class PulseOutput(unittest.TestCase):
    def playing_session(self, daemon):
        s = Session(QUILLO, audio="", extra_env=daemon.env()).__enter__()
        self.addCleanup(s.__exit__, None, None, None)
        mp3 = os.path.join(s.home, "talk.mp3")
        subprocess.run([MEDIA, "encode", mp3, "30"], check=True)
        s.start()
        s.click_button(OPEN_MP3)
        s.choose("Open .MP3 File", mp3)
        wait_for(daemon.playing, what="the stream playing")
        return s

    def test_quits_while_playing(self):
        for how in ("SIGTERM", "SIGINT", "window closed"):
            with self.subTest(how=how), PulseDaemon() as daemon:
                s = self.playing_session(daemon)
                if how == "window closed":
                    self.assertEqual(s.close_main(), 0)
                else:
                    s.app.send_signal(getattr(signal, how))
                    self.assertEqual(s.app.wait(timeout=10), 0)
                self.assertNotIn("Sink Input", daemon.pactl("list", "sink-inputs"))

    def test_a_server_without_a_sink_gives_a_box_for_open_and_play(self):
        # Outputs probed as on a desktop: pulse fails, and the fallback must not crash either.
        with PulseDaemon() as daemon, Session(QUILLO, audio="", extra_env=dict(daemon.env(), QUILLO_AUDIO="")) as s:
            daemon.pactl("unload-module", "module-null-sink")
            self.assertNotIn("Name:", daemon.pactl("list", "sinks"))
            mp3 = os.path.join(s.home, "talk.mp3")
            subprocess.run([MEDIA, "encode", mp3, "2"], check=True)
            s.start()
            for button in (OPEN_MP3, PLAY):
                with self.subTest(button=button):
                    s.focus(s.wid)
                    s.click_button(button)
                    if button == OPEN_MP3:
                        s.choose("Open .MP3 File", mp3)
                    s.dismiss_box()
                    self.assertIsNone(s.app.poll(), "alive")
            self.assertEqual(s.close_main(), 0)


if __name__ == "__main__":
    unittest.main()
