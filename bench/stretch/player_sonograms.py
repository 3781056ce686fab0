#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""player_sonograms.py BUILD OUT: the spoken test book (book.txt, espeak-ng) played by the player
itself at 1x, 2x and 3x into a private PulseAudio daemon's null sink, recorded from its monitor, and
the three sonograms stacked in OUT/stretch-player-speech.png, the same words side by side (the
first 6 s of the book each). Needs espeak-ng, lame, sox, imagemagick, pulseaudio, Xvfb."""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import MonitorRecording, PulseDaemon, Session, wait_for  # noqa: E402

BUILD, OUT = sys.argv[1:3]
BOOK_SECONDS = 6


def main():
    with tempfile.TemporaryDirectory() as work, PulseDaemon() as daemon, \
            Session(os.path.join(BUILD, "quillo"), audio="", extra_env=daemon.env(), bus=True) as s:
        speech = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-s", "160", "-w", os.path.join(work, "speech22.wav"), "-f",
                        os.path.join(HERE, "book.txt")], check=True)
        subprocess.run(["sox", os.path.join(work, "speech22.wav"), "-r", "44100", "-c", "2", "-b", "16", speech],
                       check=True)
        pictures = []
        for speed in (1, 2, 3):
            # A book of its own per speed: each starts at its beginning.
            book = os.path.join(s.home, f"book {speed}x.mp3")
            subprocess.run(["lame", "--quiet", "-V", "4", speech, book], check=True)
            raw, wav = os.path.join(work, f"{speed}x.raw"), os.path.join(work, f"{speed}x.wav")
            recording = MonitorRecording(daemon.server, raw)
            s.start("--speed", str(speed), book)
            wait_for(daemon.playing, what="the stream playing")
            time.sleep(BOOK_SECONDS / speed + 0.5)
            s.app.terminate()
            s.app.wait(timeout=20)
            recording.stop()
            # From the first sound on, as long as the first BOOK_SECONDS of the book take at that speed.
            subprocess.run(["sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", raw, wav,
                            "silence", "1", "0.001", "0.1%"], check=True)
            picture = os.path.join(work, f"{speed}x.png")
            subprocess.run(["sox", wav, "-n", "remix", "1", "trim", "0", f"{BOOK_SECONDS / speed:.3f}", "spectrogram",
                            "-x", "600", "-y", "160", "-z", "80", "-t", f"the player at {speed}x, recorded at the sink",
                            "-o", picture], check=True)
            pictures.append(picture)
        subprocess.run(["montage", *pictures, "-tile", "1x", "-geometry", "+0+4",
                        os.path.join(OUT, "stretch-player-speech.png")], check=True)


if __name__ == "__main__":
    main()
