#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""compare.py BUILD MEDIA: the measurements of bench/compare, printed as one table.

Needs PULSE_SERVER and PULSE_PID of a private PulseAudio daemon whose default sink is a null sink.
BENCH_RUNS (default 5) runs per figure, BENCH_SECONDS (default 15) of playback per CPU reading.
Every run measures the player and its peers one after another; a ratio is the median of the
per-run ratios, so a slow moment of the machine weighs on both sides of it. BENCH_BASELINE=DIR,
another build folder, puts its player beside this one in the windowed section ("before"), read
right before it in each run. BENCH_ANIMATION (on): "off" reads this build's player there with the
desktop asking for no animation ("quillo-off"), "on,off" both. BENCH_DISPLAYS (x11,wayland): the
windowed section's display servers, "gnome" a headless GNOME Shell."""

import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from readings import cpu_per_minute, make_media  # noqa: E402
from harness import (OPEN_BOOKMARK, STOP, GnomeShellSession, Session, Timeout, WaylandSession,  # noqa: E402
                     marquee_requests, start_xvfb, stop_server, wait_for)

BUILD, MEDIA = sys.argv[1:3]
QUILLO = os.path.join(BUILD, "quillo")
# The players read in the windowed section: this build's, and another's to hold it against.
ANIMATION = os.environ.get("BENCH_ANIMATION", "on").split(",")
# This build's player where the desktop asks for no animation: KDE's factor 0 in its own kdeglobals.
STILL = "quillo-off"
QUILLOS = {name: QUILLO for name, state in (("quillo", "on"), (STILL, "off")) if state in ANIMATION}
if os.environ.get("BENCH_BASELINE"):
    QUILLOS = {"before": os.path.join(os.environ["BENCH_BASELINE"], "quillo"), **QUILLOS}
TOOLS = os.path.join(BUILD, "bench", "app")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SECONDS = float(os.environ.get("BENCH_SECONDS", "15"))
# BENCH_ROWS: which sections of the table to measure, BENCH_PEERS: which peers (comma lists).
SECTIONS = ("playing", "desktop", "scaling", "idle", "startup", "resume", "speed")
ROWS = os.environ.get("BENCH_ROWS", ",".join(SECTIONS)).split(",")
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


def picked(peers):
    names = os.environ.get("BENCH_PEERS")
    return {k: v for k, v in peers.items() if not names or k in names.split(",")}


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


# Players with a window, each in its own display server with a fresh HOME, its own TMPDIR
# (Strawberry's single-instance files would otherwise hang its next start) and its own session bus,
# the file on its command line. Without a file they start idle with their window shown.
GUI_PEERS = {
    "Audacious": lambda f: ["audacious", "-Q", *f],
    "Qmmp": lambda f: ["qmmp", *f],
    "Strawberry": lambda f: ["strawberry", "-l", "-p", *f] if f else ["strawberry"],
    "Lollypop": lambda f: ["lollypop", *f],
    "Sayonara": lambda f: ["sayonara", *f],
    "Rhythmbox": lambda f: ["rhythmbox", *f],
    "VLC": lambda f: ["vlc", "--intf", "qt", "--no-qt-privacy-ask", *f],
}
# VLC will not run as root: it runs as nobody, with no session bus (a bus takes only its own user).
NOBODY = (65534, 65534)
AS_NOBODY = {"VLC"}
# VLC 3's Qt interface does not start with a Wayland display alone ("no suitable interface module").
X11_ONLY = {"VLC"}

PEERS = picked(PEERS)
GUI_PEERS = picked(GUI_PEERS)

# CPU s per minute of the player, the sound server, the display server (Xvfb and openbox, or weston
# and the clients it started) and the session bus (with the services it started; None without one),
# and the resident MB.
Reading = collections.namedtuple("Reading", "cpu sound display rss bus")


