"""own_weston.py [--scale N] COMMAND...: runs a command as a client of a private headless weston
of its own (drawn in software, weston-screenshooter allowed), its output at scale N (default 1):
for tests that read back what the compositor shows. Exit status: the command's, or 77 (skipped)
with the reason where weston cannot start."""

import subprocess
import sys

from harness import WaylandSession, CompositorUnavailable

if __name__ == "__main__":
    args = sys.argv[1:]
    scale = 1
    if args[:1] == ["--scale"]:
        scale, args = int(args[1]), args[2:]
    session = WaylandSession(args[0], scale=scale, copy=False)
    try:
        session.__enter__()
    except CompositorUnavailable as e:
        print(f"skipped: {e}")
        sys.exit(77)
    try:
        sys.exit(subprocess.run(args, env=session.env).returncode)
    finally:
        session.__exit__()
