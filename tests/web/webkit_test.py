#!/usr/bin/python3
"""The heat2d page in WebKit: Debian's MiniBrowser driven through WebKitWebDriver by
python3-selenium, on the display in DISPLAY (run it under run_isolated.py --xvfb: it has
no headless mode). Real mouse input on the canvas; the picture is read from screenshots
of the viewport, cut to the canvas (WebKit's element screenshots lose WebGL content).
WebKit gives no console log to read, so every test ends with the page's own log of
errors and warnings (window.heat2dLog) empty.

Usage: webkit_test.py BUILD_DIR   (BUILD_DIR holds index.html and heat2d.js)
"""

import glob
import os
import re
import sys
import unittest
import warnings

from selenium import webdriver

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from page_checks import (CENTRE_TOLERANCE, COLD, SIZE, TITLE, assert_far_is_cold,
                         assert_heat_centred, assert_trail, blocks_not_solid, canvas_cut,
                         canvas_rect, cells_of, click_pixels, drag, frame_rate, frames_drawn,
                         load, pixel_ratio, serve, server_url, stamp_under, wait_frames)

WEBDRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER_GLOB = "/usr/lib/*/webkit2gtk-4.1/MiniBrowser"  # from libwebkit2gtk-4.1-0
WINDOW = (700, 800)  # the browser window: the canvas is shown whole, at its own size
LARGE_WINDOW = (1100, 1000)  # room for the canvas at twice its size
# Mesa's GL drivers as mapped into a process; the software rasteriser is swrast.
MESA_DRIVER = re.compile(r"/dri/(\w+)_dri\.so$")
SOFTWARE_DRIVERS = {"swrast", "kms_swrast"}
# WebKitGTK smooths the enlarged picture (see the expected failure below): each cell, read
# in the middle of its 2 x 2 block, is blended a quarter with its right and lower
# neighbours, which moves a blob's centre a quarter of a cell up and to the left.
SMOOTHED_CENTRE_TOLERANCE = CENTRE_TOLERANCE + 0.25

BUILD_DIR = None
server = None
driver = None


def setUpModule():
    """The server and the browser, shared by the tests; cleaned up even if start-up fails."""
    global server, driver
    server = serve(BUILD_DIR)
    # Debian's selenium still passes its WebKitGTK driver's options the old way.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="selenium")
    options = webdriver.WebKitGTKOptions()
    browsers = sorted(glob.glob(MINIBROWSER_GLOB))
    if not browsers:
        raise RuntimeError(f"no {MINIBROWSER_GLOB}: is libwebkit2gtk-4.1-0 installed?")
    options.binary_location = browsers[0]
    options.add_argument("--automation")
    driver = webdriver.WebKitGTK(executable_path=WEBDRIVER, options=options,
                                 service_log_path=os.devnull)
    unittest.addModuleCleanup(driver.quit)
    driver.set_window_size(*WINDOW)


def screenshot():
    """The canvas's screen pixels as WebKit shows them."""
    return canvas_cut(driver.get_screenshot_as_png(), canvas_rect(driver), pixel_ratio(driver))


def picture():
    """The canvas as WebKit shows it, back at its 400 x 400 cells."""
    return cells_of(screenshot())


def mesa_drivers():
    """The names of the Mesa GL drivers mapped into this run's browser processes."""
    mark = ("HEAT2D_ISOLATED_RUN=" + os.environ.get("HEAT2D_ISOLATED_RUN", "")).encode()
    drivers = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if mark not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/maps") as maps:
                drivers |= {m.group(1) for line in maps if (m := MESA_DRIVER.search(line.strip()))}
        except OSError:  # gone meanwhile
            pass
    return drivers


def load_page():
    load(driver, server_url(server))


class WebKitPageTest(unittest.TestCase):
    def setUp(self):
        load_page()

    def tearDown(self):
        log = driver.execute_script("return window.heat2dLog;")
        self.assertIsInstance(log, list, "the page keeps no log (window.heat2dLog)")
        self.assertEqual(log, [], "errors or warnings in the page's log")

    def test_page_loads_cold_drawn_by_software_webgl(self):
        self.assertEqual(driver.title, TITLE)
        self.assertEqual(driver.execute_script(
            "const c = document.getElementById('canvas'); return [c.width, c.height];"),
            [SIZE, SIZE])
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        # WebKit names no renderer ("Apple GPU"): the GL driver its processes loaded says
        # that WebGL runs, and in software.
        drivers = mesa_drivers()
        self.assertTrue(drivers, "no browser process loaded a Mesa GL driver")
        self.assertLessEqual(drivers, SOFTWARE_DRIVERS, "a GL driver other than software")
        print(f"\n  WebGL in WebKit through Mesa's {', '.join(sorted(drivers))}", file=sys.stderr)

    def test_the_frame_loop_runs_without_input(self):
        # One step per frame, at the display's rate: reported, not judged.
        frames, rate = frame_rate(driver)
        self.assertGreater(frames, 0)
        print(f"\n  frames per second in WebKit (MiniBrowser on Xvfb): {rate:.1f}",
              file=sys.stderr)

    def test_left_click_warms_the_spot_under_the_pointer_and_nothing_far_away(self):
        start = frames_drawn(driver)
        stamps = click_pixels(driver, [(200, 150), (60, 340), (330, 70), (345, 335)])
        wait_frames(driver, 2)
        image = picture()
        frames = frames_drawn(driver) - start
        assert_heat_centred(self, image, stamps)
        assert_far_is_cold(self, image, stamps, frames)

    def test_a_left_drag_paints_a_trail_to_the_release_point(self):
        # Moves six pixels apart, so that the stamps overlap; the last one well beyond
        # the others' reach, so that only a stamp at the release point warms it.
        side = canvas_rect(driver)["width"]
        path = [(60 + 6 * i, 200) for i in range(40)] + [(320, 200)]
        start = frames_drawn(driver)
        drag(driver, path)
        wait_frames(driver, 2)
        image = picture()
        assert_trail(self, image, [stamp_under(x, y, side) for x, y in path],
                     frames_drawn(driver) - start)

    def paint_on_a_large_view(self, pixels):
        """Loads the page in a window with room for the picture at twice its size, clicks
        at the canvas pixels and returns the canvas's screen pixels and the stamps."""
        driver.set_window_size(*LARGE_WINDOW)
        self.addCleanup(driver.set_window_size, *WINDOW)
        load_page()
        self.assertEqual(canvas_rect(driver)["width"], 2 * SIZE, "the picture's size on screen")
        stamps = click_pixels(driver, pixels)
        wait_frames(driver, 2)
        return screenshot(), stamps

    def test_on_a_large_view_clicks_land_centred(self):
        shot, stamps = self.paint_on_a_large_view([(200, 150), (60, 340), (345, 335)])
        assert_heat_centred(self, cells_of(shot), stamps, SMOOTHED_CENTRE_TOLERANCE)

    # WebKitGTK (2.50) smooths a WebGL canvas enlarged by CSS, whatever image-rendering
    # says (pixelated, crisp-edges): cells blend into their neighbours. Expected to fail
    # until WebKit honours it; an unexpected success fails the run, to be noticed.
    @unittest.expectedFailure
    def test_on_a_large_view_every_cell_is_one_solid_block(self):
        shot, _ = self.paint_on_a_large_view([(200, 150)])
        self.assertEqual(blocks_not_solid(shot), 0, "screen pixels blended between cells")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
