#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""daemon-cpu.py MP3 LABEL=COMMAND... : the PulseAudio daemon's CPU beside each player, side by side.

Starts a private daemon whose default sink is PulseAudio's own null sink, the one that rewinds
(BENCH_SINK_ARGS adds module arguments, e.g. norewinds=1), and plays MP3 with each player in
turn, round by round (BENCH_ROUNDS, default 3): COMMAND is split on spaces, {} stands for the file,
and leading NAME=VALUE words go to its environment. Audacious 4.2 (`audacious -H`, its pulse
output, a fresh HOME and a session bus of its own) is always one of them. Each reading: 3 s of
warm-up, then BENCH_SECONDS (default 20) of /proc/PID/task/*/schedstat for the daemon and the
player. Prints per player the daemon's and the player's CPU s per minute (median and rounds), the
ratio to the daemon beside Audacious (median of the per-round ratios), and the sink's configured
latency read with `pactl list sinks` while it played; a stream found corked or missing is marked.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from pulse_bench import sink_latency_ms, split_command, start_daemon

MP3 = sys.argv[1]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
SECONDS = float(os.environ.get("BENCH_SECONDS", "20"))
WARM_UP = 3.0
SCRATCH = tempfile.mkdtemp(prefix="daemon-cpu.")


def players():
    table = [("Audacious 4.2", None)]
    for argument in sys.argv[2:]:
        label, command = argument.split("=", 1)
        table.append((label, command))
    return table


def cpu_ns(pid):
    """CPU time of every thread of pid so far, in ns."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def launch(command):
    """The player's process, and the pid whose threads are the player."""
    if command is None:
        home = tempfile.mkdtemp(dir=SCRATCH)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CACHE_HOME=f"{home}/.cache")
        proc = subprocess.Popen(["dbus-run-session", "--", "audacious", "-H", MP3], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            found = subprocess.run(["pgrep", "-x", "-P", str(proc.pid), "audacious"], capture_output=True, text=True)
            if found.stdout.strip():
                return proc, int(found.stdout.split()[0])
            time.sleep(0.05)
        return proc, proc.pid
    words, env = split_command(command)
    words = [MP3 if w == "{}" else w for w in words]
    proc = subprocess.Popen(words, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, proc.pid


def stream_plays():
    text = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return "Corked: no" in text


def stop(proc, pid):
    """Ends the player; dbus-run-session ends with Audacious, its child, and takes its bus along."""
    if pid != proc.pid:
        os.kill(pid, 15)
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def measure(daemon, command):
    proc, pid = launch(command)
    time.sleep(WARM_UP)
    plays = stream_plays()
    d0, p0, t0 = cpu_ns(daemon.pid), cpu_ns(pid), time.monotonic()
    time.sleep(SECONDS / 2)
    latency = sink_latency_ms()
    time.sleep(SECONDS / 2)
    d1, p1, t1 = cpu_ns(daemon.pid), cpu_ns(pid), time.monotonic()
    plays = plays and stream_plays()
    stop(proc, pid)
    time.sleep(1.0)
    per_minute = 60 / (t1 - t0) / 1e9
    return (d1 - d0) * per_minute, (p1 - p0) * per_minute, latency, plays


def main():
    table = players()
    daemon = start_daemon(SCRATCH)
    results = {label: [] for label, _ in table}
    try:
        for round_ in range(ROUNDS):
            for label, command in table:
                results[label].append(measure(daemon, command))
                print(f"round {round_ + 1} {label}: daemon {results[label][-1][0]:.3f} s/min", file=sys.stderr)
    finally:
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(SCRATCH, ignore_errors=True)
    reference = [r[0] for r in results["Audacious 4.2"]]
    print(f"{'player':<34} {'daemon s/min (rounds)':<30} {'/ Audacious':>11} {'player s/min':>12} {'sink ms':>8}")
    for label, _ in table:
        rows = results[label]
        daemon_cpu = [r[0] for r in rows]
        ratio = statistics.median(d / a for d, a in zip(daemon_cpu, reference))
        flag = "" if all(r[3] for r in rows) else "  (stream corked or missing)"
        print(f"{label:<34} {statistics.median(daemon_cpu):.3f} ({' '.join(f'{d:.3f}' for d in daemon_cpu)})"
              f"{'':<4} {ratio:>10.2f}x {statistics.median(r[1] for r in rows):>12.3f}"
              f" {statistics.median(r[2] for r in rows):>8.0f}{flag}")


main()
