# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window as a user sees it: place, size, caption, marquee, keys, About, close."""

import re
import time
import unittest

from harness import ABOUT, OPEN_BOOKMARK, OPEN_MP3, Session, programs, wait_for

QUILLO, _ = programs()
FACE = (240, 240, 240)
INFO = (255, 255, 225)  # tooltip background
TEAL = (0, 128, 128)  # the marquee's letters


def leftmost_ink(rows):
    """First column holding a pixel that is not the window's face colour."""
    for c in range(len(rows[0])):
        if any(row[c] != FACE for row in rows):
            return c
    return None


def outer(s, wid):
    """A window's frame on the screen: (x, y, width, height)."""
    x, y, w, h = s.geometry(wid)
    left, right, top, bottom = s.frame(wid)
    return x - left, y - top, w + left + right, h + top + bottom


def outer_centre(s, wid):
    """Centre of a window's frame on the screen."""
    x, y, w, h = outer(s, wid)
    return x + w / 2, y + h / 2


def cancel_before_any_choice(s, dialog):
    """Escape in an open dialog never confirmed: the dialog closes and no box follows."""
    title = s.name(dialog)
    s.focus(dialog)
    s.key("Escape")
    wait_for(lambda: not s.windows(f"^{re.escape(title)}$"), what="the dialog to close")
    if s.windows("^quillo$"):
        raise AssertionError("a box after Cancel")


