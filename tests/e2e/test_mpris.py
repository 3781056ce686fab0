# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop's media controls as the desktop uses them: playerctl on a private session bus drives
the running player, gdbus monitor watches what it signals, and the disk output's sound is compared
with a reference decode, so every jump, pause and resume is checked to the sample."""

import base64
import os
import re
import shutil
import signal
import struct
import subprocess
import threading
import time
import unittest
import urllib.parse

import harness
import wire
from harness import PulseDaemon, Session, Timeout, file_uri, programs, wait_for

QUILLO, MEDIA = programs()
NAME = "org.mpris.MediaPlayer2.tunorra"
# Eight times real time: one 8192-frame buffer (186 ms at 44.1 kHz) every 23 ms.
FAST = {"SDL_DISKAUDIODELAY": "23"}


def ctl(s, *args):
    """playerctl on the session's bus: (exit code, standard output)."""
    done = s.playerctl(*args)
    return done.returncode, done.stdout.strip()


def call(s, method):
    """A method of the player's object ("Raise", "Player.Seek 5", "Properties.Get ..."), called
    directly: its reply, or the error."""
    name, *args = method.split()
    done = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", "/org/mpris/MediaPlayer2",
                           "--method", ("org.freedesktop.DBus." if name.startswith("Properties.") else
                                        "org.mpris.MediaPlayer2.") + name, *args], env=s.env, capture_output=True,
                          text=True, timeout=20)
    return done.stdout.strip() if done.returncode == 0 else done.stderr.strip()


def quit(s):
    """Quit through the media controls, which ends the program as closing its window does (and
    does not depend on the window manager taking a key on a loaded machine): its exit status."""
    assert call(s, "Quit") == "()"
    return s.app.wait(timeout=20)


def status(s):
    return ctl(s, "status")[1]


def wait_status(s, expected, timeout=20):
    wait_for(lambda: status(s) == expected, timeout=timeout, what=f"status {expected}")


class Monitor:
    """What the player signals on its object, one line per signal, as gdbus monitor prints it."""

    def __init__(self, s):
        self.proc = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", NAME,
                                      "--object-path", "/org/mpris/MediaPlayer2"],
                                     env=s.env, stdout=subprocess.PIPE, text=True)
        s.procs.append(self.proc)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()
        wait_for(lambda: any("is owned by" in line for line in self.snapshot()), what="the monitor")

    def read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def volumes(self):
        """The volumes signalled, in order."""
        return [float(v) for line in self.snapshot() for v in re.findall(r"'Volume': <([0-9.e+-]+)>", line)]

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def signals(self):
        """(member, what) in order: the changed properties' names with PlaybackStatus's value, or
        Seeked's position in microseconds."""
        out = []
        for line in self.snapshot():
            if ".PropertiesChanged " in line:
                keys = re.findall(r"'(\w+)': <", line.split("{", 1)[1])
                keys = [k for k in keys if not k.startswith(("mpris", "xesam"))]
                status = re.search(r"'PlaybackStatus': <'(\w+)'>", line)
                out.append(("PropertiesChanged", tuple(sorted(keys)), status.group(1) if status else None))
            elif ".Seeked " in line:
                out.append(("Seeked", int(re.search(r"int64 (-?\d+)", line).group(1))))
        return out


def Media(s, name, seconds):
    return harness.Media(MEDIA, s, name, seconds)


# The tags every file of the metadata test is given, each in its format's own way; the title names
# the file, so that each open is told apart.
BOTH, FIRST = ["Ann Author", "Ned Narrator"], ["Ann Author"]
ALBUM, TRACK = "The Böok", "3/12"
SECONDS = 2
SECONDS_US = SECONDS * 1000000  # a gapless file's length: the 48 kHz source's, to the sample


def title_of(path):
    return "Chäpter Three of " + os.path.basename(path)


class Covers:
    """A front cover (JPEG) and a back cover (PNG), real images that encoders and taggers take, in
    folder; their bytes."""

    def __init__(self, folder):
        self.front_path, self.back_path = os.path.join(folder, "front.jpg"), os.path.join(folder, "back.png")
        for path, size in [(self.front_path, "64x48"), (self.back_path, "32x32")]:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=s={size}:d=1",
                            "-frames:v", "1", path], check=True)
        with open(self.front_path, "rb") as f:
            self.front = f.read()


