# SPDX-License-Identifier: GPL-3.0-or-later
"""Sound servers that take a connection and never answer, or that SDL crashes on: the window
answers within seconds with the box that says no output is available, the place stays where the
sound stopped, and the program neither crashes nor hangs on its way out."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import PipeWireDaemon, PulseDaemon, Session, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"
# What a listener waits at most for the window to answer.
PATIENCE = 5
NO_OUTPUT = "No audio output device is available"


def gdbus(s, method, *args):
    """A method of the player's object, called on the session's bus: (its reply, seconds it took)."""
    started = time.monotonic()
    done = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                           "--method", method, *args], env=s.env, capture_output=True, text=True, timeout=120)
    return (done.stdout if done.returncode == 0 else done.stderr).strip(), time.monotonic() - started


def status(s):
    reply, _ = gdbus(s, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus")
    return re.search(r"'(\w+)'", reply).group(1)


def position_us(s):
    reply, _ = gdbus(s, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Position")
    return int(re.search(r"int64 (-?\d+)", reply).group(1))


class Outputs(unittest.TestCase):
    def media(self, s, seconds):
        mp3 = os.path.join(s.home, "talk.mp3")
        subprocess.run([MEDIA, "encode", mp3, str(seconds)], check=True)
        return mp3

    def assert_box_soon(self, s, since, what):
        """The box comes within PATIENCE seconds of since; OKs it."""
        s.window("^Quillo$", timeout=PATIENCE + 10)
        self.assertLess(time.monotonic() - since, PATIENCE, what)
        s.dismiss_box()
        self.assertIsNone(s.app.poll(), "alive")

    def assert_no_output(self, s, mp3):
        """The file opened from the start, and again through the media controls: each time the
        box within PATIENCE seconds, the media controls' caller told why."""
        s.start(mp3)
        self.assert_box_soon(s, time.monotonic(), "the first open's box")
        reply, took = gdbus(s, "org.mpris.MediaPlayer2.Player.OpenUri", file_uri(mp3))
        self.assertIn(NO_OUTPUT, reply)
        self.assertLess(took, PATIENCE, "OpenUri's reply")
        self.assert_box_soon(s, time.monotonic() - took, "the next open's box")

    def quit(self, s):
        """Out through the media controls: no crash, and no wait for a call still inside SDL."""
        self.assertEqual(gdbus(s, "org.mpris.MediaPlayer2.Quit")[0], "()")
        self.assertEqual(s.app.wait(timeout=10), 0)

    def test_no_sound_at_all_says_so_in_the_players_own_lines_only(self):
        # No server, and SDL's ALSA driver with no card: ALSA's own complaints stay unsaid.
        quiet = {"PULSE_SERVER": "unix:/nonexistent", "SDL_AUDIODRIVER": "alsa"}
        with Session(QUILLO, audio="", bus=True, extra_env=quiet) as s:
            self.assert_no_output(s, self.media(s, 2))
            self.quit(s)
            lines = s.app.stdout.read().splitlines()
        self.assertFalse([line for line in lines if line.startswith("ALSA lib")], lines)
        self.assertTrue([line for line in lines if line.startswith("quillo: ")], lines)

    @unittest.skipIf(PipeWireDaemon.missing(), f"needs {PipeWireDaemon.missing()}")
    def test_pipewire_whose_pulse_server_cannot_play_gives_the_box_within_seconds(self):
        servers = {
            "no pipewire-pulse and no sink": dict(wireplumber=True, pulse=False, sink=False),
            "a sink but no session manager": dict(wireplumber=False, pulse=True, sink=True),
        }
        for name, server in servers.items():
            with self.subTest(server=name), PipeWireDaemon(**server) as daemon, \
                    Session(QUILLO, audio="", bus=True, extra_env=daemon.env()) as s:
                self.assert_no_output(s, self.media(s, 5))
                self.quit(s)

    @unittest.skipIf(PipeWireDaemon.missing(), f"needs {PipeWireDaemon.missing()}")
    def test_pipewire_pulse_killed_while_playing_then_play_keeps_the_place_and_answers_in_time(self):
        with PipeWireDaemon() as daemon, Session(QUILLO, audio="", bus=True, extra_env=daemon.env()) as s:
            mp3 = self.media(s, 30)
            s.start(mp3)
            wait_for(daemon.playing, what="the stream playing")
            time.sleep(0.5)
            daemon.kill("pipewire-pulse")
            wait_for(lambda: status(s) != "Playing", what="the play over")
            place = position_us(s)
            self.assertGreater(place, 0)
            # The media controls' Play, refused for want of an output, says why in time: the
            # caller's error, then the box.
            reply, took = gdbus(s, "org.mpris.MediaPlayer2.Player.Play")
            self.assertIn(NO_OUTPUT, reply)
            self.assertLess(took, PATIENCE, "Play's reply")
            self.assert_box_soon(s, time.monotonic() - took, "the play's box")
            self.assertNotEqual(status(s), "Playing")
            self.assertEqual(position_us(s), place, "the place kept")
            reply, took = gdbus(s, "org.mpris.MediaPlayer2.Player.OpenUri", file_uri(mp3))
            self.assertIn(NO_OUTPUT, reply)
            self.assertLess(took, PATIENCE, "OpenUri's reply")
            self.assert_box_soon(s, time.monotonic() - took, "the open's box")
            self.quit(s)

    @unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("pactl"), "needs pulseaudio and pactl")
    def test_a_pulse_server_without_a_sink_gives_the_box_however_sdl_is_chosen(self):
        choices = {
            "the outputs in turn": {"QUILLO_AUDIO": "", "SDL_AUDIODRIVER": ""},
            "QUILLO_AUDIO=sdl": {"QUILLO_AUDIO": "sdl", "SDL_AUDIODRIVER": ""},
            "SDL_AUDIODRIVER=pulseaudio": {"QUILLO_AUDIO": "", "SDL_AUDIODRIVER": "pulseaudio"},
        }
        for name, choice in choices.items():
            with self.subTest(choice=name), PulseDaemon() as daemon, \
                    Session(QUILLO, audio=choice["SDL_AUDIODRIVER"], bus=True,
                            extra_env=dict(daemon.env(), **choice)) as s:
                daemon.pactl("unload-module", "module-null-sink")
                self.assertNotIn("Name:", daemon.pactl("list", "sinks"))
                self.assert_no_output(s, self.media(s, 2))
                self.quit(s)


if __name__ == "__main__":
    unittest.main()
