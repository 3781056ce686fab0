#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""wayland.py [BUILD [MEDIA]]: the player's CPU and its display server's on X11 and on Wayland.

Each round runs, one after another, quillo under Xvfb with openbox and quillo as a native Wayland
client of a private headless weston (drawn in software), each playing an hour-long MP3 given on the
command line and idle (nothing open), window shown; then on Wayland both again with weston's output
blanked (weston idle, so it repaints nothing and sends no frame callbacks: the compositor shows
nothing). Sound goes to SDL's dummy driver, so no sound server enters. BENCH_RUNS (default 5)
rounds of BENCH_SECONDS (default 12) s per reading; a ratio is the median of the per-round ratios.
BENCH_BASELINE=DIR, another build folder, is read in the same rounds, interleaved, each case right
before BUILD's, and printed first. Prints one table per build. BUILD defaults to the tree's build/
(after scripts/build), MEDIA to /tmp/mci-bench, where bench/compare makes its files."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from readings import cpu_per_minute, make_media  # noqa: E402
from harness import GnomeShellSession, Session, WaylandSession  # noqa: E402

WARMUP = 3.0
# SDL's dummy driver takes the sound at its pace; the null output is a test's sink, which takes
# nothing unless the test moves its clock, so a player on it stalls at once.
ENV = {"QUILLO_AUDIO": "sdl"}


# weston blanks its output this long after starting; the reading begins after the window has come
# up (under a second, WaylandSession.start waits for it), the warm-up and BLANKED more.
BLANK_AFTER = 3
BLANKED = 3.0


def reading(kind, quillo, mp3, seconds, blank=False):
    """(player, display server) CPU seconds per minute: the X server with openbox beside it on X11,
    weston and the clients it started on Wayland."""
    if kind == "x11":
        session = Session(quillo, audio="dummy", extra_env=ENV)
    elif kind == "wayland":
        session = WaylandSession(quillo, audio="dummy", extra_env=ENV, blank_after=BLANK_AFTER if blank else 0)
    else:
        session = GnomeShellSession(quillo, audio="dummy", extra_env=ENV)
    with session as s:
        s.start(*([mp3] if mp3 else []))
        if kind == "gnome" and blank:
            s.minimize(True)
        time.sleep(WARMUP + (BLANKED if blank and kind == "wayland" else 0))
        # Xvfb and openbox, weston, or the Shell alone (not its buses).
        servers = [s.shell.pid] if kind == "gnome" else [p.pid for p in s.procs if p is not s.app]
        player, *rest = cpu_per_minute(seconds, s.app.pid, *servers)
        if s.app.poll() is not None:
            sys.exit(f"quillo on {kind} ended during the reading: {s.app.stdout.read()[-2000:]}")
        return player, sum(rest)


def ratio(a, b):
    return b / a if a else float("inf")


def table(name, got, runs, seconds):
    print(f"{name}: {runs} rounds of {seconds:g} s; CPU s per minute, medians; W/X = median of per-round ratios")
    print(f"{'':8} {'player X11':>10} {'Xvfb+ob':>8} {'player Wl':>10} {'weston':>8} "
          f"{'player W/X':>10} {'server W/X':>10} {'sum W/X':>8}")
    for state in ("playing", "idle"):
        x, w = got[state, "x11"], got[state, "wayland"]
        med = [statistics.median(v[i] for v in side) for side in (x, w) for i in (0, 1)]
        ratios = [statistics.median(ratio(a[i], b[i]) for a, b in zip(x, w)) for i in (0, 1)]
        total = statistics.median(ratio(sum(a), sum(b)) for a, b in zip(x, w))
        print(f"{state:8} {med[0]:10.3f} {med[1]:8.3f} {med[2]:10.3f} {med[3]:8.3f} "
              f"{ratios[0]:10.2f} {ratios[1]:10.2f} {total:8.2f}")
        for i, (a, b) in enumerate(zip(x, w)):
            print(f"  round {i + 1}: player {ratio(a[0], b[0]):.2f}, server {ratio(a[1], b[1]):.2f}, "
                  f"sum {ratio(sum(a), sum(b)):.2f}")
    for state in ("playing", "idle"):
        b = got[state, "blank"]
        rounds = ", ".join(f"{p:.3f}/{w:.3f}" for p, w in b)
        print(f"{state:8} Wayland, output blanked: player {statistics.median(v[0] for v in b):.3f}, "
              f"weston {statistics.median(v[1] for v in b):.3f} (rounds, player/weston: {rounds})")


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    args = sys.argv[1:]
    build = args[0] if args else os.path.join(root, "build")
    folder = args[1] if len(args) > 1 else "/tmp/mci-bench"
    builds = [b for b in (os.environ.get("BENCH_BASELINE"), build) if b]
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    seconds = float(os.environ.get("BENCH_SECONDS", "12"))
    tempfile.tempdir = "/var/tmp"  # as compare.py: away from a /tmp that other programs keep changing
    os.makedirs(folder, exist_ok=True)
    mp3 = make_media(os.path.join(build, "bench", "app"), os.path.join(folder, "hour.mp3"), 60, "vbr")
    kinds = os.environ.get("BENCH_KINDS", "x11 wayland blank").split()
    cases = [(state, kind) for state in ("playing", "idle") for kind in kinds]
    got = {b: {case: [] for case in cases} for b in builds}
    for r in range(runs):
        for state, kind in cases:
            for b in builds:
                value = reading({"blank": "wayland", "gnome-minimized": "gnome"}.get(kind, kind),
                                os.path.join(b, "quillo"), mp3 if state == "playing" else None, seconds,
                                blank=kind in ("blank", "gnome-minimized"))
                got[b][state, kind].append(value)
                print(f"round {r + 1} {b} {state} {kind}: player {value[0]:.3f}, server {value[1]:.3f} s/min",
                      file=sys.stderr)
    for b in builds:
        if {"x11", "wayland", "blank"} <= set(kinds):
            table(b, got[b], runs, seconds)
        for kind in kinds:
            for state in ("playing", "idle"):
                v = got[b][state, kind]
                rounds = ", ".join(f"{p:.3f}/{w:.3f}" for p, w in v)
                print(f"{b} {kind:16} {state:8} player {statistics.median(p for p, _ in v):.3f}, "
                      f"server {statistics.median(w for _, w in v):.3f} (rounds, player/server: {rounds})")


if __name__ == "__main__":
    main()