class X11(Session):
    def servers(self):
        """The display server's processes, and the session bus's (None: none yet), from a session just made."""
        return [p.pid for p in self.procs], None

    def start_traced(self, log, *args):
        """Starts the player through xtrace, which writes every request it makes to log."""
        fake = next(n for n in range(90, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        script = os.path.join(self.bindir, "traced")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nexec xtrace -n -d '{self.display}' -D :{fake} -o '{log}' -- "
                    + " ".join(f"'{a}'" for a in (self.exe, *args)) + "\n")
        os.chmod(script, 0o755)
        self.exe = script
        self.start()


class Wayland(WaylandSession):
    """Weston's screen the size of the X server's: Strawberry's window, wider than the tests' 640
    pixels, ends Strawberry when weston maximizes it ("does not match the configured maximized
    state")."""

    WIDTH, HEIGHT = 1024, 768

    def shown(self):
        """Whether weston's screen shows more than its background."""
        return sum(px != (0x20, 0x40, 0x60) for row in self.screen() for px in row) > 3000

    servers = X11.servers


class Shell(GnomeShellSession):
    """A headless GNOME Shell with its own buses: the players join its session bus, as on a desktop."""

    def shown(self):
        return self.eval("global.get_window_actors().some(a => a.visible && a.meta_window.get_pid() > 0)") == "true"

    def servers(self):
        return [self.shell.pid], [p.pid for p in self.procs if p is not self.shell]


SESSIONS = {"x11": X11, "wayland": Wayland, "gnome": Shell}
DISPLAYS = {"x11": "Xvfb + openbox", "wayland": "weston + its shell", "gnome": "GNOME Shell, headless, software"}


def ask_for_no_animation(s):
    """Writes the kdeglobals in which KDE asks for no animation into the session's config folder."""
    config = s.env["XDG_CONFIG_HOME"]
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "kdeglobals"), "w") as f:
        f.write("[KDE]\nAnimationDurationFactor=0\n")


def open_to(session, user):
    """Lets user reach the sound server's and the compositor's sockets, which root made."""
    socket = PULSE_ENV["PULSE_SERVER"].removeprefix("unix:")
    os.chmod(os.path.dirname(socket), 0o711)
    os.chmod(socket, 0o777)
    if not isinstance(session, Shell) and session.env.get("WAYLAND_DISPLAY"):
        os.chmod(os.path.join(session.runtime, session.socket), 0o777)
    session.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return dict(user=user[0], group=user[1], extra_groups=[])


def windowed(name, mp3=None, kind="x11", attempts=3):
    """The Reading of quillo or of a windowed peer, playing mp3 or idle, on X11 (Xvfb with openbox)
    or as a client of a headless weston ("wayland") or GNOME Shell ("gnome"). The sink is checked
    for the player's sound before and after the reading. A peer that ends during its reading or falls silent (Strawberry
    did, once in a run of 5) is started afresh, its output shown on stderr."""
    quillo = name in QUILLOS
    user = NOBODY if name in AS_NOBODY else None
    for attempt in range(attempts):
        with SESSIONS[kind](
                QUILLOS.get(name, QUILLO), audio="" if quillo else "pulseaudio", extra_env=dict(PULSE_ENV, QUILLO_AUDIO="pulse"),
                user=user) as s:
            display, bus = s.servers()
            if user:
                as_user, bus = open_to(s, user), []
            elif bus is None:
                s.start_bus()
                as_user, bus = {}, [s.procs[-1].pid]
            else:
                as_user = {}
            if name == STILL:
                ask_for_no_animation(s)
            log_path = os.path.join(s.tmp, "peer.log")
            try:
                if quillo:
                    s.start(*([mp3] if mp3 else []))
                    p = s.app
                else:
                    tmp = os.path.join(s.tmp, "tmp")
                    os.makedirs(tmp)
                    user and os.chown(tmp, *user)
                    with open(log_path, "w") as log:
                        p = subprocess.Popen(GUI_PEERS[name]([mp3] if mp3 else []), env=dict(s.env, TMPDIR=tmp),
                                             cwd=s.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log, **as_user)
                    s.procs.append(p)
                    if kind != "x11":
                        wait_for(s.shown, timeout=60, interval=0.5, what=f"{name}'s window on {kind}")
                if mp3:
                    wait_for(sink_has_sound, timeout=60, interval=0.1, what=f"{name}'s sound in the sink")
                time.sleep(WARMUP)
                cpu, sound, *rest = cpu_per_minute(SECONDS, p.pid, PULSE_PID, *display, *bus)
                if p.poll() is None and (not mp3 or sink_has_sound()):
                    return Reading(cpu, sound, sum(rest[:len(display)]), resident_mb(p.pid),
                                   sum(rest[len(display):]) if bus else None)
                problem = (f"{name} ended during the reading (exit status {p.returncode})" if p.poll() is not None
                           else f"{name} fell silent during the reading")
            except Timeout as e:
                problem = str(e)
            if quillo:
                output = s.app.stdout.read() if s.app.poll() is not None else ""
            else:
                with open(log_path, errors="replace") as log:
                    output = log.read()
            print(f"{problem}, attempt {attempt + 1} of {attempts}; its output ends: {output[-2000:]}",
                  file=sys.stderr)
    sys.exit(f"{name} on {kind}: no reading in {attempts} attempts")