class MainWindow(unittest.TestCase):
    def test_window_marquee_about_and_close(self):
        with Session(QUILLO) as s:
            wid = s.start()
            self.assertEqual(s.name(wid), "Tunorra")

            x, y, w, h = s.geometry(wid)
            left, right, top, bottom = s.frame()
            self.assertEqual((x - left, y - top), (192, 107), "frame's top-left")
            self.assertEqual((w + left + right, h + top + bottom), (177, 73), "outer size")
            self.assertGreaterEqual(w, 169)
            self.assertGreaterEqual(h, 42)

            # The start-up text enters at the right edge and moves leftwards.
            strip = (x, y + 25, 169, 17)
            first = leftmost_ink(s.pixels(*strip))
            time.sleep(0.5)
            second = leftmost_ink(s.pixels(*strip))
            self.assertIsNotNone(second, "letters are visible")
            self.assertTrue(first is None or second < first, f"moved left: {first} -> {second}")

            # Tooltips: the hint after a rest of half a second, in the info colour, gone
            # after 2.5 s; moving straight to the next button shows its hint at once.
            def tip_shown(cx, cy):
                rows = s.pixels(max(cx - 60, 0), cy, 200, 60)
                return sum(row.count(INFO) for row in rows) > 100
            cx, cy = x + 48, y + 12
            s.x("xdotool", "mousemove", "--sync", str(cx), str(cy))
            self.assertFalse(tip_shown(cx, cy), "no tooltip at once")
            wait_for(lambda: tip_shown(cx, cy), timeout=3, what="the tooltip")
            s.x("xdotool", "mousemove", "--sync", str(cx + 32), str(cy))
            time.sleep(0.15)
            self.assertTrue(tip_shown(cx + 32, cy), "the next button's tooltip at once")
            wait_for(lambda: not tip_shown(cx + 32, cy), timeout=5, what="the tooltip to hide")
            s.x("xdotool", "mousemove", "--sync", "600", "500")

            # About: a box captioned with the title, transient for the window and centred
            # over it; the marquee goes on meanwhile.
            s.click_button(ABOUT)
            box = s.window("^quillo$")
            self.assertIn(f"window id # {hex(wid)}", s.x("xprop", "-id", str(box), "WM_TRANSIENT_FOR"))
            wait_for(lambda: s.frame(box) != (0, 0, 0, 0), what="the box's frame")
            # Within a few pixels: before its first mapping the box's frame is taken to be the
            # window's, whose bottom edge is the thicker.
            (wx, wy), (bx, by) = outer_centre(s, wid), outer_centre(s, box)
            self.assertLessEqual(abs(bx - wx) + abs(by - wy), 3, f"box centred at {bx},{by} over {wx},{wy}")
            # It covers the small window whole; moved aside, it shows the marquee.
            s.x("xdotool", "windowmove", "--sync", str(box), "500", "400")
            before = s.pixels(*strip)
            time.sleep(0.3)
            self.assertNotEqual(before, s.pixels(*strip), "marquee moves while the box is open")
            s.focus(box)
            s.key("Escape")
            wait_for(lambda: not s.windows("^quillo$"), what="About box to close")

            self.assertEqual(s.close_main(), 0)

    def assert_letters_drawn_at_twice_the_size(self, s, x, y):
        # The marquee at logical (0, 24), 169 x 18; its middle, away from the fades.
        band = (x + 2 * 40, y + 2 * 24, 2 * 89, 2 * 18)
        ink = lambda rows: sum(c == TEAL for row in rows for c in row)
        rows = wait_for(lambda: (lambda r: r if ink(r) > 40 else None)(s.pixels(*band)), timeout=20,
                        what="letters in the marquee's middle")
        # A 1x picture enlarged would be made of 2 x 2 blocks of one colour.
        split = sum(rows[j][i] != rows[j][i + 1] for j in range(len(rows)) for i in range(0, len(rows[0]), 2))
        split += sum(rows[j][i] != rows[j + 1][i] for j in range(0, len(rows), 2) for i in range(len(rows[0])))
        self.assertGreater(split, 0, "the letters are not the 1x letters enlarged")

    def test_client_at_twice_the_scale_is_twice_the_client(self):
        # The window manager's frame does not grow with the program's scale; the
        # controls' area does, and nothing is added under them.
        clients = {}
        for scale in ("1", "2"):
            with Session(QUILLO, extra_env={"QT_SCALE_FACTOR": scale}) as s:
                wid = s.start()
                x, y, w, h = s.geometry(wid)
                clients[scale] = (w, h)
                if scale == "2":
                    self.assert_letters_drawn_at_twice_the_size(s, x, y)
                self.assertEqual(s.close_main(), 0)
        one, two = clients["1"], clients["2"]
        self.assertEqual(two, (2 * one[0], 2 * one[1]), f"client at 1x {one}, at 2x {two}")

    def test_open_dialogs_centred_over_the_window_and_inside_the_screen(self):
        # 1280 x 800: at 2x Qt's dialog of 412 logical pixels is taller than the screen. Each
        # dialog's frame is centred over the window's, except where that would leave the
        # screen: then it lies along that edge (the stored place, near the top-left).
        screen = (1280, 800)
        for scale in ("1", "2"):
            with Session(QUILLO, extra_env={"QT_SCALE_FACTOR": scale}, screen="%dx%d" % screen) as s:
                wid = s.start()
                _, _, w, h = s.geometry(wid)
                for place in ("stored", "middle"):
                    if place == "middle":  # the client's top-left goes there
                        s.x("xdotool", "windowmove", "--sync", str(wid), str((screen[0] - w) // 2),
                            str((screen[1] - h) // 2))
                        wait_for(lambda: outer(s, wid)[1] > 107, what="the window moved")
                    for button, title in ((OPEN_MP3, "Open .MP3 File"), (OPEN_BOOKMARK, "Open Bookmark")):
                        with self.subTest(scale=scale, window=place, dialog=title):
                            s.click_button(button)
                            dialog = s.window(f"^{title}$")
                            self.assertIn(f"window id # {hex(wid)}", s.x("xprop", "-id", str(dialog),
                                                                         "WM_TRANSIENT_FOR"))
                            wait_for(lambda: s.frame(dialog) != (0, 0, 0, 0), what="the dialog's frame")
                            dx, dy, dw, dh = frame = outer(s, dialog)
                            self.assertTrue(dx >= 0 and dy >= 0 and dx + dw <= screen[0] and dy + dh <= screen[1],
                                            f"dialog's frame {frame} inside the screen {screen}")
                            wx, wy = outer_centre(s, wid)
                            for axis, over, start, size, room in (("x", wx, dx, dw, screen[0]),
                                                                  ("y", wy, dy, dh, screen[1])):
                                if over - size / 2 < 0:
                                    wanted, why = 0, "along the screen's first edge"
                                elif over + size / 2 > room:
                                    wanted, why = room - size, "along the screen's last edge"
                                else:
                                    wanted, why = over - size / 2, f"centred over {wx},{wy}"
                                self.assertLessEqual(abs(start - wanted), 2, f"{axis}: {frame}, {why}")
                            cancel_before_any_choice(s, dialog)
                self.assertEqual(s.close_main(), 0)

    def test_enter_at_start_presses_the_first_button(self):
        with Session(QUILLO) as s:
            wid = s.start()
            s.focus(wid)
            s.key("Return")
            dialog = s.window("^Open .MP3 File$")
            s.focus(dialog)
            s.key("Escape")
            # Cancel before any choice changes nothing: no box, the main window has the keys
            # again, and Return opens the dialog once more.
            wait_for(lambda: not s.windows("^Open .MP3 File$"), what="the dialog to close")
            wait_for(lambda: s.windows("^quillo$") or s.active_window() == wid, what="the window to be active")
            self.assertEqual(s.windows("^quillo$"), [], "a box after Cancel")
            s.key("Return")
            s.focus(s.window("^Open .MP3 File$"))
            s.key("Escape")
            wait_for(lambda: not s.windows("^Open .MP3 File$"), what="the dialog to close")
            self.assertEqual(s.close_main(), 0)


if __name__ == "__main__":
    unittest.main()
