# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real player in a private X server with a window manager, as a user sees it.

Each session has its own Xvfb (a free display picked by the server), openbox for real
window frames, and a private copy of the executable in a temporary folder, so that
bookmarks land there and sessions can run side by side. An installed program runs where
it is (copy=False); user=(uid, gid) runs it as that user, who then owns the session's
folders. There is no session bus unless a session asks for its own (bus=True): a private
dbus-daemon with its socket in the runtime folder.

Every session, and the test process that imports this module, has a home of its own: HOME, the
XDG base folders and the runtime folder in a scratch folder, the caller's other XDG variables
unset, so that nothing a test starts reads the caller's settings or writes into their folders.
"""

import atexit
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse


def own_environment(env, home, runtime):
    """env for a process of the test's own: HOME and the XDG base folders in home, the runtime
    folder runtime, every other XDG variable gone (the system's data and config folders are then
    the defaults), no session bus or Wayland display of the caller's. QUILLO_TEST_HOME tells a test
    program started with it (tests/common/TOwnHome.cpp) that it has its home already."""
    env = {name: value for name, value in env.items() if not name.startswith("XDG_")}
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({
        "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": runtime, "QUILLO_TEST_HOME": home,
    })
    return env


def own_home():
    """Gives this process and whatever it starts a scratch home, removed at exit; keeps the one a
    harness gave it."""
    if os.environ.get("QUILLO_TEST_HOME", "") == os.environ.get("HOME"):
        return
    folder = tempfile.mkdtemp(prefix="quillo-test-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    home, runtime = os.path.join(folder, "home"), os.path.join(folder, "run")
    os.mkdir(home, 0o700)
    os.mkdir(runtime, 0o700)
    env = own_environment(os.environ, home, runtime)
    os.environ.clear()
    os.environ.update(env)


# The environment the test was started with, for a test of what a caller's folders are left with.
CALLER_ENVIRONMENT = dict(os.environ)
own_home()


def programs():
    """The paths CTest passes: the player, then the media tool. Takes them off argv."""
    quillo, media = sys.argv[1:3]
    del sys.argv[1:3]
    return quillo, media


def read_line(fd, server):
    """The first line a server writes to fd when it is ready (its display, its address); closes fd."""
    line = b""
    while not line.endswith(b"\n"):
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{server} did not start")
        line += chunk
    os.close(fd)
    return line.decode().strip()


# The main window's buttons, left to right, as click_button takes them.
OPEN_MP3, OPEN_BOOKMARK, SAVE_BOOKMARK, PLAY, STOP, ABOUT = range(1, 7)


def written_bytes(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def compare(media, written, mp3, ms):
    """e2e_media's comparison: (same, samples written, samples expected, its report)."""
    result = subprocess.run([media, "compare", written, mp3, str(ms)], capture_output=True, text=True)
    counts = result.stdout.split("\n", 1)[0].split()
    return result.returncode == 0, int(counts[1]), int(counts[3]), result.stdout


def assert_plays_rest(test, session, media, mp3, ms):
    """Waits until the program has written as much sound as mp3 holds from ms on, closes
    it (its output is complete then) and checks it is that sound: no more, no less."""
    def heard_the_rest():
        if not written_bytes(session.audio_file):
            return False
        _, written, expected, _ = compare(media, session.audio_file, mp3, ms)
        return written >= expected
    wait_for(heard_the_rest, timeout=30, interval=0.1, what="the rest of the file")
    test.assertEqual(session.close_main(), 0)
    same, written, expected, report = compare(media, session.audio_file, mp3, ms)
    test.assertGreater(written, 0)
    test.assertEqual(written, expected, "the rest of the file, no more, no less")
    test.assertTrue(same, f"played from {ms} ms: " + report)


def pause_heard(test, s, media, starts):
    """Pauses through the media controls and checks that the sound of this open is media's runs
    from starts (ms), in turn, each heard, and nothing else; returns where it paused (ms)."""
    test.assertEqual(s.mpris("org.mpris.MediaPlayer2.Player.Pause"), "()")
    wait_for(lambda: "Paused" in s.status(), what="paused")
    time.sleep(0.3)  # the disk output writes what it took
    runs, left = media.runs(s.audio_file, starts)
    for (_, frames), start in zip(runs, starts):
        test.assertGreater(frames, 0, f"a run from {start} ms in {runs}")
    test.assertEqual(left, 0, f"nothing but runs from {starts} ms")
    return media.ms(runs[-1][0] + runs[-1][1])


