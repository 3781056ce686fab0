#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""position-accuracy.py PLAYER FILE SECONDS: plays FILE with PLAYER (mci_play) to the running
PulseAudio server's sink "null" while recording its monitor, and prints how far the positions the
player reported lie from the sound at that moment, in ms, and how long the sound went on after
the player's Stop. The capture is timed by when its chunks
arrive, which is a few ms after the sink rendered them; the file's sound must start at its first
sample (the generated bench files do)."""
import struct
import subprocess
import sys
import threading
import time

RATE = 44100
player, mp3, seconds = sys.argv[1:4]
record = subprocess.Popen(["parec", "-d", "null.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                           "--channels=2", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
data = bytearray()
arrivals = []  # (time.monotonic() on arrival, frames captured so far)


def read():
    while chunk := record.stdout.read(1024):
        data.extend(chunk)
        arrivals.append((time.monotonic(), len(data) // 4))


reader = threading.Thread(target=read)
reader.start()
time.sleep(1.0)
played = subprocess.run([player, mp3, seconds, "1.5"], capture_output=True, text=True, check=True)
reports = played.stdout
stopped = float(played.stderr.split("stop")[1].split()[0])
time.sleep(0.5)
record.terminate()
reader.join()

frames = len(data) // 4
samples = struct.unpack(f"<{frames * 2}h", bytes(data[:frames * 4]))
onset = next(i for i in range(frames) if samples[2 * i] or samples[2 * i + 1])
last = next(i for i in reversed(range(frames)) if samples[2 * i] or samples[2 * i + 1])
heard_until = next(a for a, count in arrivals if count > last)


def captured_at(t):
    arrived, count = max((a for a in arrivals if a[0] <= t), key=lambda a: a[0])
    return count + (t - arrived) * RATE


errors = []
for line in reports.splitlines():
    t, position = float(line.split()[0]), int(line.split()[1])
    if position > 0:
        errors.append(position - (captured_at(t) - onset) * 1000 / RATE)
tail = (heard_until - stopped) * 1000
print(f"{min(errors):.0f} {max(errors):.0f} {sum(errors) / len(errors):.0f} {len(errors)} {tail:.0f}")
