#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""outputs.py BUILD MP3: the sound outputs through the running private PulseAudio daemon (PULSE_SERVER,
PULSE_PID; default sink "null", a null sink that cannot rewind), recorded from its monitor:

- the sound after Stop (tail) and the samples Play repeats (negative: skips), for quillo's pulse
  and sdl drivers (build/bench/mci/mci_play), mpv paused through its IPC socket and mpg123 -R;
- CPU seconds per minute while playing, of the player's audio threads (every thread but the
  main one) and of the daemon beside it, and their wake-ups per second (voluntary context
  switches), against mpg123;
- the real program (its window in a private Xvfb): from the Return that confirms Open BookMark to
  the first sound at the sink, the first file after start-up and the next one, against mpv from
  its start; and from closing the window while playing to the process's exit.

BENCH_RUNS (default 3) runs per figure; each figure is the median. Prints "label value" lines.
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import Session, wait_for  # noqa: E402

BUILD, MP3 = sys.argv[1:3]
PLAY = os.path.join(BUILD, "bench", "mci", "mci_play")
QUILLO = os.path.join(BUILD, "quillo")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
RATE = 44100
PULSE_PID = int(os.environ["PULSE_PID"])
DRIVERS = {"pulse": {"QUILLO_AUDIO": "pulse"},
           "sdl": {"QUILLO_AUDIO": "sdl", "SDL_AUDIODRIVER": "pulseaudio"}}