def source_wav(path):
    """SECONDS of a tone at 48 kHz in stereo beside path, for an encoder."""
    wav = path + ".wav"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={SECONDS}",
                    "-ac", "2", wav], check=True)
    return wav


def tagged_by_mutagen(media, covers):
    """An ID3v2.4 tag in UTF-16 on the media tool's MP3: two artists, a back cover before the front."""
    from mutagen.id3 import APIC, ID3, TALB, TIT2, TPE1, TPE2, TRCK, Encoding

    tag = ID3()
    for frame in [TIT2(text=[title_of(media.path)]), TPE1(text=BOTH), TPE2(text=FIRST), TALB(text=[ALBUM]),
                  TRCK(text=[TRACK]), APIC(mime="image/png", type=4, desc="back", data=b"\x89PNG back"),
                  APIC(mime="image/jpeg", type=3, desc="front", data=covers.front)]:
        frame.encoding = Encoding.UTF16
        tag.add(frame)
    tag.save(media.path, v2_version=4)
    return media.length_ms * 1000


def made_by_ffmpeg(path, covers, codec):
    """ffmpeg's tags, and the front cover as an attached picture, copied byte for byte."""
    wav = source_wav(path)
    tags = {"title": title_of(path), "artist": FIRST[0], "album_artist": FIRST[0], "album": ALBUM, "track": TRACK}
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-i", covers.front_path, "-map", "0:a", "-map", "1:v",
                    "-c:v", "copy", "-disposition:v:0", "attached_pic",
                    *[arg for key, value in tags.items() for arg in ("-metadata", f"{key}={value}")], *codec.split(),
                    path], check=True)
    return SECONDS_US


def comments(path):
    return [f"TITLE={title_of(path)}", *[f"ARTIST={a}" for a in BOTH], f"ALBUMARTIST={FIRST[0]}", f"ALBUM={ALBUM}",
            f"TRACKNUMBER={TRACK}"]


def made_by_opusenc(path, covers):
    """opusenc's own tag options, the cover through --picture."""
    wav = source_wav(path)
    subprocess.run(["opusenc", "--quiet", "--title", title_of(path), *[arg for a in BOTH for arg in ("--artist", a)],
                    "--album", ALBUM, "--comment", f"ALBUMARTIST={FIRST[0]}", "--comment", f"TRACKNUMBER={TRACK}",
                    "--picture", covers.front_path, wav, path], check=True)
    return SECONDS_US


def picture_block(kind, mime, data):
    """A FLAC PICTURE block's body, as METADATA_BLOCK_PICTURE holds it in base64."""
    body = struct.pack(">II", kind, len(mime)) + mime.encode() + struct.pack(">I", 0)
    return base64.b64encode(body + struct.pack(">IIIII", 0, 0, 0, 0, len(data)) + data).decode()


def made_by_vorbiscomment(path, covers):
    """oggenc's file, then vorbiscomment's tags: a back cover before the front."""
    wav = source_wav(path)
    subprocess.run(["oggenc", "-Q", "-o", path, wav], check=True)
    with open(covers.back_path, "rb") as f:
        back = f.read()
    pictures = [picture_block(4, "image/png", back), picture_block(3, "image/jpeg", covers.front)]
    subprocess.run(["vorbiscomment", "-w", *[arg for c in comments(path) for arg in ("-t", c)],
                    *[arg for p in pictures for arg in ("-t", "METADATA_BLOCK_PICTURE=" + p)], path], check=True)
    return SECONDS_US


def made_by_metaflac(path, covers):
    """flac's file, then metaflac's tags and PICTURE blocks: a back cover before the front."""
    wav = source_wav(path)
    subprocess.run(["flac", "-s", "-o", path, wav], check=True)
    subprocess.run(["metaflac", *[f"--set-tag={c}" for c in comments(path)],
                    f"--import-picture-from=4||back||{covers.back_path}",
                    f"--import-picture-from=3||front||{covers.front_path}", path], check=True)
    return SECONDS_US