class StandIns:
    """The desktop's suspend services as suspend_services.py stands in for them on the session's
    bus (bus=True), and the calls they got."""

    def __init__(self, s, *services):
        self.log = os.path.join(s.tmp, "calls.jsonl")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suspend_services.py")
        proc = subprocess.Popen([sys.executable, script, self.log, *services], env=s.env,
                                stdout=subprocess.PIPE, text=True)
        s.procs.append(proc)
        if proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the stand-ins did not start")

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait(self, count, what):
        return wait_for(lambda: len(self.calls()) >= count and self.calls(), timeout=20, what=what)


class Media:
    """A generated MP3 (made by the media tool), its rate and length, and what the player wrote of it."""

    def __init__(self, tool, s, name, seconds):
        self.tool = tool
        self.path = os.path.join(s.home, name)
        subprocess.run([tool, "encode", self.path, str(seconds)], check=True)
        info = subprocess.run([tool, "info", self.path], check=True, capture_output=True, text=True).stdout.split()
        self.rate, self.frames = int(info[1]), int(info[3])
        self.length_ms = (self.frames * 1000 + self.rate // 2) // self.rate

    def sample(self, ms):
        return (ms * self.rate + 500) // 1000

    def ms(self, frame):
        return (frame * 1000 + self.rate // 2) // self.rate

    def runs(self, written, starts_ms):
        """What was written, split into runs of the reference from each start in turn:
        ([(first frame, frames)], frames left after the last run)."""
        out = subprocess.run([self.tool, "runs", written, self.path, *map(str, starts_ms)], check=True,
                             capture_output=True, text=True).stdout.splitlines()
        return [tuple(map(int, line.split())) for line in out[:-1]], int(out[-1].split()[1])


def file_uri(path):
    """The file URI of path (str or bytes), every byte but "/" and the unreserved ones escaped."""
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


def places(s):
    """The session's resume store (player/ResumeStore.h): one file of two lines per media file."""
    return os.path.join(s.env["XDG_STATE_HOME"], "org.tunorra.Tunorra/places")


def place_file(s, media):
    return os.path.join(places(s), hashlib.sha256(media.path.encode()).hexdigest())


def kept(s, media):
    """The point kept for media, in ms; None when there is none."""
    path = place_file(s, media)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        name, ms, rest = f.read().split(b"\r\n")
    assert name == media.path.encode() and rest == b""
    return int(ms)


def keep(s, media, ms):
    """Gives media the point ms, as the player keeps one."""
    os.makedirs(places(s), mode=0o700, exist_ok=True)
    with open(place_file(s, media), "wb") as f:
        f.write(media.path.encode() + b"\r\n" + str(ms).encode() + b"\r\n")


def kept_last(s):
    """The media file whose point was kept last, as the store names it; None when there is none."""
    try:
        with open(os.path.join(places(s), "last"), "rb") as f:
            name = f.read().removesuffix(b"\r\n").decode()
        with open(os.path.join(places(s), name), "rb") as f:
            return f.read().split(b"\r\n")[0].decode()
    except FileNotFoundError:
        return None


class Timeout(Exception):
    pass


def wait_for(predicate, timeout=10.0, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out waiting for {what}")
        time.sleep(interval)


def display_answers(display):
    return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=20).returncode == 0


def start_xvfb(log_path, *args):
    """Starts Xvfb on a display number it picks itself; returns (process, ":N") once a client can
    connect. Xvfb writes the number and its newline in two writes and dies of a failed second one,
    so the pipe stays open until the newline is read. The server's output goes to log_path, which
    an error quotes."""
    r, w = os.pipe()
    with open(log_path, "wb") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 *args], pass_fds=(w,), stdout=log, stderr=log)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    try:
        if not number.endswith(b"\n"):
            raise Timeout("no display number")
        wait_for(lambda: xvfb.poll() is not None or display_answers(display), timeout=30,
                 what=f"display {display} to answer")
        if xvfb.poll() is not None:
            raise Timeout(f"exit status {xvfb.returncode}")
    except Timeout as e:
        stop_server(xvfb)
        with open(log_path, errors="replace") as log:
            raise RuntimeError(f"Xvfb did not start ({e}): {log.read().strip()}") from None
    return xvfb, display


def stop_server(server):
    """SIGTERM, so that a display server removes its socket, then waits; SIGKILL only if it hangs."""
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
    server.wait()


