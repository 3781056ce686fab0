# SPDX-License-Identifier: GPL-3.0-or-later
"""CPU readings and generated media shared by the compare scripts of bench/app."""

import os
import subprocess
import sys
import time


def make_media(tools, path, minutes, bitrate):
    """path, made by bench_media (in the folder tools) unless it is there already."""
    if not os.path.exists(path):
        print(f"Making {path}...", file=sys.stderr)
        subprocess.run([os.path.join(tools, "bench_media"), "make", path, str(minutes), bitrate], check=True)
    return path


def cpu_seconds(pid):
    """CPU time of pid's threads in ns from schedstat: /proc/PID/stat counts 10 ms ticks, too coarse
    for a process that spends a few ms a second. Threads that end inside a reading are missed, so
    readings are taken while the players run steadily."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def with_children(pid):
    """CPU seconds of pid and of the processes it started (Strawberry's tag readers)."""
    children = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    children.append(int(entry))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return cpu_seconds(pid) + sum(with_children(c) for c in children)


def cpu_per_minute(seconds, *pids):
    """CPU seconds per minute of each pid (and its children) over the next `seconds`."""
    before = [with_children(p) for p in pids]
    time.sleep(seconds)
    return tuple((with_children(p) - b) * 60 / seconds for p, b in zip(pids, before))
