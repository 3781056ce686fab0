# SPDX-License-Identifier: GPL-3.0-or-later
"""The caller's folders stay as they were. Run by a contributor whose HOME, runtime folder and
XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_CACHE_HOME are folders of theirs, an
end-to-end test (its player keeps a place in the state folder and a cover in the cache) and a
window test (its file dialog keeps Qt's settings in the config folder, its sound server's client
a cookie) pass and leave every one of those folders empty: each keeps to a home of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import programs

QUILLO, MEDIA = programs()
APP_TESTS = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
CALLERS = ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME")

# (what writes into the caller's folders where a test does not keep to its own, command, its environment)
RUNS = [
    ("a place and a cover",
     [sys.executable, os.path.join(HERE, "test_mpris.py"), QUILLO, MEDIA,
      "MediaControls.test_metadata_from_the_tags_and_the_cover_in_the_cache"], {}),
    ("Qt's settings and a sound client's cookie",
     [APP_TESTS, "--gtest_filter=SoundServer.GoneAtOpenIsReportedAndAServerStartedLaterIsUsed"],
     {"QT_QPA_PLATFORM": "offscreen", "SDL_AUDIODRIVER": "dummy"}),
]


def contents(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, files in os.walk(folder) for name in folders + files)


class OwnFolders(unittest.TestCase):
    def test_the_callers_folders_stay_empty(self):
        for what, command, env in RUNS:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="quillo-caller-") as caller:
                folders = {name: os.path.join(caller, name.lower()) for name in CALLERS}
                for folder in folders.values():
                    os.mkdir(folder, 0o700)
                done = subprocess.run(command, env=dict(harness.CALLER_ENVIRONMENT, **folders, **env),
                                      capture_output=True, text=True, timeout=90)
                written = {name: contents(folder) for name, folder in folders.items() if os.listdir(folder)}
                self.assertEqual(written, {}, "written into the caller's folders")
                self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
