#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""compare.py BUILD MEDIA: the measurements of bench/compare, printed as one table.

Needs PULSE_SERVER and PULSE_PID of a private PulseAudio daemon whose default sink is a null sink.
BENCH_RUNS (default 5) runs per figure, BENCH_SECONDS (default 15) of playback per CPU reading.
Every run measures the player and its peers one after another; a ratio is the median of the
per-run ratios, so a slow moment of the machine weighs on both sides of it."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from readings import cpu_per_minute, make_media  # noqa: E402
from harness import OPEN_BOOKMARK, STOP, Session, Timeout, start_xvfb, stop_server, wait_for  # noqa: E402

BUILD, MEDIA = sys.argv[1:3]
QUILLO = os.path.join(BUILD, "quillo")
TOOLS = os.path.join(BUILD, "bench", "app")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SECONDS = float(os.environ.get("BENCH_SECONDS", "15"))
WARMUP = 3.0
RATE = 44100
PULSE_PID = int(os.environ["PULSE_PID"])
PULSE_ENV = {"PULSE_SERVER": os.environ["PULSE_SERVER"]}
# Sessions live under /var/tmp: the open dialog, hidden after Open BookMark, goes on following the
# folders its name box listed on the way to the bookmark, and a /tmp that other programs keep
# changing cost the player seconds of CPU a minute that the peers, with no dialog, never pay.
tempfile.tempdir = "/var/tmp"


def media(name, minutes, bitrate):
    return make_media(TOOLS, os.path.join(MEDIA, name), minutes, bitrate)


def cpu_over(pid, seconds, *others):
    """CPU seconds per minute of pid (and its children) and of the sound server over the next
    `seconds`, then of each of the other pids (the X server beside a windowed player)."""
    return cpu_per_minute(seconds, pid, PULSE_PID, *others)


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024


def sink_has_sound():
    """Whether the null sink's monitor carries anything but silence for half a second."""
    done = subprocess.run(["timeout", "0.5", "parec", "-d", "null.monitor", "--raw", "--format=s16le"],
                          env=dict(os.environ, **PULSE_ENV), capture_output=True)
    return any(done.stdout)


def peer_cpu(command):
    env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio")
    p = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(WARMUP)
    result = cpu_over(p.pid, SECONDS)
    p.kill()
    p.wait()
    return result


PEERS = {
    "mpg123": lambda f: ["mpg123", "-q", "-o", "pulse", f],
    "mpv": lambda f: ["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse", f],
    "ffplay": lambda f: ["ffplay", "-nodisp", "-loglevel", "quiet", f],
}


# Players with a window, each in its own X server with openbox, a fresh HOME and its own TMPDIR
# (Strawberry's single-instance files would otherwise hang its next start). Without a file they
# start idle with their window shown.
GUI_PEERS = {
    "Audacious": lambda f: ["audacious", "-Q", *f],
    "Qmmp": lambda f: ["qmmp", *f],
    "Strawberry": lambda f: ["strawberry", "-l", "-p", *f] if f else ["strawberry"],
}