def requests_playing(name, mp3, kind):
    """What quillo (or quillo-off) sends its display server over one reading while it plays mp3:
    on X11 every request of the program, counted by xtrace between it and the server; on Wayland
    the marquee's commits, from the program's own log of its requests (WAYLAND_DEBUG)."""
    env = dict(PULSE_ENV, QUILLO_AUDIO="pulse", **({} if kind == "x11" else {"WAYLAND_DEBUG": "client"}))
    with SESSIONS[kind](QUILLO, audio="", extra_env=env) as s:
        if name == STILL:
            ask_for_no_animation(s)
        log = os.path.join(s.tmp, "requests.log")
        if kind == "x11":
            s.start_traced(log, mp3)

            def count():
                with open(log, errors="replace") as f:
                    return sum(":<:" in line for line in f)
        else:
            with open(log, "w") as output:
                s.start(mp3, output=output)

            def count():
                return marquee_requests(log, "commit()")
        wait_for(sink_has_sound, timeout=60, interval=0.1, what=f"{name}'s sound in the sink")
        time.sleep(WARMUP)
        before = count()
        time.sleep(SECONDS)
        return count() - before


class Player(Session):
    """quillo in its own X server, driven through Open BookMark."""

    def __init__(self, audio, quillo=QUILLO):
        """audio: "pulse" for the pulse output (what a desktop gets), else an SDL output driver;
        quillo: the program, this build's unless another is given."""
        # The disk output writes a 186 ms buffer every SDL_DISKAUDIODELAY ms: at 20 its steps add
        # little to a resume time, and the silence it writes while paused stays a few MB.
        env = dict(PULSE_ENV, SDL_DISKAUDIODELAY="20")
        if audio == "pulse":
            env["QUILLO_AUDIO"] = "pulse"
        super().__init__(quillo, audio="" if audio == "pulse" else audio, extra_env=env)

    def display_pids(self):
        """The X server's and openbox's CPU s per minute, summed, from a cpu_over over them."""
        return [p.pid for p in self.procs[:2]]

    def minimize(self):
        self.x("xdotool", "windowminimize", "--sync", str(self.wid))
        time.sleep(1)

    def restore(self):
        self.focus(self.wid)
        time.sleep(1)


def quillo_playing(mp3, minimized_too=False, speed=1.0, quillo=QUILLO):
    """(CPU, daemon, X server) per minute and the resident MB with the window shown; with
    minimized_too, then (CPU, daemon, X server) with the window minimized. At speed, given on the
    command line: a book never opened plays at the speed in use."""
    with Player("pulse", quillo) as s:
        s.start(*([] if speed == 1.0 else ["--speed", str(speed)]))
        s.open_bookmark(mp3, 0)
        time.sleep(WARMUP)
        cpu, sound, *x = cpu_over(s.app.pid, SECONDS, *s.display_pids())
        shown = Reading(cpu, sound, sum(x), resident_mb(s.app.pid), 0)
        if not minimized_too:
            return shown
        s.minimize()
        cpu, sound, *x = cpu_over(s.app.pid, SECONDS, *s.display_pids())
        return shown, (cpu, sound, sum(x))


def quillo_idle_and_after_end(minute):
    """(CPU, X server) idle with the window shown, the same minimized, and CPU after the end."""
    with Player("pulse") as s:
        s.start()
        time.sleep(WARMUP)
        cpu, _, *x = cpu_over(s.app.pid, SECONDS, *s.display_pids())
        s.minimize()
        cpu_min, _, *x_min = cpu_over(s.app.pid, SECONDS, *s.display_pids())
        s.restore()
        s.open_bookmark(minute, 58000)
        time.sleep(2 + WARMUP)
        return (cpu, sum(x)), (cpu_min, sum(x_min)), cpu_over(s.app.pid, SECONDS)[0]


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


def lightest(desktop, names, kind):
    """The name among names whose whole system (player, display server, sound server) is lightest."""
    return min(names, key=lambda n: median(whole(r) for r in desktop[n, kind]))