class Session:
    def __init__(self, quillo, audio="disk", extra_env=None, copy=True, user=None, bus=False, screen=None):
        self.quillo = quillo
        self.screen_size = screen  # "WIDTHxHEIGHT" of the X screen, else Xvfb's 1024 x 768
        self.audio = audio
        self.bus = bus
        self.extra_env = extra_env or {}
        self.copy = copy
        self.user = user
        self.procs = []

    # --- set-up -----------------------------------------------------------------
    def __enter__(self):
        try:
            self.prepare()
            self.start_display()
        except BaseException:
            self.__exit__()
            raise
        return self

    def prepare(self):
        """A private folder with the program's copy, a home, a runtime folder and the environment."""
        self.tmp = tempfile.mkdtemp(prefix="quillo-e2e-")
        self.bindir = os.path.join(self.tmp, "bin")
        os.makedirs(self.bindir)
        self.exe = os.path.join(self.bindir, "quillo")
        if self.copy:
            shutil.copy2(self.quillo, self.exe)
        else:
            self.exe = self.quillo
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.audio_file = os.path.join(self.tmp, "audio.raw")
        if self.user:
            for folder, _, files in os.walk(self.tmp):
                for path in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(path, *self.user)
        self.env = own_environment(os.environ, self.home, self.runtime)
        self.env.update({
            "SDL_AUDIODRIVER": self.audio, "SDL_DISKAUDIOFILE": self.audio_file, "SDL_DISKAUDIODELAY": "0",
            "LANG": "C.UTF-8",
        })
        if self.bus:
            self.start_bus()
        self.env.update(self.extra_env)
        if self.user:
            self.share_sanitizer_files()

    def start_display(self):
        size = ["-screen", "0", f"{self.screen_size}x24"] if self.screen_size else []
        # Two servers starting at once can be handed the same display number, and the one that
        # loses it dies after the other has answered: then the window manager finds no display,
        # and a new server is started.
        for attempt in range(3):
            xvfb, self.display = start_xvfb(os.path.join(self.tmp, "xvfb.log"), *size)
            self.procs.append(xvfb)
            self.env.update({"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb"})
            self.env.update(self.extra_env)
            try:
                self.start_wm()
                return
            except RuntimeError:
                if attempt == 2:
                    raise
                stop_server(xvfb)

    def share_sanitizer_files(self):
        """Copies the sanitizers' suppression files where the other user can read them: the
        source tree may lie in a home folder only its owner can enter."""
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            options = self.env.get(name, "").split(":")
            for i, option in enumerate(options):
                if option.startswith("suppressions="):
                    copy = os.path.join(self.tmp, f"{name}.supp")
                    shutil.copy(option[len("suppressions="):], copy)
                    os.chmod(copy, 0o644)
                    options[i] = "suppressions=" + copy
            if name in self.env:
                self.env[name] = ":".join(options)

    def start_wm(self):
        # A loaded machine can be slow to bring openbox up; a crashed one is restarted.
        log = open(os.path.join(self.tmp, "openbox.log"), "w")
        for attempt in range(3):
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=log)
            self.procs.append(wm)
            try:
                wait_for(lambda: wm.poll() is not None or
                         "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root", check=False),
                         timeout=30, what="the window manager")
            except Timeout:
                pass
            if wm.poll() is None:
                log.close()
                return
        log.close()
        with open(os.path.join(self.tmp, "openbox.log")) as f:
            raise RuntimeError("openbox did not start: " + f.read())

    def start_bus(self, name="bus", variable="DBUS_SESSION_BUS_ADDRESS"):
        """A bus of the session's own at runtime/name, its address in variable."""
        r, w = os.pipe()
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={self.runtime}/{name}",
             f"--print-address={w}"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(bus)
        self.env[variable] = read_line(r, "dbus-daemon")

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p is self.procs[0]:  # the display server
                stop_server(p)
            elif p.poll() is None:
                p.kill()
            p.wait()
            for stream in (p.stdout, p.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- X helpers --------------------------------------------------------------
    def x(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args}: {result.stderr}")
        return result.stdout

    def start(self, *args):
        as_user = dict(user=self.user[0], group=self.user[1], extra_groups=[]) if self.user else {}
        self.app = subprocess.Popen([self.exe, *args], env=self.env, cwd=self.home,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **as_user)
        self.procs.append(self.app)
        self.wid = self.window("^Tunorra$", timeout=30)  # a loaded machine starts slowly
        # The window has its final size once the frame is known.
        wait_for(lambda: self.frame() != (0, 0, 0, 0), what="the frame")
        time.sleep(0.3)
        return self.wid

    def wait_for_sound(self):
        """Until the program has written sound: a file is open and playing."""
        wait_for(lambda: written_bytes(self.audio_file) > 0, what="sound")

    def windows(self, name):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def window(self, name, timeout=10.0):
        return wait_for(lambda: (self.windows(name) or [None])[0], timeout=timeout, what=f"window {name}")

    def name(self, wid):
        return self.x("xdotool", "getwindowname", str(wid)).strip()

    def geometry(self, wid):
        """Client area: (x, y, width, height) on the screen."""
        info = self.x("xwininfo", "-id", str(wid))
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))

    def frame(self, wid=None):
        """Frame extents: (left, right, top, bottom)."""
        out = self.x("xprop", "-id", str(wid or self.wid), "_NET_FRAME_EXTENTS", check=False)
        m = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def pixels(self, x, y, w, h):
        """The screen's pixels as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, timeout=20, check=True).stdout
        return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]

    def dismiss_box(self):
        """OKs the error box that is up, or comes within 10 s, and waits until it has gone."""
        box = self.window("^Quillo$")
        self.focus(box)
        self.key("Return")
        wait_for(lambda: not self.windows("^Quillo$"), what="the box to close")

    def mpris(self, method, *args):
        """A method of the player's object on the session's bus ("org.mpris.MediaPlayer2.Player.Pause"):
        its reply, or the error."""
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunorra",
                               "--object-path", "/org/mpris/MediaPlayer2", "--method", method, *args], env=self.env,
                              capture_output=True, text=True, timeout=20)
        return done.stdout.strip() if done.returncode == 0 else done.stderr.strip()

    def status(self):
        """The media controls' PlaybackStatus, as gdbus prints it."""
        return self.mpris("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus")

    def playerctl(self, *args):
        """playerctl on the session's bus for this player: the finished process, output as text."""
        return subprocess.run(["playerctl", "-p", "tunorra", *args], env=self.env, capture_output=True, text=True,
                              timeout=20)

    def screenshot(self, path):
        self.x("import", "-window", "root", path)

    def key(self, *keys, wid=None):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def focus(self, wid):
        self.x("xdotool", "windowactivate", "--sync", str(wid), check=False)
        self.x("xdotool", "windowfocus", "--sync", str(wid), check=False)

    def click(self, x, y):
        # xdotool's synchronous move waits some 15 s for a pointer already in place.
        if f"X={x}\nY={y}\n" in self.x("xdotool", "getmouselocation", "--shell"):
            self.x("xdotool", "click", "1")
        else:
            self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def click_button(self, index):
        """Clicks one of the main window's buttons (OPEN_MP3 ... ABOUT) at its centre, at the
        program's scale."""
        lefts = [0, 32, 64, 96, 120, 144]
        widths = [33, 33, 33, 25, 25, 25]
        scale = float(self.env.get("QT_SCALE_FACTOR", "1"))
        gx, gy, _, _ = self.geometry(self.wid)
        self.click(gx + round(scale * (lefts[index - 1] + widths[index - 1] // 2)), gy + round(scale * 12))

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False))
        return int(m.group(1), 16) if m else None

    def close_main(self):
        """Alt+F4 on the main window once the window manager has made it the active one (a
        window that was never clicked may not be yet on a loaded machine); its exit status."""
        def active():
            if self.active_window() == self.wid:
                return True
            self.focus(self.wid)
            return False
        wait_for(active, timeout=20, interval=0.2, what="the main window to be active")
        self.key("alt+F4")
        try:
            return self.app.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        # On a loaded machine the key can be lost before the window manager takes it; a
        # taskbar's close request reaches the program the same way (WM_DELETE_WINDOW).
        print("close_main: Alt+F4 did not close the window; asking through _NET_CLOSE_WINDOW", flush=True)
        self.x("wmctrl", "-i", "-c", str(self.wid), check=False)
        try:
            return self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            windows = {w: self.name(w) for w in self.windows(".")}
            self.app.kill()
            output = self.app.communicate()[0] or ""
            raise Timeout(f"the program did not end after Alt+F4 and a close request; windows {windows}, "
                          f"active {self.active_window()}, its output: {output[-2000:]}")

    def choose(self, title, path):
        """Types path into the file dialog captioned title and confirms it with one Return, as a
        user would, whether or not the name box's completion list is up."""
        dialog = self.window(f"^{title}$")
        self.focus(dialog)
        self.type_text(path)
        self.key("Return")
        try:
            wait_for(lambda: not self.windows(f"^{title}$"), what="dialog to close")
        except Timeout:
            raise Timeout(f"one Return did not confirm {path} in {title}") from None

    def open_bookmark(self, mp3, ms):
        """Opens mp3 at ms through a bookmark beside the program; returns the monotonic time of the
        Return that confirms the dialog."""
        bookmark = os.path.join(self.bindir, "resume.bmk")
        with open(bookmark, "wb") as f:
            f.write(f"{mp3}\r\n{ms}\r\n".encode())
        self.click_button(OPEN_BOOKMARK)
        dialog = self.window("^Open Bookmark$")
        self.focus(dialog)
        self.type_text(bookmark)
        confirmed = time.monotonic()
        self.key("Return")
        return confirmed

    def type_text(self, text):
        self.x("xdotool", "type", "--delay", "5", text)


class CompositorUnavailable(Exception):
    """The machine cannot run the private compositor (weston, GNOME Shell); the test says why and skips."""


class WaylandSession(Session):
    """The player as a native Wayland client of a private weston: headless, drawn in software so
    that screenshots show it, without a panel, so only the player's window changes on the screen.
    There is no input device; the window is closed by a signal."""

    WIDTH, HEIGHT = 640, 400

    def __init__(self, quillo, scale=1, blank_after=0, **kwargs):
        super().__init__(quillo, **kwargs)
        self.scale = scale  # the output's: Qt draws its windows at this many buffer pixels a point
        # Seconds after which weston, given no input, blanks its output and stops repainting (0: never).
        self.blank_after = blank_after

    def start_display(self):
        weston = shutil.which("weston")
        if not weston:
            raise CompositorUnavailable("weston is not installed (scripts/setup installs it)")
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write(f"[core]\nidle-time={self.blank_after}\n[shell]\npanel-position=none\nbackground-color=0xff204060\n")
        self.socket = f"quillo-{os.getpid()}"
        self.weston_log = os.path.join(self.tmp, "weston.log")
        log = open(self.weston_log, "w")
        # --debug lets weston-screenshooter take pictures.
        compositor = subprocess.Popen(
            [weston, "--backend=headless-backend.so", "--use-pixman", "--debug", f"--socket={self.socket}",
             f"--width={self.WIDTH}", f"--height={self.HEIGHT}", f"--scale={self.scale}", f"--config={config}"],
            env=self.env, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.procs.append(compositor)
        try:
            wait_for(lambda: compositor.poll() is not None or os.path.exists(os.path.join(self.runtime, self.socket)),
                     timeout=30, what="weston's socket")
        except Timeout:
            pass
        if compositor.poll() is not None or not os.path.exists(os.path.join(self.runtime, self.socket)):
            with open(self.weston_log) as f:
                raise CompositorUnavailable("weston did not start: " + f.read()[-2000:])
        self.client_env()

    def client_env(self):
        """What a client of the compositor at self.socket needs."""
        self.env.pop("DISPLAY", None)
        if "ASAN_OPTIONS" in self.env:
            # libwayland and Mesa have no frame pointers: the fast unwinder stops at their first
            # frame, and the leak suppressions for Qt's Wayland client and Mesa need the whole stack.
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        # A headless weston has no seat but offers text input, and Qt 6.4's text-input context then
        # reads the missing seat when a line edit paints its cursor: Qt's compose context instead.
        self.env.update({"WAYLAND_DISPLAY": self.socket, "QT_QPA_PLATFORM": "wayland", "QT_IM_MODULE": "compose"})
        self.env.update(self.extra_env)

    def start(self, *args, output=subprocess.PIPE):
        """Starts the player with args, its output to output (a pipe unless a file is given), and
        waits until its window is on the screen."""
        self.app = subprocess.Popen([self.exe, *args], env=self.env, cwd=self.home,
                                    stdout=output, stderr=subprocess.STDOUT, text=True)
        self.procs.append(self.app)
        # Shown: the screen holds the window's face colour.
        wait_for(lambda: sum(row.count((240, 240, 240)) for row in self.screen()) > 3000, timeout=20,
                 what="the window on weston's screen")

    def screen(self):
        """The compositor's screen as rows of (r, g, b)."""
        shots = os.path.join(self.tmp, "shots")
        os.makedirs(shots, exist_ok=True)
        for old in glob.glob(os.path.join(shots, "*.png")):
            os.remove(old)
        shot = self.shoot(shots)
        raw = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True, timeout=20,
                             check=True).stdout
        w = self.WIDTH
        return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(self.HEIGHT)]

    def shoot(self, folder):
        """A PNG of the screen in folder; its path."""
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder, check=True, timeout=20,
                       capture_output=True)
        return glob.glob(os.path.join(folder, "*.png"))[0]


