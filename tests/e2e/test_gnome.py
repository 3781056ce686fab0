# SPDX-License-Identifier: GPL-3.0-or-later
"""The Shell's media card as the desktop's client of the player: a private GNOME Shell shows the
playing file on its card (its name, or a tagged file's title, author and cover; in a book's
chapter the chapter's title, changing as the sound reaches the next), the card's play/pause
button pauses and resumes the player, and its previous and next buttons skip. Skipped, with the
reason, where the Shell cannot start. One Shell for the file; each test starts its own player."""

import os
import signal
import subprocess
import sys
import unittest
import urllib.parse

from harness import CompositorUnavailable, GnomeShellSession, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
WRITE_ID3 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mci", "write_id3.py")
# The disk output at the pace of real time (one 8192-frame buffer per 186 ms), so a file plays on.
REAL_TIME = {"SDL_DISKAUDIODELAY": "186"}


def ctl(s, *args):
    return s.playerctl(*args).stdout.strip()


class MediaCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            cls.s = GnomeShellSession(QUILLO, extra_env=REAL_TIME).__enter__()
        except CompositorUnavailable as e:
            raise unittest.SkipTest(str(e))
        cls.mp3 = os.path.join(cls.s.tmp, "Chapter 1: a talk.mp3")
        subprocess.run([MEDIA, "encode", cls.mp3, "120"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.s.__exit__()

    def tearDown(self):
        if getattr(self.s, "app", None) and self.s.app.poll() is None:
            self.s.app.send_signal(signal.SIGTERM)
            self.assertEqual(self.s.app.wait(timeout=20), 0)
        # The card goes with the player, so the next test's card is its own.
        wait_for(lambda: self.s.media_card() is None, what="the card to go")

    def play(self, mp3=None):
        """Starts the player and opens the file as the desktop would, through the media controls."""
        s = self.s
        s.start()
        wait_for(lambda: ctl(s, "status") == "Stopped", what="the player on the bus")
        ctl(s, "open", file_uri(mp3 or self.mp3))
        return wait_for(lambda: (lambda c: c if c and c["playing"] else None)(s.media_card()), timeout=20,
                        what="a card for the playing player")

    def test_card_shows_the_file_name_and_its_play_pause_button_pauses_and_resumes(self):
        s = self.s
        card = self.play()
        self.assertEqual(card["title"], "Chapter 1: a talk.mp3")
        self.assertEqual(ctl(s, "status"), "Playing")
        for pressed, expected, playing in (("pause", "Paused", False), ("resume", "Playing", True)):
            s.press_card("playPause")
            wait_for(lambda: ctl(s, "status") == expected, what=f"status {expected} after {pressed}")
            wait_for(lambda: s.media_card()["playing"] == playing, what=f"the card's button after {pressed}")

    def test_card_shows_a_tagged_files_title_authors_and_cover(self):
        mp3 = os.path.join(self.s.tmp, "track01.mp3")
        cover = os.path.join(self.s.tmp, "cover.png")
        subprocess.run([MEDIA, "encode", mp3, "60"], check=True)
        subprocess.run(["convert", "-size", "64x64", "xc:#c04000", cover], check=True)
        subprocess.run([sys.executable, WRITE_ID3, mp3, "4", "utf8", "title=Chapter One: Ünder the Sea",
                        "artist=Ann Reader", "artist=Bo Author", f"picture=3:image/png:{cover}"], check=True)
        card = self.play(mp3)
        self.assertEqual(card["title"], "Chapter One: Ünder the Sea")
        self.assertEqual(card["artists"], "Ann Reader, Bo Author")
        self.assertTrue(card["icon"].startswith("file://"), card)
        with open(urllib.parse.unquote(card["icon"][len("file://"):]), "rb") as f:
            picture = f.read()
        with open(cover, "rb") as f:
            self.assertEqual(picture, f.read(), "the card shows the file's own picture")

    def test_card_previous_and_next_skip_back_10_and_on_30_seconds(self):
        s = self.s
        card = self.play()
        self.assertTrue(card["previous"] and card["next"], card)
        ctl(s, "pause")
        wait_for(lambda: ctl(s, "status") == "Paused", what="paused")
        ctl(s, "position", "40")
        wait_for(lambda: ctl(s, "position") == "40.000000", what="the player at 0:40")
        for button, expected in (("next", "70.000000"), ("prev", "60.000000")):
            s.press_card(button)
            wait_for(lambda: ctl(s, "position") == expected, what=f"the player at {expected} after {button}")

    def test_card_shows_the_chapter_heard_and_changes_at_its_end(self):
        s = self.s
        mp3 = os.path.join(s.tmp, "book.mp3")
        subprocess.run([MEDIA, "encode", mp3, "60"], check=True)
        subprocess.run([sys.executable, WRITE_ID3, mp3, "4", "utf8", "title=The Book", "artist=Ann Reader",
                        "chapter=a:0:3000:Opening", "chapter=b:3000:20000:The Voyage", "chapter=c:20000:60000:",
                        "toc=toc:to:a,b,c"], check=True)
        self.play(mp3)
        # The name first, until the tag's read is in.
        wait_for(lambda: s.media_card()["title"] == "Opening", what="the first chapter's title")
        self.assertEqual(ctl(s, "metadata", "xesam:album"), "The Book")
        # The next chapter's title, as the sound reaches its start: read back at once, the place
        # is at most the few looks since past it.
        ctl(s, "position", "2")
        wait_for(lambda: s.media_card()["title"] == "The Voyage", interval=0.01, what="the second chapter's title")
        heard = float(ctl(s, "position"))
        self.assertGreaterEqual(heard, 3.0)
        self.assertLess(heard, 3.5, "the card changed well after the boundary")
        self.assertEqual(ctl(s, "metadata", "xesam:title"), "The Voyage")
        # The player's own key for the next chapter; the untitled one is named by its place.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra", "--object-path",
                        "/org/mpris/MediaPlayer2", "--method", "org.tunorra.Tunorra.NextChapter"],
                       env=s.env, check=True, capture_output=True, timeout=20)
        wait_for(lambda: s.media_card()["title"] == "Chapter 3", what="the third chapter's title")
        self.assertGreaterEqual(float(ctl(s, "position")), 20.0)


if __name__ == "__main__":
    outcome = unittest.main(exit=False).result
    for test, reason in outcome.skipped:
        print(f"skipped {test.id()}: {reason}")
    everything_skipped = outcome.testsRun == 0 or len(outcome.skipped) == outcome.testsRun
    sys.exit(77 if outcome.wasSuccessful() and everything_skipped else 0 if outcome.wasSuccessful() else 1)
