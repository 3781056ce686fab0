# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command on an X server of its own: for tests that read back the screen's pixels,
which another test's window on a shared display could cover. Exit status: the command's."""

import os
import subprocess
import sys
import tempfile

from harness import start_xvfb, stop_server

if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="quillo-display-") as tmp:
        xvfb, display = start_xvfb(os.path.join(tmp, "xvfb.log"))
        try:
            sys.exit(subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=display)).returncode)
        finally:
            stop_server(xvfb)
