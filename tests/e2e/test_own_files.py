# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's own files among the listener's: the cover cache and the resume points keep out of
a folder of the listener's that a link puts in place of theirs, and a start clears the temporary
files that kills in the middle of a write left, and nothing else."""

import os
import shutil
import signal
import time
import unittest

import harness
from harness import Session, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
FAST = {"SDL_DISKAUDIODELAY": "23"}  # eight times real time
APP = "org.tunorra.Tunorra"


def tag(path, title, cover):
    from mutagen.id3 import APIC, ID3, TIT2

    tags = ID3()
    tags.add(TIT2(text=[title]))
    tags.add(APIC(mime="image/jpeg", type=3, desc="front", data=cover))
    tags.save(path, v2_version=4)


def snapshot(folder):
    """Every entry below folder: its bytes for a file, its target for a link, None for a folder."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                found[path] = os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[path] = f.read()
            else:
                found[path] = None
    return found


def age(path, seconds):
    then = time.time() - seconds
    os.utime(path, (then, then), follow_symlinks=False)


class OwnFiles(unittest.TestCase):
    def test_links_in_place_of_the_cache_and_places_folders_leave_the_listeners_files_alone(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            theirs = os.path.join(s.tmp, "Pictures")
            os.makedirs(theirs)
            # Photos, and names the player gives its own files: a cover's, a point's, "last", a
            # temporary file's, all old.
            for i in range(100):
                names = [f"photo {i}.jpg", f"{i:064x}.jpg", f"{i:064x}", f".tmp-{1000 + i}", f"letter {i}.txt"]
                name = "last" if i == 4 else names[i % 5]
                path = os.path.join(theirs, name)
                with open(path, "wb") as f:
                    f.write(os.urandom(1000 + i))
                age(path, 3600)
            before = snapshot(theirs)
            for base, folder in [(".cache", "covers"), (".local/state", "places")]:
                os.makedirs(os.path.join(s.home, base, APP))
                os.symlink(theirs, os.path.join(s.home, base, APP, folder))

            books = []
            for i in range(3):
                book = harness.Media(MEDIA, s, f"chapter {i}.mp3", 30)
                tag(book.path, f"Chapter {i}", b"\xff\xd8\xff\xe0" + os.urandom(5000))
                books.append(book)
            s.start(books[0].path)
            for i, book in enumerate(books):
                if i:
                    self.assertEqual(s.playerctl("open", file_uri(book.path)).returncode, 0)
                wait_for(lambda: s.playerctl("metadata", "xesam:title").stdout.strip() == f"Chapter {i}",
                         what=f"chapter {i} open")
                wait_for(lambda: s.playerctl("status").stdout.strip() == "Playing", what=f"chapter {i} playing")
                self.assertEqual(s.playerctl("pause").returncode, 0)  # a point kept, or it would be
                wait_for(lambda: s.playerctl("status").stdout.strip() == "Paused", what=f"chapter {i} paused")
            s.app.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait(timeout=20), 0)
            output = s.app.stdout.read()

            self.assertEqual(snapshot(theirs), before, "every file of theirs as it was, and no other")
            for line in [f"covers not cached: {s.home}/.cache/{APP}/covers is a symbolic link",
                         f"resume points not used: {s.home}/.local/state/{APP}/places is a symbolic link"]:
                self.assertEqual(output.count(line), 1, output)

    def test_a_start_clears_what_kills_in_a_write_left_and_nothing_else(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            outside = os.path.join(s.tmp, "outside")
            with open(outside, "wb") as f:
                f.write(b"the listener's")
            folders = [os.path.join(s.home, ".local/state", APP, "places"), os.path.join(s.home, ".cache", APP, "covers"),
                       s.bindir]  # the bookmarks beside a copy of the program
            for folder in folders:
                os.makedirs(folder, mode=0o700, exist_ok=True)
                for name, seconds in [(".tmp-12345678901234567890", 61), (".tmp-1", 86400)]:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(b"half a write")
                    age(os.path.join(folder, name), seconds)
                # A write perhaps under way in another player, and what is not a temporary file of its own.
                for name in [".tmp-42", ".tmp-notes", "notes.txt"]:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(b"keep")
                    age(os.path.join(folder, name), 0 if name == ".tmp-42" else 86400)
                os.symlink(outside, os.path.join(folder, ".tmp-7"))
                age(os.path.join(folder, ".tmp-7"), 86400)
                os.mkdir(os.path.join(folder, ".tmp-8"))
            s.start()
            for folder in folders:
                left = {name for name in os.listdir(folder) if name.startswith(".tmp-") or name == "notes.txt"}
                self.assertEqual(left, {".tmp-42", ".tmp-notes", "notes.txt", ".tmp-7", ".tmp-8"}, folder)
            with open(outside, "rb") as f:
                self.assertEqual(f.read(), b"the listener's")
            s.app.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait(timeout=20), 0)


if __name__ == "__main__":
    if not shutil.which("playerctl") or not shutil.which("dbus-daemon"):
        raise SystemExit(77)
    unittest.main()