class Recorder:
    """parec on the sink's monitor, each chunk stamped with its arrival (time.monotonic)."""

    def __enter__(self):
        self.proc = subprocess.Popen(["parec", "-d", "null.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                                      "--channels=2", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
        self.data = bytearray()
        self.arrivals = []  # (arrival, frames so far)
        self.reader = threading.Thread(target=self.read)
        self.reader.start()
        time.sleep(0.5)
        return self

    def read(self):
        while chunk := self.proc.stdout.read(4096):
            self.data.extend(chunk)
            self.arrivals.append((time.monotonic(), len(self.data) // 4))

    def __exit__(self, *exc):
        self.proc.terminate()
        self.reader.join()
        self.proc.wait()

    def frames(self):
        n = len(self.data) // 4
        return np.frombuffer(bytes(self.data[:n * 4]), dtype="<i2").reshape(n, 2)

    def arrival(self, frame):
        return next(t for t, count in self.arrivals if count > frame)

    def runs(self, gap=RATE // 10):
        """(first, last) frame of each stretch of sound between silences longer than gap."""
        loud = np.flatnonzero(np.any(self.frames() != 0, axis=1))
        if len(loud) == 0:
            return []
        breaks = np.flatnonzero(np.diff(loud) > gap)
        starts = np.concatenate(([loud[0]], loud[breaks + 1]))
        ends = np.concatenate((loud[breaks], [loud[-1]]))
        return list(zip(starts, ends))


def reference():
    """The file decoded by the mpg123 player: libmpg123, gapless, as quillo decodes it."""
    raw = subprocess.run(["mpg123", "-q", "-s", MP3], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<i2").reshape(-1, 2).astype(np.float64)


REFERENCE = reference()


def locate(piece, near):
    """Where piece (frames) lies in the reference, searched within a second of near."""
    piece = piece.astype(np.float64)
    best, at = None, near
    for offset in range(2 * RATE):  # outward from near: an exact match is found at once
        start = near + (offset + 1) // 2 * (1 if offset % 2 else -1)
        if start < 0 or start + len(piece) > len(REFERENCE):
            continue
        error = np.sum((REFERENCE[start:start + len(piece)] - piece) ** 2)
        if best is None or error < best:
            best, at = error, start
            if error == 0:
                break
    return at


def tail_and_repeat(play):
    """play(): plays, stops, waits, plays on; returns the monotonic times of the stop and the resume.
    Returns ms of sound after the stop and ms the resume repeated."""
    with Recorder() as rec:
        stop, _ = play()
        time.sleep(0.5)
    runs = rec.runs()
    if len(runs) < 2:
        raise RuntimeError(f"expected sound, a pause and sound again, got {len(runs)} stretches")
    (first, last), (again, _) = runs[0], runs[1]
    tail = (rec.arrival(last) - stop) * 1000
    frames = rec.frames()
    stopped_at = locate(frames[first:first + 512], 0) + (last - first + 1)
    resumed_at = locate(frames[again:again + 512], stopped_at)
    return tail, (stopped_at - resumed_at) * 1000 / RATE


def quillo_stop_play(driver):
    def play():
        out = subprocess.run([PLAY, MP3, "3", "1", "2"], env=dict(os.environ, **DRIVERS[driver]),
                             capture_output=True, text=True, check=True).stderr
        words = out.split()
        return float(words[words.index("stop") + 1]), float(words[words.index("play") + 1])
    return play


def mpv_stop_play():
    path = f"/tmp/mpv-bench-{os.getpid()}.sock"
    if os.path.exists(path):
        os.remove(path)
    p = subprocess.Popen(["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse",
                          f"--input-ipc-server={path}", MP3], stdin=subprocess.DEVNULL)
    s = socket.socket(socket.AF_UNIX)

    def connected():
        try:
            s.connect(path)
            return True
        except OSError:
            return False
    wait_for(connected, what="mpv's socket")

    def pause(on):
        s.sendall((json.dumps({"command": ["set_property", "pause", on]}) + "\n").encode())
        return time.monotonic()
    time.sleep(3)
    stop = pause(True)
    time.sleep(1)
    resume = pause(False)
    time.sleep(2)
    s.close()
    p.kill()
    p.wait()
    os.remove(path)
    return stop, resume


def mpg123_stop_play():
    p = subprocess.Popen(["mpg123", "-R", "-o", "pulse"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)

    def send(command):
        p.stdin.write(command + "\n")
        p.stdin.flush()
        return time.monotonic()
    send(f"LOAD {MP3}")
    time.sleep(3)
    stop = send("PAUSE")
    time.sleep(1)
    resume = send("PAUSE")
    time.sleep(2)
    send("QUIT")
    p.wait()
    return stop, resume


def tasks(pid):
    return [int(t) for t in os.listdir(f"/proc/{pid}/task")]


def task_cpu(pid, task):
    try:
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            cpu = int(f.read().split()[0]) / 1e9
        with open(f"/proc/{pid}/task/{task}/status") as f:
            switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        return cpu, switches
    except (FileNotFoundError, ProcessLookupError):
        return 0.0, 0


def reading(pid, seconds, skip_main):
    """CPU s per minute and wake-ups per second of pid's threads (without its main one when
    skip_main) and the daemon's CPU s per minute, over seconds."""
    def sample():
        ours = [task_cpu(pid, t) for t in tasks(pid) if not (skip_main and t == pid)]
        return sum(c for c, _ in ours), sum(w for _, w in ours), task_cpu(PULSE_PID, PULSE_PID)[0] + sum(
            task_cpu(PULSE_PID, t)[0] for t in tasks(PULSE_PID) if t != PULSE_PID)
    c0, w0, d0 = sample()
    time.sleep(seconds)
    c1, w1, d1 = sample()
    return (c1 - c0) * 60 / seconds, (w1 - w0) / seconds, (d1 - d0) * 60 / seconds


def playing_load(command, env, skip_main, seconds=15):
    p = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(2)
    result = reading(p.pid, seconds, skip_main)
    p.kill()
    p.wait()
    return result


class Player(Session):
    def __init__(self, driver):
        super().__init__(QUILLO, audio=DRIVERS[driver].get("SDL_AUDIODRIVER", ""),
                         extra_env=dict(DRIVERS[driver], PULSE_SERVER=os.environ["PULSE_SERVER"]))

    def __enter__(self):
        super().__enter__()
        if "SDL_AUDIODRIVER" not in self.extra_env:
            self.env.pop("SDL_AUDIODRIVER", None)
        return self


def first_sound(rec, since):
    """ms from since to the first sound that arrived after it."""
    def found():
        frames = rec.frames()
        start = next((count for t, count in rec.arrivals if t >= since), None)
        if start is None:
            return None
        loud = np.flatnonzero(np.any(frames[max(0, start - 4096):] != 0, axis=1))
        return rec.arrival(max(0, start - 4096) + loud[0]) if len(loud) else None
    return (wait_for(found, timeout=10, what="sound") - since) * 1000


def quillo_start_and_close(driver):
    """ms to the first sound of the first and of the next Open BookMark, and from closing the
    window while playing to the exit."""
    with Recorder() as rec, Player(driver) as s:
        s.start()
        first = first_sound(rec, s.open_bookmark(MP3, 0))
        time.sleep(1)
        s.click_button(5)  # Stop: silence before the next file
        time.sleep(0.5)
        second = first_sound(rec, s.open_bookmark(MP3, 0))
        time.sleep(1)
        s.focus(s.wid)
        closing = time.monotonic()
        s.key("alt+F4")
        s.app.wait(timeout=10)
        return first, second, (time.monotonic() - closing) * 1000


def mpv_start():
    with Recorder() as rec:
        start = time.monotonic()
        p = subprocess.Popen(["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse", MP3],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ms = first_sound(rec, start)
        p.kill()
        p.wait()
    return ms


def median(f, runs=RUNS):
    values = [f() for _ in range(runs)]
    return [statistics.median(v) for v in zip(*values)] if isinstance(values[0], tuple) else statistics.median(values)


def main():
    env = dict(os.environ)
    print("stop/play, ms of sound after Stop and ms repeated on Play (median of %d)" % RUNS)
    for name, play in [("quillo pulse", quillo_stop_play("pulse")), ("quillo sdl", quillo_stop_play("sdl")),
                       ("mpv (IPC pause)", mpv_stop_play), ("mpg123 -R (PAUSE)", mpg123_stop_play)]:
        tail, repeat = median(lambda: tail_and_repeat(play))
        print(f"  {name:28s} tail {tail:7.0f} ms   repeated {repeat:7.1f} ms")
    print("CPU while playing: audio threads s/min, their wake-ups/s, the daemon's s/min")
    for name, command, extra, skip in [
            ("quillo pulse", [PLAY, MP3, "60"], DRIVERS["pulse"], True),
            ("quillo sdl", [PLAY, MP3, "60"], DRIVERS["sdl"], True),
            ("mpg123 -o pulse", ["mpg123", "-q", "-o", "pulse", MP3], {}, False)]:
        cpu, wakeups, daemon = median(lambda: playing_load(command, dict(env, **extra), skip))
        print(f"  {name:28s} {cpu:6.3f} s/min  {wakeups:6.1f} /s   daemon {daemon:6.3f} s/min")
    print("the real program: Return to first sound at the sink, ms; closing the window while playing to exit, ms")
    for driver in ("pulse", "sdl"):
        first, second, close = median(lambda: quillo_start_and_close(driver))
        print(f"  quillo {driver:21s} first file {first:5.0f}   next file {second:5.0f}   close to exit {close:5.0f}")
    print(f"  {'mpv from its start':28s} {median(mpv_start):5.0f}")


if __name__ == "__main__":
    main()
