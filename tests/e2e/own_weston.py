# SPDX-License-Identifier: GPL-3.0-or-later
"""own_weston.py [--scale N | --shell] COMMAND...: runs a command as a client of a private headless
weston of its own (drawn in software, weston-screenshooter allowed), its output at scale N (default
1), or with --shell of a private headless GNOME Shell (QUILLO_TEST_COMPOSITOR=gnome-shell tells the
command, whose screenshots then go through the Shell's Screenshot method): for tests that read back
what the compositor shows. Exit status: the command's, or 77 (skipped) with the reason where the
compositor cannot start."""

import subprocess
import sys

from harness import CompositorUnavailable, GnomeShellSession, WaylandSession

if __name__ == "__main__":
    args = sys.argv[1:]
    scale = 1
    kind = WaylandSession
    if args[:1] == ["--scale"]:
        scale, args = int(args[1]), args[2:]
    elif args[:1] == ["--shell"]:
        kind, args = GnomeShellSession, args[1:]
    session = kind(args[0], scale=scale, copy=False)
    try:
        session.__enter__()
    except CompositorUnavailable as e:
        print(f"skipped: {e}")
        sys.exit(77)
    if kind is GnomeShellSession:
        session.env["QUILLO_TEST_COMPOSITOR"] = "gnome-shell"
    try:
        sys.exit(subprocess.run(args, env=session.env).returncode)
    finally:
        session.__exit__()
