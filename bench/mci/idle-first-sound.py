#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""idle-first-sound.py LABEL=COMMAND... : each player's first sound after the sink sat with no stream.

Starts a private PulseAudio daemon whose default sink is its own null sink, the one that rewinds
(BENCH_SINK_ARGS adds module arguments), and records its monitor with `parec` asking for each
latency of BENCH_RECORDERS in turn (ms, default "1500 5"). For each, round by round (BENCH_ROUNDS,
default 3), each player in turn: the sink is left with no stream for 5 s, then COMMAND starts and
is ended after 4 s. {WAV} and {MP3} in COMMAND stand for an 8 s sweep, 200 Hz rising 500 Hz a
second, loud from its first sample; leading NAME=VALUE words go to its environment.
`pactl subscribe` stamps the moment its stream appears. A sample's time is when the sink played
it: the monitor's frames counted from the earliest idle read, as each idle read came as soon as
the sink had mixed it, its configured latency (`pactl`) before it played. Prints per player the
median (and rounds) in ms from the stream's appearance to its first sound, from the player's
start, and where in the file that first sound lay (the sweep's pitch over 50 ms; about 20 ms,
the estimate's own offset, when nothing of the start was lost), and the sink's configured latency
2 s into the play. For `mci_play`, which prints its position every 100 ms, the position's first
move (as `first_sound` reads it) is printed beside.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from pulse_bench import sink_latency_ms, split_command, start_daemon

RATE = 44100
FRAME = 4
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
RECORDERS = [int(ms) for ms in os.environ.get("BENCH_RECORDERS", "1500 5").split()]
IDLE = 5.0
PLAY = 4.0
SWEEP_FROM, SWEEP_RISE = 200, 500  # Hz, Hz per s: the sweep's pitch says where in the file a sound is
SCRATCH = tempfile.mkdtemp(prefix="idle-first-sound.")


def make_tone():
    wav, mp3 = os.path.join(SCRATCH, "tone.wav"), os.path.join(SCRATCH, "tone.mp3")
    sweep = f"aevalsrc=0.5*sin(2*PI*({SWEEP_FROM}*t+{SWEEP_RISE / 2}*t*t)):s={RATE}:d=8"
    tone = ["-f", "lavfi", "-i", sweep, "-ac", "2"]
    subprocess.run(["ffmpeg", "-v", "error", *tone, wav], check=True)
    subprocess.run(["ffmpeg", "-v", "error", *tone, "-b:a", "192k", mp3], check=True)
    return wav, mp3


class TStamped:
    """A process's output read on a thread, each read stamped with time.monotonic() on arrival."""

    def __init__(self, command):
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reads = []  # (stamp, bytes)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 1 << 16)
            if not data:
                return
            self.reads.append((time.monotonic(), data))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()


def first_sound(reads, after, ahead):
    """When the sink played the first loud sample read after `after`. The monitor's frames follow
    the sink's play in real time: while idle, each read came as soon as the sink had mixed it,
    `ahead` s before it played, so the earliest read puts frame 0's play time."""
    offset, start = 0, None
    for k, (stamp, data) in enumerate(reads):
        if stamp <= after:
            offset += len(data)
            start = min(start or stamp, stamp - offset / FRAME / RATE + ahead)
            continue
        skip = offset % 2  # a read may split a sample
        samples = memoryview(data[skip:len(data) - (len(data) - skip) % 2]).cast("h")
        loud = next((i for i, sample in enumerate(samples) if abs(sample) > 2000), None)
        if loud is not None and start is not None:
            # the pitch over the next 50 ms, from its zero crossings, says how much of the start was lost
            rest = bytes(samples[loud:]) + b"".join(d for _, d in reads[k + 1:k + 8])
            left = memoryview(rest[:len(rest) // 2 * 2]).cast("h")[:2 * RATE // 20:2]
            crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))
            pitch = crossings / 2 / (len(left) / RATE)
            return start + (offset + skip + 2 * loud) / FRAME / RATE, (pitch - SWEEP_FROM) / SWEEP_RISE
        offset += len(data)
    return None


def position_moved(path):
    """The first time `mci_play`'s printed position passed 0, if it prints one."""
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 2 and words[1].isdigit() and words[1] != "0":
                return float(words[0])
    return None


def launch(command, wav, mp3, out):
    words, env = split_command(command)
    words = [wav if w == "{WAV}" else mp3 if w == "{MP3}" else w for w in words]
    return subprocess.Popen(words, env=env, stdout=out, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def measure(command, wav, mp3, recorder, events):
    time.sleep(IDLE)
    ahead = sink_latency_ms() / 1000
    started = time.monotonic()
    seen = len(events.reads)
    out_path = os.path.join(SCRATCH, "out.txt")
    with open(out_path, "w") as out:
        proc = launch(command, wav, mp3, out)
        time.sleep(PLAY / 2)
        playing = sink_latency_ms()
        time.sleep(PLAY / 2)
        os.killpg(proc.pid, 15)
        proc.wait()
    moved = position_moved(out_path)
    appeared = next((stamp for stamp, data in events.reads[seen:] if b"'new' on sink-input" in data), None)
    sound = first_sound(recorder.reads, started, ahead)
    if appeared is None or sound is None:
        return None
    return (sound[0] - appeared) * 1000, (sound[0] - started) * 1000, moved and (moved - appeared) * 1000, sound[1] * 1000, playing


def main():
    table = [argument.split("=", 1) for argument in sys.argv[1:]]
    wav, mp3 = make_tone()
    daemon = start_daemon(SCRATCH)
    events = TStamped(["stdbuf", "-oL", "pactl", "subscribe"])
    try:
        for latency in RECORDERS:
            recorder = TStamped(["parec", "-d", "null.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                                 "--channels=2", f"--latency-msec={latency}"])
            results = {label: [] for label, _ in table}
            for round_ in range(ROUNDS):
                for label, command in table:
                    results[label].append(measure(command, wav, mp3, recorder, events))
                    print(f"recorder {latency} ms, round {round_ + 1}, {label}: {results[label][-1]}", file=sys.stderr)
            recorder.stop()
            print(f"recorder on the monitor asking {latency} ms: ms from the stream's appearance (from the start)")
            for label, _ in table:
                rows = [r for r in results[label] if r]
                if not rows:
                    print(f"  {label:<28} no sound")
                    continue
                print(f"  {label:<28} {statistics.median(r[0] for r in rows):6.0f}"
                      f" ({' '.join(f'{r[0]:.0f}' for r in rows)})"
                      f"   from start {statistics.median(r[1] for r in rows):6.0f}"
                      f"   file at {statistics.median(r[3] for r in rows):5.0f}"
                      f"   sink {statistics.median(r[4] for r in rows):5.0f}"
                      f"{f'   position moved {statistics.median(r[2] for r in rows):6.0f}' if rows[0][2] else ''}"
                      f"{'' if len(rows) == ROUNDS else f'  ({ROUNDS - len(rows)} rounds without sound)'}")
    finally:
        events.stop()
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(SCRATCH, ignore_errors=True)


main()