def marquee_requests(log, request):
    """How many times the marquee has sent request (commit(), frame(...)): the client's own log of
    its requests (WAYLAND_DEBUG) names the surfaces made subsurfaces (the backdrop's, the moving
    strip's) and each of their requests."""
    with open(log, errors="replace") as f:
        text = f.read()
    made = set(re.findall(r"get_subsurface\(new id wl_subsurface@\d+, (wl_surface@\d+),", text))
    return sum(text.count(f"{surface}.{request}") for surface in made)


# The Shell's unsafe mode, which GNOME 43 gives no option for, so that its Eval and Screenshot
# methods answer a test.
UNSAFE_EXTENSION = "unsafe-mode@tests.tunorra.org"
UNSAFE_EXTENSION_JS = """function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""


class GnomeShellSession(WaylandSession):
    """The player as a native Wayland client of a private GNOME Shell (mutter), headless with one
    virtual monitor drawn in software: a runtime folder, a home whose settings are a keyfile, a
    session bus and an empty system bus of its own (the Shell exits at start without one where
    /run/systemd/seats exists). A test-only extension turns the Shell's unsafe mode on; the overview
    it opens at start is closed."""

    WIDTH, HEIGHT = 1024, 768

    def start_display(self):
        shell = shutil.which("gnome-shell")
        if not shell:
            raise CompositorUnavailable("gnome-shell is not installed")
        # Where the Shell looks for them: the session's data and config folders.
        self.extension = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell/extensions", UNSAFE_EXTENSION)
        os.makedirs(self.extension)
        with open(os.path.join(self.extension, "metadata.json"), "w") as f:
            f.write('{"uuid": "%s", "name": "Unsafe mode", "description": "For tests: Eval and Screenshot answer",'
                    ' "shell-version": ["43", "44"]}\n' % UNSAFE_EXTENSION)
        with open(os.path.join(self.extension, "extension.js"), "w") as f:
            f.write(UNSAFE_EXTENSION_JS)
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0/settings")
        os.makedirs(settings)
        self.keyfile = os.path.join(settings, "keyfile")
        with open(self.keyfile, "w") as f:
            f.write(f"[org/gnome/shell]\nenabled-extensions=['{UNSAFE_EXTENSION}']\ndisable-user-extensions=false\n"
                    "[org/gnome/desktop/interface]\nenable-animations=false\n")
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        self.start_bus()
        self.start_bus("system_bus", "DBUS_SYSTEM_BUS_ADDRESS")
        self.socket = f"quillo-shell-{os.getpid()}"
        self.shell_log = os.path.join(self.tmp, "gnome-shell.log")
        with open(self.shell_log, "w") as log:
            self.shell = subprocess.Popen(
                [shell, "--headless", "--wayland", "--no-x11", f"--wayland-display={self.socket}",
                 "--virtual-monitor", f"{self.WIDTH}x{self.HEIGHT}"],
                env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(self.shell)
        # The Shell opens its overview once its start-up is complete; closed after that, with the
        # top bar (its clock) out of sight and the notices it shows at start (such as running as
        # root) taken away, only the player changes on the screen.
        quiet = ("if (!Main.layoutManager._startingUp) { Main.overview.hide(); Main.layoutManager.panelBox.hide();"
                 " Main.messageTray.bannerBlocked = true; Main.messageTray.getSources().forEach(s => s.destroy()); }"
                 " !Main.layoutManager._startingUp && !Main.overview.visible && !Main.overview.animationInProgress")
        try:
            wait_for(lambda: self.shell.poll() is not None or self.extension_refused() or self.eval(quiet) == "true",
                     timeout=60, interval=0.2, what="the Shell to start")
        except Timeout:
            pass
        refused = self.extension_refused()
        if refused:
            raise CompositorUnavailable(refused)
        if self.shell.poll() is not None or self.eval(quiet) != "true":
            with open(self.shell_log) as f:
                raise CompositorUnavailable("GNOME Shell did not start: " + f.read()[-2000:])
        self.client_env()

    # Why an extension is not running, by GNOME Shell's ExtensionState but ENABLED (1); 0: the Shell knows none.
    EXTENSION_STATES = {0: "the Shell found none", 2: "disabled", 3: "it did not load", 4: "out of date for this Shell",
                        5: "still downloading", 6: "not enabled", 99: "uninstalled"}

    def extension_refused(self):
        """Why the Shell runs without the unsafe-mode extension, or None while it does not answer or
        runs with it. The Shell has loaded and enabled its extensions before it answers on the bus,
        so its first answer is the last word: no use waiting a minute for Eval to answer after it."""
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
             "--method", "org.gnome.Shell.Extensions.GetExtensionInfo", UNSAFE_EXTENSION],
            env=self.env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            return None
        state = re.search(r"'state': <([0-9.]+)>", result.stdout)
        state = int(float(state.group(1))) if state else 0
        if state == 1:
            return None
        error = re.search(r"'error': <'(.+?)'>", result.stdout)
        return (f"GNOME Shell runs without the test extension {UNSAFE_EXTENSION} "
                f"({self.EXTENSION_STATES.get(state, f'state {state}')}{': ' + error.group(1) if error else ''}), so"
                f" its Eval and Screenshot would not answer; the extension is in {self.extension}, the setting that"
                f" enables it in {self.keyfile}")

    def eval(self, script):
        """What the Shell's Eval gives for script (JSON), or None where it does not answer."""
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
             "--method", "org.gnome.Shell.Eval", script], env=self.env, capture_output=True, text=True, timeout=20)
        m = re.fullmatch(r"\(true, '(.*)'\)", result.stdout.strip())
        return m.group(1) if m else None

    def minimize(self, minimized):
        """Minimizes the player's windows as the Shell's own controls would, or brings them back."""
        action = "minimize()" if minimized else "unminimize()"
        self.eval(f"global.get_window_actors().forEach(a => a.meta_window.{action}); true")

    def shoot(self, folder):
        path = os.path.join(folder, "screen.png")
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                        "/org/gnome/Shell/Screenshot", "--method", "org.gnome.Shell.Screenshot.Screenshot",
                        "false", "false", path], env=self.env, check=True, timeout=20, capture_output=True)
        return path

    CARD = "Main.panel.statusArea.dateMenu._messageList._mediaSection._messages"

    def media_card(self, bus_name="org.mpris.MediaPlayer2.tunorra"):
        """What the Shell's media card shows for the player on bus_name, or None while it shows none:
        {title, artists, icon (the cover's URI, or the placeholder's icon name), previous, next
        (whether those buttons take a press), playing (the play/pause button shows Pause)}."""
        import json
        card = self.eval(self.CARD + f".filter(m => m._player._busName === {bus_name!r})"
                         ".map(m => ({title: m.titleLabel.text, artists: m._bodyText, "
                         "icon: m._icon.gicon && m._icon.gicon.get_file ? m._icon.gicon.get_file().get_uri() : m._icon.icon_name, "
                         "previous: m._prevButton.reactive, next: m._nextButton.reactive, "
                         "playing: m._playPauseButton.child.icon_name === 'media-playback-pause-symbolic'}))[0] || null")
        return json.loads(card) if card else None

    def press_card(self, button, bus_name="org.mpris.MediaPlayer2.tunorra"):
        """Presses the card's "prev", "playPause" or "next" button as a click does."""
        self.eval(self.CARD + f".filter(m => m._player._busName === {bus_name!r})"
                  f".forEach(m => m._{button}Button.emit('clicked', 1)); true")

    def __exit__(self, *exc):
        # The Shell first, while its buses are there, so that it ends as it would.
        if getattr(self, "shell", None) and self.shell.poll() is None:
            stop_server(self.shell)
        super().__exit__(*exc)