class MediaControls(unittest.TestCase):
    def test_status_metadata_pause_and_jumps_to_the_sample(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            media = Media(s, "Talk one.mp3", 60)  # room after 0:30 on a slow machine
            s.start()
            wait_for(lambda: "tunorra" in subprocess.run(["playerctl", "-l"], env=s.env, capture_output=True,
                                                         text=True).stdout.split(), what="playerctl -l")
            monitor = Monitor(s)

            # Nothing open: stopped, no metadata; playerctl reads CanPlay and does not ask, and the
            # commands sent anyway are refused without a box.
            self.assertEqual(status(s), "Stopped")
            self.assertNotEqual(ctl(s, "metadata")[0], 0)
            self.assertNotEqual(ctl(s, "play")[0], 0)
            for method in ["Play", "PlayPause", "Pause", "Stop", "Seek 3000000"]:
                self.assertEqual(call(s, "Player." + method), "()", method)
            self.assertEqual(status(s), "Stopped")
            self.assertEqual(s.windows("^Quillo$"), [])
            root = call(s, "Properties.GetAll org.mpris.MediaPlayer2")
            for entry in ["'Identity': <'Tunorra'>", "'DesktopEntry': <'org.tunorra.Tunorra'>",
                          "'SupportedUriSchemes': <['file']>", "'CanQuit': <true>", "'CanRaise': <true>",
                          "'HasTrackList': <false>"]:
                self.assertIn(entry, root)
            self.assertIn("'SupportedMimeTypes': <['audio/mpeg', 'audio/x-m4b', 'audio/mp4', 'audio/aac', 'audio/ogg', "
                          "'audio/x-vorbis+ogg', 'audio/x-opus+ogg', 'audio/flac', 'application/x-tunorra-bookmark']>", root)
            # The desktop finds the icon and the name by the entry the program ships.
            entry = re.search(r"'DesktopEntry': <'([^']+)'>", root).group(1)
            self.assertTrue(os.path.exists(os.path.join(os.path.dirname(__file__), "../../data", entry + ".desktop")))
            for can in ["CanGoNext", "CanGoPrevious"]:
                self.assertEqual(call(s, "Properties.Get org.mpris.MediaPlayer2.Player " + can), "(<false>,)")

            self.assertEqual(ctl(s, "open", file_uri(media.path))[0], 0)
            wait_status(s, "Playing")
            fields = dict(line.split(None, 2)[1:] for line in ctl(s, "metadata")[1].splitlines())
            self.assertEqual(fields["xesam:title"], "Talk one.mp3")
            self.assertEqual(fields["xesam:url"], file_uri(media.path))
            self.assertEqual(int(fields["mpris:length"]), media.length_ms * 1000)
            self.assertRegex(fields["mpris:trackid"], r"^'/org/tunorra/Tunorra/Track/\d+'$")

            # The disk output has no volume of its own: writes change nothing.
            self.assertEqual(ctl(s, "volume", "0.5")[0], 0)
            self.assertEqual(float(ctl(s, "volume")[1]), 1.0)

            # Pause and Stop keep the position; each resume goes on with the next sample.
            for command, after in [("play-pause", "Paused"), ("play-pause", "Playing"), ("stop", "Paused"),
                                   ("play", "Playing")]:
                time.sleep(0.2)
                self.assertEqual(ctl(s, command)[0], 0)
                self.assertEqual(status(s), after, command)

            # A jump while playing, then one back from a paused position.
            self.assertEqual(ctl(s, "position", "30")[0], 0)
            time.sleep(0.3)
            self.assertEqual(ctl(s, "pause")[0], 0)
            paused_ms = round(float(ctl(s, "position")[1]) * 1000)
            self.assertGreater(paused_ms, 30000)
            self.assertEqual(ctl(s, "position", "5-")[0], 0)
            self.assertEqual(round(float(ctl(s, "position")[1]) * 1000), paused_ms - 5000)
            self.assertEqual(ctl(s, "play")[0], 0)
            wait_status(s, "Stopped")
            # playerctl says 0 for any stopped player; the property stands at the length.
            self.assertEqual(call(s, "Properties.Get org.mpris.MediaPlayer2.Player Position"),
                             f"(<int64 {media.length_ms * 1000}>,)")
            # Play after the end starts again from the beginning: a jump too.
            self.assertEqual(ctl(s, "play")[0], 0)
            self.assertEqual(status(s), "Playing")
            time.sleep(0.1)
            self.assertEqual(ctl(s, "pause")[0], 0)

            expected = [("PropertiesChanged", ("CanGoNext", "CanGoPrevious", "CanPause", "CanPlay", "CanSeek",
                                               "Metadata", "PlaybackStatus"), "Playing")]
            expected += [("PropertiesChanged", ("PlaybackStatus",), st)
                         for st in ["Paused", "Playing", "Paused", "Playing"]]
            expected += [("Seeked", 30000000), ("PropertiesChanged", ("PlaybackStatus",), "Paused"),
                         ("Seeked", (paused_ms - 5000) * 1000), ("PropertiesChanged", ("PlaybackStatus",), "Playing"),
                         ("PropertiesChanged", ("PlaybackStatus",), "Stopped"),
                         ("PropertiesChanged", ("PlaybackStatus",), "Playing"), ("Seeked", 0),
                         ("PropertiesChanged", ("PlaybackStatus",), "Paused")]
            try:
                wait_for(lambda: len(monitor.signals()) >= len(expected), what="the last signal")
            except Timeout:
                pass  # the comparison below says what is missing
            self.assertEqual(monitor.signals(), expected, "one signal per change, none for the position's ticks")

            self.assertEqual(quit(s), 0)
            (first, second, third, again), left = media.runs(s.audio_file, [0, 30000, paused_ms - 5000, 0])
            self.assertGreater(first[1], 0)
            self.assertEqual(second[0], media.sample(30000))
            self.assertGreater(second[1], 0)
            self.assertEqual(media.ms(second[0] + second[1]), paused_ms, "paused where the sound stopped")
            self.assertEqual(third[0] + third[1], media.frames, "the third run plays to the end")
            self.assertGreater(again[1], 0)
            self.assertEqual(left, 0, "nothing heard but these four runs")

    def test_next_and_previous_skip_from_the_sound_heard_to_the_sample(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            media = Media(s, "chapter.mp3", 60)
            length = media.length_ms
            s.start(media.path)
            wait_status(s, "Playing")
            monitor = Monitor(s)
            self.assertEqual(ctl(s, "pause")[0], 0)
            track = ctl(s, "metadata", "mpris:trackid")[1].strip("'")
            bus = s.env["DBUS_SESSION_BUS_ADDRESS"]

            def position_ms():
                micro = int(re.search(r"int64 (-?\d+)", call(s, "Properties.Get org.mpris.MediaPlayer2.Player "
                                                                 "Position")).group(1))
                self.assertEqual(micro % 1000, 0)
                return micro // 1000

            def move_to(ms):
                self.assertIsNone(wire.call(bus, NAME, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                            "SetPosition", ("o", track), ("x", ms * 1000)))
                wait_for(lambda: position_ms() == ms, what=f"position {ms}")

            def last_seeked():
                return [sig[1] for sig in monitor.signals() if sig[0] == "Seeked"][-1:]

            def play_a_little():
                """Plays on briefly: where the sound stopped."""
                self.assertEqual(ctl(s, "play")[0], 0)
                time.sleep(0.15)
                self.assertEqual(ctl(s, "pause")[0], 0)
                return position_ms()

            # What was heard: (the run's start, where the sound stopped), in order.
            heard = [(0, position_ms())]
            # Paused: (from, skip, where it lands); past the end stands at the end, stopped.
            rows = [(5000, "next", 35000), (5000, "previous", 0), (45000, "next", length),
                    (45000, "previous", 35000), (length - 2000, "previous", length - 12000),
                    (length - 2000, "next", length)]
            for start, command, landed in rows:
                with self.subTest(start=start, command=command):
                    move_to(start)
                    self.assertEqual(ctl(s, command)[0], 0)
                    self.assertEqual(position_ms(), landed)
                    wait_for(lambda: last_seeked() == [landed * 1000], what=f"Seeked {landed}")
                    self.assertEqual(status(s), "Stopped" if landed == length else "Paused")
                    if landed != length:
                        heard.append((landed, play_a_little()))

            # Playing: from the sound as it is when the skip comes.
            move_to(5000)
            self.assertEqual(ctl(s, "play")[0], 0)
            time.sleep(0.1)
            self.assertEqual(ctl(s, "next")[0], 0)
            wait_for(lambda: last_seeked() != [5000000], what="the skip's Seeked")
            skipped_to = last_seeked()[0] // 1000
            time.sleep(0.15)
            self.assertEqual(ctl(s, "pause")[0], 0)
            playing_from_5 = len(heard)
            heard += [(5000, None), (skipped_to, position_ms())]
            # Near the end while playing: ended at the length, as a play that ran out.
            move_to(length - 12000)
            self.assertEqual(ctl(s, "play")[0], 0)
            time.sleep(0.1)
            self.assertEqual(ctl(s, "next")[0], 0)
            wait_status(s, "Stopped")
            self.assertEqual(position_ms(), length)
            wait_for(lambda: last_seeked() == [length * 1000], what="Seeked at the length")
            heard.append((length - 12000, None))
            self.assertEqual(quit(s), 0)

            runs, left = media.runs(s.audio_file, [start for start, _ in heard])
            self.assertEqual(left, 0, "nothing heard but these runs")
            for (start, stopped), (first, frames) in zip(heard, runs):
                with self.subTest(run=start):
                    self.assertGreater(frames, 0, "the sound goes on from the sample the skip landed on")
                    if stopped is not None:
                        self.assertEqual(media.ms(first + frames), stopped, "paused where the sound stopped")
            # The play from 0:05 ran for a moment; the skip took it on 30 s from where the sound was
            # then (within the few buffers that went out between the reading and the jump).
            self.assertAlmostEqual(media.ms(sum(runs[playing_from_5])), skipped_to - 30000, delta=1000)
            self.assertLess(media.ms(sum(runs[-1])), length, "the skip, not the play, reached the end")

    def test_open_uri_resumes_a_bookmark_and_refuses_what_it_cannot_open(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            media = Media(s, "Talk: two.mp3", 4)
            bookmark = os.path.join(s.home, "Talk two.BMK")
            with open(bookmark, "wb") as f:
                f.write(media.path.encode() + b"\r\n1234\r\n")
            s.start()
            wait_for(lambda: status(s) == "Stopped", what="the player on the bus")
            monitor = Monitor(s)

            self.assertEqual(ctl(s, "open", file_uri(bookmark))[0], 0)
            # After the call has returned: the media file's name, then played to its end.
            wait_for(lambda: ctl(s, "metadata", "xesam:title")[1] == "Talk: two.mp3", what="the bookmark's file")
            wait_status(s, "Stopped")
            stopped = ("PropertiesChanged", ("PlaybackStatus",), "Stopped")
            wait_for(lambda: monitor.signals()[-1:] == [stopped], what="the end signalled")
            signals = monitor.signals()
            self.assertIn(("Seeked", 1234000), signals, "a start away from the beginning is a jump")

            # Not a local file: a D-Bus error, nothing changes. A missing file: the call fails,
            # then the same box as through the dialog, and the book open stays.
            code, _ = ctl(s, "open", "http://example.org/talk.mp3")
            self.assertNotEqual(code, 0)
            time.sleep(0.2)  # a signal it caused would have arrived by now
            self.assertEqual(monitor.signals(), signals)
            self.assertNotEqual(ctl(s, "open", file_uri(os.path.join(s.home, "gone.mp3")))[0], 0)
            s.dismiss_box()
            self.assertEqual(status(s), "Stopped")
            self.assertEqual(ctl(s, "metadata", "xesam:title")[1], "Talk: two.mp3")
            self.assertEqual(quit(s), 0)

            self.assertEqual(media.runs(s.audio_file, [1234]),
                             ([(media.sample(1234), media.frames - media.sample(1234))], 0))

    def test_positions_out_of_range_are_ignored_and_seeks_saturate(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            media = Media(s, "range.mp3", 20)
            s.start(media.path)
            wait_status(s, "Playing")
            self.assertEqual(ctl(s, "pause")[0], 0)
            self.assertEqual(ctl(s, "position", "5")[0], 0)
            track = ctl(s, "metadata", "mpris:trackid")[1].strip("'")
            length = media.length_ms * 1000
            bus = s.env["DBUS_SESSION_BUS_ADDRESS"]

            def position():
                return int(re.search(r"int64 (-?\d+)", call(s, "Properties.Get org.mpris.MediaPlayer2.Player "
                                                               "Position")).group(1))

            def player(member, *args):
                self.assertIsNone(wire.call(bus, NAME, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                            member, *args), member)

            int64_max, int64_min = 2 ** 63 - 1, -2 ** 63
            # (call, arguments, where the position then stands)
            rows = [
                ("SetPosition", [("o", track), ("x", -1)], 5000000),
                ("SetPosition", [("o", track), ("x", length + 1)], 5000000),
                ("SetPosition", [("o", track), ("x", int64_max)], 5000000),
                ("SetPosition", [("o", track), ("x", 7000000)], 7000000),
                ("Seek", [("x", int64_min)], 0),
                ("Seek", [("x", 3000000)], 3000000),
                ("Seek", [("x", int64_max)], length),  # no next track: stop at the end
            ]
            for member, args, expected in rows:
                with self.subTest(member=member, args=args):
                    player(member, *args)
                    wait_for(lambda: position() == expected, what=f"position {expected}")
            self.assertEqual(status(s), "Stopped")
            # Playing, past the end stops there too.
            player("SetPosition", ("o", track), ("x", 3000000))
            self.assertEqual(ctl(s, "play")[0], 0)
            wait_status(s, "Playing")
            player("Seek", ("x", int64_max))
            wait_status(s, "Stopped")
            self.assertEqual(position(), length)

    def test_metadata_from_the_tags_and_the_cover_in_the_cache(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            covers = Covers(s.home)
            # (file, what makes it and gives its length in microseconds, the artists its tags hold)
            rows = [
                ("chapter 3.mp3", lambda path: tagged_by_mutagen(Media(s, os.path.basename(path), 2), covers), BOTH),
                ("ffmpeg.mp3", lambda path: made_by_ffmpeg(path, covers, "-c:a libmp3lame -id3v2_version 3"), FIRST),
                ("book.m4b", lambda path: made_by_ffmpeg(path, covers, "-c:a aac -f ipod"), FIRST),
                ("talk.m4a", lambda path: made_by_ffmpeg(path, covers, "-c:a aac"), FIRST),
                ("talk.opus", lambda path: made_by_opusenc(path, covers), BOTH),
                ("talk.ogg", lambda path: made_by_vorbiscomment(path, covers), BOTH),
                ("rip.flac", lambda path: made_by_metaflac(path, covers), BOTH),
            ]
            lengths = {name: make(os.path.join(s.home, name)) for name, make, _ in rows}
            s.start()
            wait_for(lambda: status(s) == "Stopped", what="the player on the bus")

            for name, _, artists in rows:
                with self.subTest(file=name):
                    path = os.path.join(s.home, name)
                    self.assertEqual(ctl(s, "open", file_uri(path))[0], 0)
                    wait_for(lambda: ctl(s, "metadata", "xesam:title")[1] == title_of(path), what=f"{name}'s title")
                    # playerctl prints a line per value: a list's values in order.
                    fields = {}
                    for line in ctl(s, "metadata")[1].splitlines():
                        _, key, value = line.split(None, 2)
                        fields.setdefault(key, []).append(value)
                    self.assertEqual(fields["xesam:url"], [file_uri(path)])
                    self.assertEqual(fields["xesam:album"], [ALBUM])
                    self.assertEqual(fields["xesam:artist"], artists)
                    self.assertEqual(fields["xesam:albumArtist"], FIRST)
                    self.assertEqual(fields["xesam:trackNumber"], ["3"])
                    self.assertEqual(fields["mpris:length"], [str(lengths[name])])
                    # Typed as MPRIS types them: lists of artists, an integer track.
                    metadata = call(s, "Properties.Get org.mpris.MediaPlayer2.Player Metadata")
                    for entry in ["'xesam:artist': <[" + ", ".join(f"'{a}'" for a in artists) + "]>",
                                  f"'xesam:albumArtist': <['{FIRST[0]}']>", f"'xesam:album': <'{ALBUM}'>",
                                  "'xesam:trackNumber': <3>"]:
                        self.assertIn(entry, metadata)
                    art = urllib.parse.urlparse(fields["mpris:artUrl"][0])
                    self.assertEqual(art.scheme, "file")
                    cached = urllib.parse.unquote(art.path)
                    self.assertEqual(os.path.dirname(cached), os.path.join(s.home, ".cache/org.tunorra.Tunorra/covers"))
                    with open(cached, "rb") as f:
                        self.assertEqual(f.read(), covers.front, "the front cover, byte for byte")
            self.assertEqual(quit(s), 0)

    def test_a_second_instance_hands_its_file_to_the_first_and_exits(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            first = Media(s, "first.mp3", 30)
            other = Media(s, "other.mp3", 30)
            s.start(first.path)
            wait_status(s, "Playing")
            self.assertEqual(ctl(s, "metadata", "xesam:title")[1], "first.mp3")

            second = subprocess.run([s.exe, "other.mp3"], env=s.env, cwd=s.home, capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            wait_for(lambda: ctl(s, "metadata", "xesam:title")[1] == "other.mp3", what="the first to play it")
            self.assertEqual(status(s), "Playing")
            self.assertEqual(s.windows("^Tunorra$"), [s.wid], "one window on screen")

            # Without a file, the running window comes back.
            s.x("xdotool", "windowminimize", "--sync", str(s.wid))
            wait_for(lambda: s.windows("^Tunorra$") == [], what="the window to hide")
            second = subprocess.run([s.exe], env=s.env, cwd=s.home, capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            wait_for(lambda: s.windows("^Tunorra$") == [s.wid], what="the window raised")
            self.assertEqual(s.app.poll(), None)
            # So does the media controls' Raise.
            s.x("xdotool", "windowminimize", "--sync", str(s.wid))
            wait_for(lambda: s.windows("^Tunorra$") == [], what="the window to hide again")
            self.assertEqual(call(s, "Raise"), "()")
            wait_for(lambda: s.windows("^Tunorra$") == [s.wid], what="the window raised by Raise")
            # Quit ends the program as closing its window does.
            self.assertEqual(call(s, "Quit"), "()")
            self.assertEqual(s.app.wait(timeout=10), 0)

    @unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("pactl"), "needs pulseaudio and pactl")
    def test_volume_is_the_streams_own_on_a_sound_server(self):
        with PulseDaemon() as daemon, Session(QUILLO, audio="", bus=True, extra_env=daemon.env()) as s:
            first = Media(s, "first.mp3", 30)
            other = Media(s, "other.mp3", 30)
            s.start(first.path)
            wait_for(daemon.playing, what="the stream playing")
            monitor = Monitor(s)

            def stream_volume():
                out = daemon.pactl("list", "sink-inputs")
                return [int(v) for v in re.findall(r"front-left: (\d+)", out)]

            self.assertEqual(stream_volume(), [65536])
            self.assertEqual(ctl(s, "volume", "0.5")[0], 0)
            wait_for(lambda: stream_volume() == [32768], what="the stream at half")
            self.assertEqual(float(ctl(s, "volume")[1]), 0.5)
            # The desktop's mixer moves it: read back and signalled.
            index = daemon.pactl("list", "short", "sink-inputs").split()[0]
            daemon.pactl("set-sink-input-volume", index, "16384")
            wait_for(lambda: monitor.volumes() == [0.5, 0.25], what="the mixer's volume signalled")
            self.assertEqual(float(ctl(s, "volume")[1]), 0.25)
            # The next open keeps it.
            self.assertEqual(ctl(s, "open", file_uri(other.path))[0], 0)
            wait_for(lambda: ctl(s, "metadata", "xesam:title")[1] == "other.mp3", what="the next file")
            wait_for(daemon.playing, what="the new stream playing")
            self.assertEqual(stream_volume(), [16384])
            time.sleep(0.2)  # what the mixer's change would have looked like arrives by now
            self.assertEqual(monitor.volumes(), [0.5, 0.25], "the new stream at the volume kept, unchanged")
            self.assertEqual(quit(s), 0)

    def test_properties_refuse_a_value_of_another_type_and_introspection_is_the_interfaces(self):
        with Session(QUILLO, bus=True, extra_env=FAST) as s:
            s.start()
            wait_status(s, "Stopped")
            bus = s.env["DBUS_SESSION_BUS_ADDRESS"]
            player, root = "org.mpris.MediaPlayer2.Player", "org.mpris.MediaPlayer2"
            error = "org.freedesktop.DBus.Error."

            def properties(member, *args):
                reply = wire.call(bus, NAME, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", member,
                                  *args)
                return reply and reply[0]

            # (member, arguments, the error's name or None for a reply)
            rows = [
                ("Set", [("s", player), ("s", "Volume"), ("v", ("s", "loud"))], error + "InvalidArgs"),
                ("Set", [("s", player), ("s", "Volume"), ("v", ("u", 1))], error + "InvalidArgs"),
                ("Set", [("s", player), ("s", "Rate"), ("v", ("b", True))], error + "InvalidArgs"),
                ("Set", [("s", player), ("s", "Volume"), ("v", ("d", 1.0))], None),
                ("Set", [("s", player), ("s", "Position"), ("v", ("x", 0))], error + "PropertyReadOnly"),
                ("Set", [("s", root), ("s", "Identity"), ("v", ("s", "x"))], error + "PropertyReadOnly"),
                ("Set", [("s", player), ("s", "Identity"), ("v", ("s", "x"))], error + "UnknownProperty"),
                ("Get", [("s", player), ("s", "NoSuchProperty")], error + "UnknownProperty"),
                ("Get", [("s", "org.example.None"), ("s", "Volume")], error + "UnknownInterface"),
                ("Get", [("s", player), ("s", "Volume")], None),
                ("GetAll", [("s", root)], None),
            ]
            for member, args, expected in rows:
                with self.subTest(member=member, args=args):
                    self.assertEqual(properties(member, *args), expected)
            self.assertEqual(call(s, "Properties.Get org.mpris.MediaPlayer2.Player Volume"), "(<1.0>,)")

            xml = subprocess.run(["gdbus", "introspect", "--session", "--xml", "--dest", NAME, "--object-path",
                                  "/org/mpris/MediaPlayer2"], env=s.env, capture_output=True, text=True,
                                 timeout=20).stdout
            for interface in [root, player, "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"]:
                self.assertEqual(xml.count(f'<interface name="{interface}">'), 1, interface)
            self.assertIn('<property access="readwrite" type="d" name="Volume"/>', xml)
            self.assertIn('<signal name="PropertiesChanged">', xml)
            self.assertEqual(quit(s), 0)

    def test_without_a_bus_each_instance_runs_alone(self):
        with Session(QUILLO, extra_env=FAST) as s:
            media = Media(s, "alone.mp3", 2)
            s.start(media.path)
            # A second one, given a bus address where nothing listens, opens its own window.
            dead = dict(s.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(s.tmp, "no-bus"))
            again = subprocess.Popen([s.exe], env=dead, cwd=s.home, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            s.procs.append(again)
            wait_for(lambda: len(s.windows("^Tunorra$")) == 2, what="a second window")
            again.kill()
            wait_for(lambda: os.path.exists(s.audio_file) and media.runs(s.audio_file, [0])[0][0][1] == media.frames,
                     timeout=30, interval=0.1, what="the whole file played")
            s.app.send_signal(signal.SIGTERM)  # no bus: ends as closing the window does
            self.assertEqual(s.app.wait(timeout=20), 0)
            self.assertEqual(media.runs(s.audio_file, [0]), ([(0, media.frames)], 0))


if __name__ == "__main__":
    if not (shutil.which("playerctl") and shutil.which("gdbus") and shutil.which("dbus-daemon")):
        print("skipped: needs playerctl, gdbus and dbus-daemon (scripts/setup installs them)")
        raise SystemExit(77)
    unittest.main()
