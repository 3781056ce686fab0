#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""startup.py BUILD [RUNS] [OTHER_QUILLO]: start-up to the first painted window, and peak memory,
of the player with no session bus and with a private one, beside its window in plain Qt; with
OTHER_QUILLO (another build of the player) that one too, run for run, so the ratios come from one
run of the machine."""

import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import read_line, start_xvfb, stop_server  # noqa: E402


def first_paint(tools, title, exe, env):
    """(ms to the first painted window, peak RSS kB) of one start of exe."""
    done = subprocess.run([os.path.join(tools, "first_paint"), title, exe], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"first_paint {title}: {done.stderr.strip()}")
    out = done.stdout.split()
    return float(out[0]), int(out[1])


def startup(tools, players, extra_env=None):
    """One start of each player in players (name: executable) without a bus and with a private
    one, and of the plain window: {(name, "no bus" | "bus"): (ms, kB), ("plain Qt window", ...)}."""
    with tempfile.TemporaryDirectory(prefix="quillo-startup-") as tmp:
        runtime = os.path.join(tmp, "run")
        os.makedirs(runtime, mode=0o700)
        xvfb, display = start_xvfb(os.path.join(tmp, "xvfb.log"), "-br")
        r, w = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--address=unix:path={runtime}/bus", f"--print-address={w}"],
                               pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        address = read_line(r, "dbus-daemon")
        alone = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                     **(extra_env or {}))
        alone.pop("DBUS_SESSION_BUS_ADDRESS", None)
        on_bus = dict(alone, DBUS_SESSION_BUS_ADDRESS=address)
        try:
            out = {}
            for name, exe in players.items():
                out[name, "no bus"] = first_paint(tools, "Tunorra", exe, alone)
                out[name, "bus"] = first_paint(tools, "Tunorra", exe, on_bus)
            out["plain Qt window", "no bus"] = first_paint(tools, "Plain", os.path.join(tools, "plain_window"), alone)
            return out
        finally:
            bus.kill()
            bus.wait()
            stop_server(xvfb)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    players = {"quillo": os.path.join(build, "quillo")}
    if len(sys.argv) > 3:
        players["other"] = sys.argv[3]
    tools = os.path.join(build, "bench", "app")
    # Every other run in the other order: the first start of a run is a little slower.
    orders = [players, dict(reversed(players.items()))]
    readings = [startup(tools, orders[run % 2]) for run in range(runs)]
    base = ("quillo", "no bus")
    print(f"{'start-up, median of ' + str(runs) + ' runs':<34} {'ms':>7} {'ratio':>7} {'peak RSS MB':>12}")
    for key in [(name, bus) for name in players for bus in ("no bus", "bus")] + [("plain Qt window", "no bus")]:
        ms = statistics.median(r[key][0] for r in readings)
        ratio = statistics.median(r[key][0] / r[base][0] for r in readings)
        mb = statistics.median(r[key][1] for r in readings) / 1024
        print(f"{key[0] + ', ' + key[1]:<34} {ms:>7.1f} {ratio:>7.2f} {mb:>12.1f}")
    print(f"(ratio: per run, against {base[0]}, {base[1]})")


if __name__ == "__main__":
    main()
