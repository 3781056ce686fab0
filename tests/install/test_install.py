# SPDX-License-Identifier: GPL-3.0-or-later
"""cmake --install into a temporary prefix: every file where the desktop looks for it, the
validators content, the Debian package lintian-clean and hardened, and the installed program at work in a prefix its user cannot write
to, bookmarks going to the user's data folder, while a copy in a folder of its own keeps
them beside itself."""

import configparser
import gzip
import os
import pwd
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

from harness import OPEN_BOOKMARK, SAVE_BOOKMARK, Session, assert_plays_rest, wait_for, written_bytes

CMAKE, BUILD, MEDIA, SOURCE = sys.argv[1:5]
del sys.argv[1:5]

APP_ID = "org.tunorra.Tunorra"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
BOOKMARK_TYPE = "application/x-tunorra-bookmark"
TEST_USER = "quillo-test"

EXPECTED = {
    "bin/quillo",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/mime/packages/{APP_ID}.xml",
    "share/man/man1/quillo.1.gz",
    "share/doc/tunorra/copyright",
    "share/doc/tunorra/changelog.gz",
} | {f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in SIZES}
# A sanitizer's build goes without the hardening flags, which the sanitizers do not take.
HARDENED = not os.environ.get("QUILLO_SANITIZE")


def tool(name):
    path = shutil.which(name)
    if not path:
        raise unittest.SkipTest(f"{name} is not installed (scripts/setup installs it)")
    return path