def load():
    """The machine's load average over the last minute: other builds run beside the readings."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def whole(r):
    return r.cpu + r.display + r.sound


def bus(readings):
    return "-" if readings[0].bus is None else f"{median(r.bus for r in readings):.2f}"


def print_desktop(desktop, kinds):
    """The windowed players playing, shown, on each display: the player, the display server, the
    sound server, the session bus, the whole system; on Wayland against the same player on X11."""
    names = sorted({n for n, _ in desktop}, key=lambda n: (n not in QUILLOS, n))
    print("\nWindowed players playing the 1 h VBR file from their command line, window shown; CPU s per minute "
          f"(medians of {RUNS} runs; a W/X ratio is the median of the per-run ratios)")
    for kind in kinds:
        head = f"{'':12} {'player':>7} {'display':>8} {'sound':>7} {'bus':>6} {'whole':>7}"
        print(f"{kind}: display = {DISPLAYS[kind]}; "
              "sound = the PulseAudio daemon; whole = player + display + sound")
        print(head + ("" if kind == "x11" else f" {'player W/X':>10} {'display W/X':>11} {'whole W/X':>9}"))
        for name in names:
            rs = desktop.get((name, kind))
            if not rs:
                print(f"  {name:<10} {'not measured':>37}")
                continue
            line = (f"  {name:<10} {median(r.cpu for r in rs):7.2f} {median(r.display for r in rs):8.2f} "
                    f"{median(r.sound for r in rs):7.2f} {bus(rs):>6} "
                    f"{median(whole(r) for r in rs):7.2f}")
            xs = desktop.get((name, "x11"))
            if kind != "x11" and xs:
                ratio = lambda f: median(f(w) / f(x) if f(x) else float("inf") for w, x in zip(rs, xs))
                line += f" {ratio(lambda r: r.cpu):9.2f}x {ratio(lambda r: r.display):10.2f}x {ratio(whole):8.2f}x"
            print(line)
    cpu, display, sound = (lambda r: r.cpu), (lambda r: r.display), (lambda r: r.sound)
    for player in QUILLOS:
        if (player, "x11") not in desktop:
            continue

        def ratio(f, name, kind, our_kind=None):
            """The median of the per-run ratios of f, player on our_kind (kind) against name on kind."""
            ours, theirs = desktop[player, our_kind or kind], desktop[name, kind]
            return f"{median(f(a) / f(b) if f(b) else float('inf') for a, b in zip(ours, theirs)):.2f}x"

        print(f"Ratios for {player} (medians of the per-run ratios):")
        for kind in kinds:
            peers = [n for n in names if n not in QUILLOS and (n, kind) in desktop]
            if peers:
                light = lightest(desktop, peers, kind)
                print(f"  {kind}: whole system vs the lightest windowed peer's ({light}): {ratio(whole, light, kind)}")
                print(f"  {kind}: player vs the lightest windowed peer's: {ratio(cpu, light, kind)}")
            if ("Audacious", kind) in desktop:
                print(f"  {kind}: sound server beside {player} vs beside Audacious: {ratio(sound, 'Audacious', kind)}")
                print(f"  {kind}: display server beside {player} vs beside Audacious: "
                      f"{ratio(display, 'Audacious', kind)}")
        if "wayland" in kinds:
            print(f"  {player} on Wayland vs on X11: {ratio(cpu, player, 'x11', 'wayland')}")
            print(f"  weston beside {player} vs the X server (Xvfb + openbox) beside it on X11: "
                  f"{ratio(display, player, 'x11', 'wayland')}")


def main():
    hour = media("hour.mp3", 60, "vbr")
    minute = media("minute.mp3", 1, "vbr") if {"idle", "scaling", "resume"} & set(ROWS) else None
    if {"scaling", "resume"} & set(ROWS):
        ten = media("ten-hours-xing.mp3", 600, "vbr")
    if "scaling" in ROWS:
        cbr128 = media("hour-128.mp3", 60, "128")
        cbr320 = media("hour-320.mp3", 60, "320")

    playing = {k: [] for k in ["quillo", *PEERS, *GUI_PEERS]}
    minimized = []
    idle = {k: [] for k in ["quillo", *GUI_PEERS]}
    idle_minimized, after_end, starts = [], [], []
    kinds = os.environ.get("BENCH_DISPLAYS", "x11,wayland").split(",") if "desktop" in ROWS else ["x11"]
    desktop, idle_desktop, loads = {}, {}, []
    # How CPU while playing grows with the file's length and bitrate, against mpg123 on the same file.
    scaling = ({"1 min VBR": minute, "10 h VBR": ten, "1 h CBR 128 kbit/s": cbr128, "1 h CBR 320 kbit/s": cbr320}
               if "scaling" in ROWS else {})
    scaled = {label: [] for label in scaling}
    resumes = {length: [] for length in ("1 min at 0:30", "1 h at 59 min", "10 h at 9 h 59 min")}
    starts_at_0 = {}
    speeds = {1.0: [], 2.0: []}  # (quillo, mpv --speed) per run
    before_at_1 = []  # (the baseline's player, this one) at 1x per run, with BENCH_BASELINE
    # Once, before the runs: what this build's player sends its display server while it plays, with
    # the animation on (what the count sees of a moving marquee) and off.
    requests = {(name, kind): requests_playing(name, hour, kind) for name in ("quillo", STILL)
                for kind in kinds} if "desktop" in ROWS else {}
    for run in range(RUNS):
        print(f"Run {run + 1} of {RUNS}...", file=sys.stderr)
        if "playing" in ROWS:
            shown, small = quillo_playing(hour, minimized_too=True)
            playing["quillo"].append(shown)
            minimized.append(small)
            for name, command in PEERS.items():
                playing[name].append(peer_cpu(command(hour)))
        if {"playing", "desktop"} & set(ROWS):
            # Each player on X11 and then on Wayland, so that a slow moment of the machine weighs on
            # both sides of its ratio.
            for name in (list(QUILLOS) if "desktop" in ROWS else []) + list(GUI_PEERS):
                for kind in kinds:
                    if kind == "x11" or name not in X11_ONLY:
                        desktop.setdefault((name, kind), []).append(windowed(name, hour, kind))
                        loads.append(load())
                        print(f"  {name} on {kind}: {desktop[name, kind][-1]}, load {loads[-1]}", file=sys.stderr)
            if "desktop" in ROWS:
                for kind in kinds:
                    for player in QUILLOS:
                        idle_desktop.setdefault((player, kind), []).append(windowed(player, None, kind))
                        loads.append(load())
            for name in GUI_PEERS:
                playing[name].append(desktop[name, "x11"][-1])
        if "idle" in ROWS:
            for name in GUI_PEERS:
                idle[name].append(windowed(name))
        for label, f in scaling.items():
            scaled[label].append((quillo_playing(f)[0], peer_cpu(PEERS["mpg123"](f))[0]))
        if "idle" in ROWS:
            i, m, e = quillo_idle_and_after_end(minute)
            idle["quillo"].append(i)
            idle_minimized.append(m)
            after_end.append(e)
        if "startup" in ROWS:
            starts.append(startup())
        if "speed" in ROWS:
            for speed, pairs in speeds.items():
                mpv = ["mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse", f"--speed={speed}", hour]
                pairs.append((quillo_playing(hour, speed=speed).cpu, peer_cpu(mpv)[0]))
                print(f"  {speed:g}x: quillo {pairs[-1][0]:.2f}, mpv {pairs[-1][1]:.2f}", file=sys.stderr)
            if "before" in QUILLOS:
                before_at_1.append((quillo_playing(hour, quillo=QUILLOS["before"]).cpu, quillo_playing(hour).cpu))
                print(f"  1x: before {before_at_1[-1][0]:.2f}, quillo {before_at_1[-1][1]:.2f}", file=sys.stderr)
        if "resume" in ROWS:
            # A fresh program for each resume, as a listener starts it: a second Open Bookmark in the
            # same session waited for the old device's close and the dialog's completer as well.
            for length, (mp3, ms) in zip(resumes, [(minute, 30000), (hour, 3540000), (ten, 35940000)]):
                resumes[length].append(resume_row(mp3, ms))
            # From the start, as Open MP3 plays: nothing read ahead of the sound.
            for length, mp3 in {"1 min": minute, "10 h": ten}.items():
                with Player("disk") as s:
                    s.start()
                    starts_at_0.setdefault(length, []).append(quillo_resume(s, mp3, 0)[0] * 1000)

    print(f"\n{'measure (median of ' + str(RUNS) + ' runs)':<46} {'quillo':>10} {'peer':>10} {'ratio':>7}")
    if "playing" in ROWS:
        print_playing(playing, minimized)
    if scaled:
        print("CPU s per minute of audio by length and bitrate")
        for label, pairs in scaled.items():
            row(f"  {label}", [a for a, _ in pairs], [b for _, b in pairs], "", "mpg123")
    if "idle" in ROWS:
        print_idle(idle, idle_minimized, after_end)
    if "startup" in ROWS:
        row("start-up to first painted window, ms", [a[0] for a, _ in starts], [b[0] for _, b in starts], "",
            "plain Qt window", "{:.0f}")
        row("peak RSS at start-up, MB", [a[1] / 1024 for a, _ in starts], [b[1] / 1024 for _, b in starts], "",
            "plain Qt window", "{:.1f}")
    if "resume" in ROWS:
        print_resumes(resumes, starts_at_0)
    if "speed" in ROWS:
        print("CPU s per wall minute at a speed, the window shown, against mpv --speed")
        for speed, pairs in speeds.items():
            row(f"  {speed:g}x", [a for a, _ in pairs], [b for _, b in pairs], "", "mpv")
        if before_at_1:
            row("  1x against the baseline's player", [b for _, b in before_at_1], [a for a, _ in before_at_1], "",
                "before")
    if "desktop" in ROWS:
        print_desktop(desktop, kinds)
        print("idle (nothing open), window shown, % of a core: player, display server, the two")
        for (player, kind), rs in idle_desktop.items():
            print(f"  {player:<10} {kind:<8} {median(r.cpu for r in rs) / 0.6:7.2f} "
                  f"{median(r.display for r in rs) / 0.6:8.2f} {median(r.cpu + r.display for r in rs) / 0.6:7.2f}")
        print(f"Sent to the display server over {SECONDS:g} s of playing, after {WARMUP:g} s (one reading): on X11 "
              "the program's requests (xtrace), on Wayland the marquee's commits (WAYLAND_DEBUG)")
        for (name, kind), n in requests.items():
            print(f"  {name:<10} {kind:<8} {n:7d}")
        print(f"The machine's load average (1 min) after each reading: {min(loads)} to {max(loads)}, "
              f"median {median(loads):.2f}")


def print_playing(playing, minimized):
    q = [r[0] for r in playing["quillo"]]
    qd = [r[1] for r in playing["quillo"]]
    qx = [r[2] for r in playing["quillo"]]
    col = lambda name, i: [r[i] for r in playing[name]]
    print("CPU s per minute of audio, 1 h VBR to a null sink; window shown")
    for name in [*GUI_PEERS, *PEERS]:
        row(f"  vs {name}", q, col(name, 0), "", name)
    print("X server's and openbox's CPU s per minute beside it")
    for name in GUI_PEERS:
        row(f"  vs {name}", qx, col(name, 2), "", name)
    print("PulseAudio daemon's CPU s per minute beside it")
    for name in [*GUI_PEERS, *PEERS]:
        row(f"  vs {name}", qd, col(name, 1), "", name)
    print("Resident memory while playing, MB")
    for name in GUI_PEERS:
        row(f"  vs {name}", col("quillo", 3), col(name, 3), "", name, "{:.0f}")
    print("Playing with the window minimized, CPU s per minute")
    if "mpg123" in PEERS:
        row("  vs mpg123 (no window)", [m[0] for m in minimized], col("mpg123", 0), "", "mpg123")
    row("  X server beside it", [m[2] for m in minimized])


def print_idle(idle, idle_minimized, after_end):
    idle_of = lambda name, i: [r[i] / 0.6 for r in idle[name]]
    print("CPU when idle, window shown, % of a core")
    for name in GUI_PEERS:
        row(f"  vs {name}", idle_of("quillo", 0), idle_of(name, 0), "", name)
    print("X server's and openbox's CPU beside it, % of a core")
    for name in GUI_PEERS:
        row(f"  vs {name}", idle_of("quillo", 1), idle_of(name, 2), "", name)
    if "Audacious" in GUI_PEERS:
        row("CPU when idle, minimized, % of a core", [m[0] / 0.6 for m in idle_minimized],
            idle_of("Audacious", 0), "", "Audacious shown")
    row("  X server beside it", [m[1] / 0.6 for m in idle_minimized])
    row("CPU after a file has ended, % of a core", [x / 0.6 for x in after_end], fmt="{:.2f}")


def print_resumes(resumes, starts_at_0):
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
