# SPDX-License-Identifier: GPL-3.0-or-later
"""Every tracked file that can hold a comment names the licence near its top, in the comment
its kind of file is written in; the rest are exempt by name, each for a reason. A file of a
kind neither list knows fails, so that a new kind is given one or the other."""

import fnmatch
import os
import subprocess
import sys
import unittest

SOURCE = sys.argv.pop(1)
IDENTIFIER = "SPDX-License-Identifier: GPL-3.0-or-later"
NEAR_THE_TOP = 5  # lines: room for a "#!" line, an XML declaration or a two-line DOCTYPE

# The line each kind of file carries, by the name's pattern (the file name for patterns
# without "/", else the path); files without a pattern of their own but starting with "#!" are
# scripts and take "#".
LINES = [
    (("*.cpp", "*.h"), f"// {IDENTIFIER}"),
    (("CMakeLists.txt", "*.py", "*.sh", "*.supp", ".gitignore", "*.desktop", "resources/src/*.txt"),
     f"# {IDENTIFIER}"),
    (("*.xml", "*.md", "*.svg"), f"<!-- {IDENTIFIER} -->"),
    (("*.1",), f'.\\" {IDENTIFIER}'),
]
SCRIPT_LINE = f"# {IDENTIFIER}"

EXEMPT = [
    ("COPYING", "the licence's own text"),
    ("data/copyright", "says the licence in its own fields; Debian's format has no comments"),
    ("data/changelog", "Debian's changelog format has no comments"),
    ("*.dfm", "the window's stored layout: its format has no comments"),
    ("*.json", "JSON has no comments"),
    ("*.png", "a picture"),
    ("*.bmp", "a picture"),
    ("*.ico", "a picture"),
    ("*.mp3", "sound"),
    ("bench/stretch/book.txt", "the spoken test book's text: every line of it is read aloud"),
    ("tests/fuzz/corpus/*", "a fuzzer's seed input: a comment would change what it tries"),
]


def matches(path, pattern):
    return fnmatch.fnmatchcase(path if "/" in pattern else os.path.basename(path), pattern)


def expected_line(path, head):
    """The licence line path should carry, or None for an exempt file; raises for an unknown kind."""
    if any(matches(path, pattern) for pattern, _ in EXEMPT):
        return None
    for patterns, line in LINES:
        if any(matches(path, pattern) for pattern in patterns):
            return line
    if head.startswith(b"#!"):
        return SCRIPT_LINE
    raise LookupError(path)


def tracked_files():
    result = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True)
    if result.returncode != 0:
        raise unittest.SkipTest("not a git checkout: " + result.stderr.decode(errors="replace").strip())
    return [name.decode() for name in result.stdout.split(b"\0") if name]


class LicenceHeaders(unittest.TestCase):
    def test_every_file_that_can_hold_a_comment_names_the_licence_near_its_top(self):
        unknown, missing = [], []
        for path in tracked_files():
            with open(os.path.join(SOURCE, path), "rb") as f:
                top = f.read(4096).decode("utf-8", errors="replace").splitlines()[:NEAR_THE_TOP]
            try:
                line = expected_line(path, "\n".join(top).encode())
            except LookupError:
                unknown.append(path)
                continue
            if line is not None and line not in (text.rstrip() for text in top):
                missing.append(f"{path}: wants {line!r}")
        self.assertFalse(unknown, "files of a kind with no licence line and no exemption:\n" + "\n".join(unknown))
        self.assertFalse(missing, "files without their licence line:\n" + "\n".join(missing))

    def test_the_rules_tell_kinds_apart(self):
        rows = [
            ("app/Unit1.cpp", b"", f"// {IDENTIFIER}"),
            ("vcl/CMakeLists.txt", b"", f"# {IDENTIFIER}"),
            ("desktop/org.mpris.MediaPlayer2.xml", b"<!DOCTYPE", f"<!-- {IDENTIFIER} -->"),
            ("data/quillo.1", b".TH", f'.\\" {IDENTIFIER}'),
            ("scripts/build", b"#!/usr/bin/env bash", SCRIPT_LINE),
            ("resources/src/bitbtn1.bmp.txt", b"#", f"# {IDENTIFIER}"),
            ("tests/fuzz/corpus/filter/one.txt", b"", None),  # a text file, yet exempt
            ("docs/window.png", b"\x89PNG", None),
            ("app/Unit1.dfm", b"object", None),
        ]
        for path, head, line in rows:
            with self.subTest(path=path):
                self.assertEqual(expected_line(path, head), line)
        for path, head in (("notes.txt", b"text"), ("scripts/data", b"no shebang")):
            with self.subTest(path=path):
                self.assertRaises(LookupError, expected_line, path, head)


if __name__ == "__main__":
    unittest.main(verbosity=2)