def unprivileged_user():
    """(uid, gid) of a user without root's rights: this one when not root, else a system
    user made for the tests."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run([tool("useradd"), "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        TEST_USER], check=True)
        entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quillo-install-")
        os.chmod(cls.root, 0o755)
        cls.prefix = os.path.join(cls.root, "usr")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(result.stdout + result.stderr)
        cls.exe = os.path.join(cls.prefix, "bin", "quillo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_files_are_where_the_desktop_looks(self):
        found = {os.path.relpath(os.path.join(folder, f), self.prefix)
                 for folder, _, files in os.walk(self.prefix) for f in files}
        self.assertEqual(found, EXPECTED)
        self.assertTrue(os.access(self.exe, os.X_OK))
        for n in SIZES:
            with open(self.path(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (n, n))

    def test_program_has_no_run_path_of_its_own(self):
        dynamic = subprocess.run([tool("readelf"), "-d", self.exe], capture_output=True, text=True, check=True).stdout
        self.assertIn("(NEEDED)", dynamic)
        self.assertNotIn("RUNPATH", dynamic)
        self.assertNotIn("RPATH", dynamic)

    def test_debian_package_holds_the_same_files_is_lintian_clean_and_its_dependencies_resolve(self):
        out = os.path.join(self.root, "package")
        result = subprocess.run([tool("cpack"), "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                                 "-B", out], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        debs = [f for f in os.listdir(out) if f.startswith("tunorra_") and f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])
        field = lambda name: subprocess.run([tool("dpkg-deb"), "-f", deb, name], capture_output=True, text=True,
                                            check=True).stdout.strip()
        self.assertEqual(field("Package"), "tunorra")
        self.assertEqual(field("Version"), "2.0")
        names = lambda relations: {d.split()[0] for d in relations.split(", ")}
        # Found by dpkg-shlibdeps, and libpulse, the first output, which the program loads itself.
        self.assertLessEqual({"libc6", "libmpg123-0", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libxcb1",
                              "libpulse0", "fonts-liberation"}, names(field("Depends")))
        # SDL2 is the fallback output only: the program runs without it.
        self.assertEqual(names(field("Recommends")), {"libsdl2-2.0-0"})
        listing = subprocess.run([tool("dpkg-deb"), "-c", deb], capture_output=True, text=True, check=True).stdout
        files = {line.split()[-1][len("./usr/"):] for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, EXPECTED)

        unpacked = os.path.join(self.root, "unpacked")
        subprocess.run([tool("dpkg-deb"), "-x", deb, unpacked], check=True)
        docs = os.path.join(unpacked, "usr/share/doc/tunorra")
        with open(os.path.join(docs, "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\n", copyright)
        self.assertIn("\nLicense: GPL-3+\n", copyright)
        for packed, source in (("usr/share/doc/tunorra/changelog.gz", "data/changelog"),
                               ("usr/share/man/man1/quillo.1.gz", "data/quillo.1")):
            with gzip.open(os.path.join(unpacked, packed), "rb") as f, open(os.path.join(SOURCE, source), "rb") as g:
                self.assertEqual(f.read(), g.read(), packed)
        with gzip.open(os.path.join(docs, "changelog.gz"), "rt") as f:
            self.assertRegex(f.readline(), r"^tunorra \(2\.0\) ", "the package's version first")

        exe = os.path.join(unpacked, "usr/bin/quillo")
        readelf = lambda *args: subprocess.run([tool("readelf"), "-W", *args, exe], capture_output=True, text=True,
                                               check=True).stdout
        self.assertNotIn(".symtab", readelf("-S"), "stripped")
        if HARDENED:
            self.assertRegex(readelf("-d"), r"\(FLAGS\)\s+BIND_NOW")
            self.assertRegex(readelf("-h"), r"Type:\s+DYN \(Position-Independent")
            self.assertIn("GNU_RELRO", readelf("-l"))
            symbols = readelf("--dyn-syms")
            self.assertIn("__stack_chk_fail", symbols)
            self.assertRegex(symbols, r"__\w+_chk@", "fortified functions")

        # Errors and warnings fail; root is told running as root is not recommended, on stderr.
        result = subprocess.run([tool("lintian"), "--fail-on", "error,warning", "--info", "--display-info",
                                 "--pedantic", deb], capture_output=True, text=True)
        print("lintian:", result.returncode, result.stdout.strip() or "(no tags)")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")

        # What apt install ./tunorra_*.deb would do, without doing it.
        result = subprocess.run([tool("apt-get"), "install", "--simulate", "--no-install-recommends", deb],
                                capture_output=True, text=True)
        print("apt-get install --simulate:", result.returncode, result.stdout.strip().splitlines()[-1:])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_validators_pass(self):
        for command in ([tool("desktop-file-validate"), self.path(f"share/applications/{APP_ID}.desktop")],
                        [tool("appstreamcli"), "validate", "--no-net", "--pedantic",
                         self.path(f"share/metainfo/{APP_ID}.metainfo.xml")]):
            with self.subTest(command=os.path.basename(command[0])):
                result = subprocess.run(command, capture_output=True, text=True)
                print(" ".join(os.path.basename(c) for c in command), "->", result.returncode,
                      (result.stdout + result.stderr).strip() or "(no output)")
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # Pedantic and informational lines pass: the id's capitals, kept as the id is,
                # and <developer>, which AppStream 0.16 does not know yet and Flathub asks for.
                self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")
        result = subprocess.run([tool("desktop-file-validate"), self.path(f"share/applications/{APP_ID}.desktop")],
                                capture_output=True, text=True)
        self.assertEqual(result.stdout + result.stderr, "", "no hints or warnings either")

    def test_desktop_entry_opens_both_types_and_the_bookmark_type_is_known_by_its_glob(self):
        groups = configparser.ConfigParser(interpolation=None)
        groups.optionxform = str  # keys are case-sensitive
        groups.read(self.path(f"share/applications/{APP_ID}.desktop"), encoding="utf-8")
        entry = groups["Desktop Entry"]
        self.assertEqual(entry["Exec"], "quillo %f")
        # Right-click in the dash or the launcher: resume the file played last.
        self.assertEqual(entry["Actions"], "Resume;")
        self.assertEqual(dict(groups["Desktop Action Resume"]), {"Name": "Resume Listening", "Exec": "quillo --resume"})
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(set(entry["MimeType"].rstrip(";").split(";")),
                         {"audio/mpeg", "audio/x-m4b", "audio/mp4", "audio/aac", "audio/ogg", "audio/x-vorbis+ogg",
                          "audio/x-opus+ogg", "audio/flac", BOOKMARK_TYPE})
        # The shared MIME database built from the installed package alone.
        mime = os.path.join(self.root, "mime")
        shutil.copytree(self.path("share/mime"), mime)
        subprocess.run([tool("update-mime-database"), mime], check=True, capture_output=True)
        with open(os.path.join(mime, "globs2")) as f:
            globs = [line.strip().split(":")[1:] for line in f if not line.startswith("#")]
        self.assertIn([BOOKMARK_TYPE, "*.bmk"], globs)
        with open(os.path.join(mime, "icons")) as f:
            self.assertIn(f"{BOOKMARK_TYPE}:{APP_ID}", f.read().split())

    def test_metainfo_names_the_entry_the_program_and_its_version(self):
        component = ElementTree.parse(self.path(f"share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), f"{APP_ID}.desktop")
        self.assertEqual(component.findtext("provides/binary"), "quillo")
        self.assertIsNotNone(component.find("content_rating"))
        self.assertEqual(component.findtext("project_license"), "GPL-3.0-or-later")
        self.assertIn(component.findtext("metadata_license"), {"CC0-1.0", "FSFAP"})
        self.assertEqual(component.find("developer").get("id"), "org.tunorra")
        self.assertTrue(component.findtext("developer/name").strip())
        # Each screenshot captioned, its picture one that ships in docs/, of the size it states.
        screenshots = component.findall("screenshots/screenshot")
        self.assertTrue(screenshots)
        for screenshot in screenshots:
            image = screenshot.find("image")
            with self.subTest(image=image.text):
                self.assertTrue(screenshot.findtext("caption").strip())
                with open(os.path.join(SOURCE, "docs", os.path.basename(image.text)), "rb") as f:
                    head = f.read(24)
                self.assertEqual(struct.unpack(">II", head[16:24]), (int(image.get("width")), int(image.get("height"))))
        for release in component.findall("releases/release"):
            self.assertRegex(release.get("date"), r"^\d{4}-\d\d-\d\d$")
            self.assertTrue("".join(release.find("description").itertext()).strip())
        version = subprocess.run([self.exe, "--version"], capture_output=True, text=True).stdout.split()[-1]
        self.assertEqual(component.find("releases/release").get("version"), version, "the newest release first")

    def test_manual_page_renders_without_warnings(self):
        with gzip.open(self.path("share/man/man1/quillo.1.gz"), "rb") as f:
            page = f.read()
        result = subprocess.run([tool("groff"), "-man", "-ww", "-z"], input=page, capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_installed_program_starts_with_its_name_and_icon(self):
        result = subprocess.run([self.exe, "--version"], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, "quillo 2.0\n"))
        with Session(self.exe, copy=False) as s:
            s.start()
            props = s.x("xprop", "-id", str(s.wid), "WM_CLASS", "_NET_WM_ICON")
            self.assertIn('WM_CLASS(STRING) = "quillo"', props)
            self.assertIn("_NET_WM_ICON(CARDINAL)", props)
            self.assertEqual(s.close_main(), 0)

    def test_read_only_prefix_saves_into_the_data_folder_and_a_portable_copy_beside_itself(self):
        user = unprivileged_user()
        bin_folder = os.path.dirname(self.exe)
        if os.geteuid() != 0:
            os.chmod(bin_folder, 0o555)
        try:
            with Session(self.exe, copy=False, user=user, extra_env={"SDL_DISKAUDIODELAY": "93"}) as s:
                s.env.pop("XDG_DATA_HOME", None)
                as_user = dict(user=user[0], group=user[1], extra_groups=[])
                self.assertNotEqual(subprocess.run(["test", "-w", bin_folder], **as_user).returncode, 0,
                                    "the user can write to the prefix")
                mp3 = os.path.join(s.home, "Lecture 1: Intro.mp3")
                subprocess.run([MEDIA, "encode", mp3, "6"], check=True)
                folder = os.path.join(s.home, ".local", "share", APP_ID, "bookmarks")
                bookmark = os.path.join(folder, "Lecture 1: Intro.bmk")

                s.start(mp3)
                # Mid-file: two of the six seconds written (16-bit stereo at 44.1 kHz).
                wait_for(lambda: written_bytes(s.audio_file) >= 2 * 44100 * 4, what="two seconds of sound")
                s.click_button(SAVE_BOOKMARK)
                wait_for(lambda: os.path.exists(bookmark), what="the bookmark in the data folder")
                info = os.stat(folder)
                self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid), (0o700, user[0]))
                self.assertEqual(sorted(os.listdir(bin_folder)), ["quillo"])
                with open(bookmark, "rb") as f:
                    path, position, rest = f.read().split(b"\r\n")
                self.assertEqual((path, rest), (mp3.encode(), b""))
                ms = int(position)
                self.assertGreater(ms, 0)
                self.assertEqual(s.close_main(), 0)

                # Open BookMark starts in that folder: the bare name is found there.
                os.remove(s.audio_file)
                s.start()
                s.click_button(OPEN_BOOKMARK)
                s.choose("Open Bookmark", os.path.basename(bookmark))
                assert_plays_rest(self, s, MEDIA, mp3, ms)

                # The same program copied into a folder of the user's own keeps bookmarks there.
                portable = os.path.join(s.bindir, "quillo")
                shutil.copy2(self.exe, portable)
                os.chown(portable, *user)
                s.exe = portable
                os.remove(s.audio_file)
                s.start(mp3)
                s.wait_for_sound()
                s.click_button(SAVE_BOOKMARK)
                wait_for(lambda: os.path.exists(os.path.join(s.bindir, "Lecture 1: Intro.bmk")),
                         what="the bookmark beside the copy")
                self.assertEqual(s.close_main(), 0)
        finally:
            os.chmod(bin_folder, 0o755)


if __name__ == "__main__":
    unittest.main(verbosity=2)
