"""The main window as a user sees it: place, size, caption, marquee, keys, About, close."""

import time
import unittest

from harness import ABOUT, Session, programs, wait_for

QUILLO, _ = programs()
FACE = (240, 240, 240)
INFO = (255, 255, 225)  # tooltip background


def leftmost_ink(rows):
    """First column holding a pixel that is not the window's face colour."""
    for c in range(len(rows[0])):
        if any(row[c] != FACE for row in rows):
            return c
    return None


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

            # About: a box captioned with the title; the marquee goes on meanwhile.
            s.click_button(ABOUT)
            box = s.window("^quillo$")
            before = s.pixels(*strip)
            time.sleep(0.3)
            self.assertNotEqual(before, s.pixels(*strip), "marquee moves while the box is open")
            s.focus(box)
            s.key("Escape")
            wait_for(lambda: not s.windows("^quillo$"), what="About box to close")

            self.assertEqual(s.close_main(), 0)

    def test_enter_at_start_presses_the_first_button(self):
        with Session(QUILLO) as s:
            wid = s.start()
            s.focus(wid)
            s.key("Return")
            dialog = s.window("^Open .MP3 File$")
            s.focus(dialog)
            s.key("Escape")
            # Cancel before any choice: the empty name fails to open, shown in an error box.
            box = s.window("^quillo$")
            s.focus(box)
            s.key("Return")
            wait_for(lambda: not s.windows("^quillo$"), what="error box to close")
            self.assertEqual(s.close_main(), 0)


if __name__ == "__main__":
    unittest.main()
