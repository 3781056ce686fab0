# SPDX-License-Identifier: GPL-3.0-or-later
"""What the PulseAudio bench scripts share: a private daemon, its sink's latency, a player's command."""

import os
import re
import subprocess
import time


def start_daemon(scratch):
    """Starts a daemon whose default sink is PulseAudio's own null sink, the one that rewinds
    (BENCH_SINK_ARGS adds module arguments, e.g. norewinds=1), and points PULSE_SERVER at it."""
    folder = os.path.join(scratch, "pulse")
    os.makedirs(folder)
    env = dict(os.environ, PULSE_RUNTIME_PATH=folder, PULSE_STATE_PATH=folder, HOME=folder)
    sink = " ".join(["module-null-sink sink_name=null"] + os.environ.get("BENCH_SINK_ARGS", "").split())
    daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--log-level=error", f"--load={sink}",
                               f"--load=module-native-protocol-unix socket={folder}/native auth-anonymous=1"],
                              env=env, stderr=subprocess.DEVNULL)
    os.environ["PULSE_SERVER"] = f"unix:{folder}/native"
    for _ in range(100):
        if subprocess.run(["pactl", "info"], capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    subprocess.run(["pactl", "set-default-sink", "null"], check=True)
    return daemon


def sink_latency_ms():
    """The default sink's configured latency as `pactl list sinks` shows it; -1 if none is shown."""
    text = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout
    found = re.search(r"Latency: \d+ usec, configured (\d+) usec", text)
    return int(found.group(1)) // 1000 if found else -1


def split_command(command):
    """COMMAND split on spaces, its leading NAME=VALUE words taken into a copy of the environment."""
    words = command.split()
    env = dict(os.environ)
    while words and re.match(r"^[A-Z_]+=", words[0]):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    return words, env