class PulseServer:
    """What the tests ask of the pulse server at self.server, through pactl."""

    def pactl(self, *args, check=True):
        result = subprocess.run(["pactl", *args], env=dict(os.environ, PULSE_SERVER=self.server),
                                capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            if check:
                raise RuntimeError(f"pactl {args}: {result.stderr}")
            return None
        return result.stdout

    def playing(self):
        """True while a stream plays into the sink, uncorked."""
        return "Corked: no" in (self.pactl("list", "sink-inputs", check=False) or "")


class MonitorRecording:
    """A pulse server's null sink "null" recorded from its monitor into a file, 16-bit stereo at 44.1 kHz.
    A null sink hands its monitor what it renders, ahead of its clock by its latency: the recording
    asks for 1 ms, so that the sink renders no more ahead than that."""

    RATE = 44100

    def __init__(self, server, path):
        self.path = path
        self.file = open(path, "wb")
        self.proc = subprocess.Popen(["parec", "--device=null.monitor", "--raw", "--format=s16le",
                                      f"--rate={self.RATE}", "--channels=2", "--latency-msec=1"],
                                     env=dict(os.environ, PULSE_SERVER=server), stdout=self.file)

    def stop(self):
        time.sleep(0.2)  # what the monitor still holds
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.file.close()


class PulseDaemon(PulseServer):
    """A PulseAudio daemon of the test's own in a scratch folder, its default sink a null sink
    "null" that cannot rewind; env() is what a client needs to reach it. Skips nothing: check
    shutil.which("pulseaudio") first."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="quillo-pulse-")
        socket = os.path.join(self.dir, "native")
        env = dict(own_environment(os.environ, self.dir, self.dir), PULSE_RUNTIME_PATH=self.dir,
                   PULSE_STATE_PATH=self.dir)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-level=error",
             "--load=module-null-sink sink_name=null norewinds=1",
             f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = f"unix:{socket}"
        wait_for(lambda: self.pactl("info", check=False) is not None, timeout=10, what="the sound server")
        self.pactl("set-default-sink", "null")
        return self

    def env(self):
        return {"PULSE_SERVER": self.server, "QUILLO_AUDIO": "pulse", "SDL_AUDIODRIVER": ""}

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class PipeWireDaemon(PulseServer):
    """PipeWire of the test's own in a scratch folder with a session bus of its own: pipewire, and
    as asked wireplumber (the session manager, which links streams to sinks) and pipewire-pulse
    with a null sink "null" loaded through it (the default where wireplumber runs). env() is what
    a client needs to reach it; kill(name) ends one of its programs. Skips nothing: check
    PipeWireDaemon.missing() first."""

    PROGRAMS = ("dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl")

    @classmethod
    def missing(cls):
        """The first program it needs that is not installed, or None."""
        return next((p for p in cls.PROGRAMS if not shutil.which(p)), None)

    def __init__(self, wireplumber=True, pulse=True, sink=True):
        self.wireplumber, self.pulse, self.sink = wireplumber, pulse, sink
        self.procs = {}

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="quillo-pipewire-")
        self.server = f"unix:{self.dir}/pulse/native"
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def start(self):
        bus = f"unix:path={self.dir}/bus"
        self.daemon_env = {"HOME": self.dir, "XDG_RUNTIME_DIR": self.dir, "DBUS_SESSION_BUS_ADDRESS": bus,
                           "PATH": "/usr/bin:/bin"}
        self.log = open(os.path.join(self.dir, "daemon.log"), "wb")
        self.run("dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={bus}")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "bus")), what="the session bus")
        self.run("pipewire")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")), what="pipewire")
        if self.wireplumber:
            self.run("wireplumber")
        if not self.pulse:
            return
        self.run("pipewire-pulse")
        wait_for(lambda: self.pactl("info", check=False) is not None, what="pipewire-pulse")
        if self.sink:
            self.pactl("load-module", "module-null-sink", "sink_name=null")
        if self.sink and self.wireplumber:
            wait_for(lambda: self.pactl("set-default-sink", "null", check=False) is not None and
                     (self.pactl("get-default-sink", check=False) or "").strip() == "null",
                     what="the null sink as the default")

    def run(self, program, *args):
        self.procs[program] = subprocess.Popen([program, *args], env=self.daemon_env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=self.log)

    def env(self):
        """A client's: PipeWire's socket, its pulse server's, and no choice of output."""
        return {"PIPEWIRE_RUNTIME_DIR": self.dir, "PULSE_SERVER": self.server,
                "QUILLO_AUDIO": "", "SDL_AUDIODRIVER": ""}

    def kill(self, program):
        self.procs[program].kill()
        self.procs[program].wait()

    def __exit__(self, *exc):
        for proc in reversed(list(self.procs.values())):
            proc.kill()
            proc.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