def gui_peer(name, mp3=None, attempts=3):
    """(CPU, daemon, X server) per minute and the resident MB of a windowed peer, playing mp3 or
    idle; the sink is checked for its sound. A peer that ends during its reading (Strawberry did,
    once in a run of 5) is started afresh, its output shown on stderr."""
    for attempt in range(attempts):
        with Session(QUILLO, audio="pulseaudio", extra_env=PULSE_ENV) as s:
            tmp = os.path.join(s.tmp, "tmp")
            os.makedirs(tmp)
            log_path = os.path.join(s.tmp, "peer.log")
            with open(log_path, "w") as log:
                p = subprocess.Popen(GUI_PEERS[name]([mp3] if mp3 else []), env=dict(s.env, TMPDIR=tmp),
                                     cwd=s.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            s.procs.append(p)
            try:
                if mp3:
                    wait_for(sink_has_sound, timeout=60, interval=0.1, what=f"{name}'s sound in the sink")
                time.sleep(WARMUP)
                result = cpu_over(p.pid, SECONDS, s.procs[0].pid)
                if p.poll() is None:
                    return (*result, resident_mb(p.pid))
                problem = f"{name} ended during the reading (exit status {p.returncode})"
            except Timeout as e:
                problem = str(e)
            with open(log_path, errors="replace") as log:
                print(f"{problem}, attempt {attempt + 1} of {attempts}; its output ends: {log.read()[-2000:]}",
                      file=sys.stderr)
    sys.exit(f"{name}: no reading in {attempts} attempts")


class Player(Session):
    """quillo in its own X server, driven through Open BookMark."""

    def __init__(self, audio):
        """audio: "pulse" for the pulse output (what a desktop gets), else an SDL output driver."""
        # The disk output writes a 186 ms buffer every SDL_DISKAUDIODELAY ms: at 20 its steps add
        # little to a resume time, and the silence it writes while paused stays a few MB.
        env = dict(PULSE_ENV, SDL_DISKAUDIODELAY="20")
        if audio == "pulse":
            env["QUILLO_AUDIO"] = "pulse"
        super().__init__(QUILLO, audio="" if audio == "pulse" else audio, extra_env=env)

    def minimize(self):
        self.x("xdotool", "windowminimize", "--sync", str(self.wid))
        time.sleep(1)

    def restore(self):
        self.focus(self.wid)
        time.sleep(1)


def quillo_playing(mp3, minimized_too=False):
    """(CPU, daemon, X server) per minute and the resident MB with the window shown; with
    minimized_too, then (CPU, daemon, X server) with the window minimized."""
    with Player("pulse") as s:
        s.start()
        s.open_bookmark(mp3, 0)
        time.sleep(WARMUP)
        shown = (*cpu_over(s.app.pid, SECONDS, s.procs[0].pid), resident_mb(s.app.pid))
        if not minimized_too:
            return shown
        s.minimize()
        return shown, cpu_over(s.app.pid, SECONDS, s.procs[0].pid)


def quillo_idle_and_after_end(minute):
    """(CPU, X server) idle with the window shown, the same minimized, and CPU after the end."""
    with Player("pulse") as s:
        s.start()
        time.sleep(WARMUP)
        cpu, _, x = cpu_over(s.app.pid, SECONDS, s.procs[0].pid)
        s.minimize()
        cpu_min, _, x_min = cpu_over(s.app.pid, SECONDS, s.procs[0].pid)
        s.restore()
        s.open_bookmark(minute, 58000)
        time.sleep(2 + WARMUP)
        return (cpu, x), (cpu_min, x_min), cpu_over(s.app.pid, SECONDS)[0]


def first_sound(path, since, timeout=30.0):
    """Seconds from `since` to the first sound in the raw file at path, and its first second."""
    def sound():
        try:
            data = np.fromfile(path, dtype="<i2")
        except (FileNotFoundError, ValueError):
            return None
        nonzero = np.flatnonzero(data)
        return (time.monotonic(), nonzero[0] // 2 * 2) if nonzero.size else None
    seen, start = wait_for(sound, timeout=timeout, interval=0.002, what="sound")
    wait_for(lambda: os.path.getsize(path) >= (start + 2 * RATE) * 2, timeout=timeout, what="a second of sound")
    data = np.fromfile(path, dtype="<i2")[start:start + 2 * RATE]
    return seen - since, data.reshape(-1, 2)


def reference(mp3, sample):
    """Frames of mp3 from a second before `sample` to two seconds after, decoded from the start."""
    cache = os.path.join(MEDIA, f"{os.path.basename(mp3)}.{sample}.ref")
    if not os.path.exists(cache):
        print(f"Decoding {mp3} up to sample {sample}...", file=sys.stderr)
        with open(cache + ".part", "wb") as out:
            subprocess.run([os.path.join(TOOLS, "bench_media"), "ref", mp3, str(sample - RATE), str(3 * RATE)],
                           stdout=out, check=True)
        os.rename(cache + ".part", cache)
    return np.fromfile(cache, dtype="<i2").reshape(-1, 2)


def sample_error(sound, ref):
    """Where sound starts in ref, in frames after the wanted sample; the best match of the left
    channel by least absolute difference (decoders other than libmpg123 round differently)."""
    probe = sound[:4410, 0].astype(np.int64)
    ref = ref[:, 0].astype(np.int64)
    windows = np.lib.stride_tricks.sliding_window_view(ref, probe.size)
    cost = np.abs(windows - probe).sum(axis=1)
    return int(np.argmin(cost)) - RATE


def quillo_resume(s, mp3, ms):
    os.path.exists(s.audio_file) and os.unlink(s.audio_file)
    confirmed = s.open_bookmark(mp3, ms)
    seconds, sound = first_sound(s.audio_file, confirmed)
    s.click_button(STOP)  # so that the device does not go on writing meanwhile
    return seconds, sound


def peer_resume(command, out):
    os.path.exists(out) and os.unlink(out)
    started = time.monotonic()
    p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = first_sound(out, started)
    p.wait()
    return result


def resume_row(mp3, ms):
    """One run: (ms to first sample, sample error) for quillo, ffmpeg -ss and mpv --start."""
    ref = reference(mp3, ms * RATE // 1000)
    out = os.path.join(MEDIA, "peer.raw")
    seconds = ms / 1000
    with Player("disk") as s:
        s.start()
        ours = quillo_resume(s, mp3, ms)
    runs = {
        "quillo": ours,
        "ffmpeg": peer_resume(["ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", str(seconds), "-i", mp3,
                               "-t", "3", "-f", "s16le", "-ac", "2", "-ar", str(RATE), out], out),
        "mpv": peer_resume(["mpv", "--no-config", "--no-video", "--really-quiet", f"--start={seconds}",
                            "--length=3", "--audio-format=s16", "--audio-samplerate=44100",
                            "--audio-channels=stereo", "--ao=pcm", "--ao-pcm-waveheader=no", f"--ao-pcm-file={out}", mp3], out),
    }
    return {k: (v[0] * 1000, sample_error(v[1], ref)) for k, v in runs.items()}


def startup():
    """(ms to first painted window, peak RSS kB) of quillo and of its window in plain Qt, one run each."""
    log = os.path.join(MEDIA, "startup-xvfb.log")
    xvfb, display = start_xvfb(log, "-br")
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="pulseaudio", **PULSE_ENV)
    try:
        def one(title, exe):
            done = subprocess.run([os.path.join(TOOLS, "first_paint"), title, exe], env=env, capture_output=True,
                                  text=True)
            if done.returncode != 0:
                with open(log, errors="replace") as f:
                    sys.exit(f"first_paint {title}: {done.stderr.strip()}; the X server: {f.read().strip()}")
            out = done.stdout.split()
            return float(out[0]), int(out[1])
        return one("Tunorra", QUILLO), one("Plain", os.path.join(TOOLS, "plain_window"))
    finally:
        stop_server(xvfb)


def median(values):
    return statistics.median(values)


def row(label, ours, peer=None, unit="", peer_name="", fmt="{:.2f}"):
    ratio = f"{median(o / p for o, p in zip(ours, peer)):.2f}x" if peer and all(peer) else ""
    peer_text = fmt.format(median(peer)) + unit if peer else ""
    print(f"{label:<46} {fmt.format(median(ours)) + unit:>10} {peer_text:>10} {ratio:>7}  {peer_name}")


def main():
    minute = media("minute.mp3", 1, "vbr")
    hour = media("hour.mp3", 60, "vbr")
    ten = media("ten-hours-xing.mp3", 600, "vbr")
    cbr128 = media("hour-128.mp3", 60, "128")
    cbr320 = media("hour-320.mp3", 60, "320")

    playing = {k: [] for k in ["quillo", *PEERS, *GUI_PEERS]}
    minimized = []
    idle = {k: [] for k in ["quillo", *GUI_PEERS]}
    idle_minimized, after_end, starts = [], [], []
    # How CPU while playing grows with the file's length and bitrate, against mpg123 on the same file.
    scaling = {"1 min VBR": minute, "10 h VBR": ten, "1 h CBR 128 kbit/s": cbr128, "1 h CBR 320 kbit/s": cbr320}
    scaled = {label: [] for label in scaling}
    resumes = {length: [] for length in ("1 min at 0:30", "1 h at 59 min", "10 h at 9 h 59 min")}
    starts_at_0 = {}
    for run in range(RUNS):
        print(f"Run {run + 1} of {RUNS}...", file=sys.stderr)
        shown, small = quillo_playing(hour, minimized_too=True)
        playing["quillo"].append(shown)
        minimized.append(small)
        for name, command in PEERS.items():
            playing[name].append(peer_cpu(command(hour)))
        for name in GUI_PEERS:
            playing[name].append(gui_peer(name, hour))
            idle[name].append(gui_peer(name))
        for label, f in scaling.items():
            scaled[label].append((quillo_playing(f)[0], peer_cpu(PEERS["mpg123"](f))[0]))
        i, m, e = quillo_idle_and_after_end(minute)
        idle["quillo"].append(i)
        idle_minimized.append(m)
        after_end.append(e)
        starts.append(startup())
        # A fresh program for each resume, as a listener starts it: a second Open Bookmark in the
        # same session waited for the old device's close and the dialog's completer as well.
        for length, (mp3, ms) in zip(resumes, [(minute, 30000), (hour, 3540000), (ten, 35940000)]):
            resumes[length].append(resume_row(mp3, ms))
        # From the start, as Open MP3 plays: nothing read ahead of the sound.
        for length, mp3 in {"1 min": minute, "10 h": ten}.items():
            with Player("disk") as s:
                s.start()
                starts_at_0.setdefault(length, []).append(quillo_resume(s, mp3, 0)[0] * 1000)

    q = [r[0] for r in playing["quillo"]]
    qd = [r[1] for r in playing["quillo"]]
    qx = [r[2] for r in playing["quillo"]]
    col = lambda name, i: [r[i] for r in playing[name]]
    print(f"\n{'measure (median of ' + str(RUNS) + ' runs)':<46} {'quillo':>10} {'peer':>10} {'ratio':>7}")
    print("CPU s per minute of audio, 1 h VBR to a null sink; window shown")
    for name in [*GUI_PEERS, *PEERS]:
        row(f"  vs {name}", q, col(name, 0), "", name)
    print("X server's CPU s per minute beside it")
    for name in GUI_PEERS:
        row(f"  vs {name}", qx, col(name, 2), "", name)
    print("PulseAudio daemon's CPU s per minute beside it")
    for name in [*GUI_PEERS, *PEERS]:
        row(f"  vs {name}", qd, col(name, 1), "", name)
    print("Resident memory while playing, MB")
    for name in GUI_PEERS:
        row(f"  vs {name}", col("quillo", 3), col(name, 3), "", name, "{:.0f}")
    print("Playing with the window minimized, CPU s per minute")
    row("  vs mpg123 (no window)", [m[0] for m in minimized], col("mpg123", 0), "", "mpg123")
    row("  X server beside it", [m[2] for m in minimized])
    print("CPU s per minute of audio by length and bitrate")
    for label, pairs in scaled.items():
        row(f"  {label}", [a for a, _ in pairs], [b for _, b in pairs], "", "mpg123")
    idle_of = lambda name, i: [r[i] / 0.6 for r in idle[name]]
    print("CPU when idle, window shown, % of a core")
    for name in GUI_PEERS:
        row(f"  vs {name}", idle_of("quillo", 0), idle_of(name, 0), "", name)
    print("X server's CPU beside it, % of a core")
    for name in GUI_PEERS:
        row(f"  vs {name}", idle_of("quillo", 1), idle_of(name, 2), "", name)
    row("CPU when idle, minimized, % of a core", [m[0] / 0.6 for m in idle_minimized], idle_of("Audacious", 0),
        "", "Audacious shown")
    row("  X server beside it", [m[1] / 0.6 for m in idle_minimized])
    row("CPU after a file has ended, % of a core", [x / 0.6 for x in after_end], fmt="{:.2f}")
    row("start-up to first painted window, ms", [a[0] for a, _ in starts], [b[0] for _, b in starts], "",
        "plain Qt window", "{:.0f}")
    row("peak RSS at start-up, MB", [a[1] / 1024 for a, _ in starts], [b[1] / 1024 for _, b in starts], "",
        "plain Qt window", "{:.1f}")
    print("Resume (VBR): confirm to first sample written, ms; sample error")
    for length, runs in resumes.items():
        for peer in ("ffmpeg", "mpv"):
            row(f"  {length} vs {peer}", [r["quillo"][0] for r in runs],
                [r[peer][0] for r in runs], "", peer, "{:.0f}")
        errors = {k: sorted({r[k][1] for r in runs}) for k in ("quillo", "ffmpeg", "mpv")}
        print("    sample error: " + ", ".join(f"{k} {v}" for k, v in errors.items()))
    for length, values in starts_at_0.items():
        row(f"  {length} from its start (Open MP3's case)", values, fmt="{:.0f}")


if __name__ == "__main__":
    main()
