#!/usr/bin/python3
"""The heat2d page in WebKit: Debian's MiniBrowser driven through WebKitWebDriver by
python3-selenium, on the display in DISPLAY (run it under run_isolated.py --xvfb: it has
no headless mode). Real mouse input on the canvas; the picture is read from screenshots
of the viewport, cut to the canvas (WebKit's element screenshots lose WebGL content), at
the screen's own pixel ratio and under GDK_SCALE=2. WebKit gives no console log to read,
so every test ends with the page's own log of errors and warnings (window.heat2dLog)
empty.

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
from page_checks import (COLD, SIZE, TITLE, assert_far_is_cold, assert_heat_centred,
                         assert_trail, blocks_not_solid, canvas_cut, canvas_rect, cell_sizes,
                         cells_of, click_pixels, drag, frame_rate, frames_drawn, load,
                         pixel_ratio, serve, server_url, stamp_under, start_frames,
                         wait_frames)

WEBDRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER_GLOB = "/usr/lib/*/webkit2gtk-4.1/MiniBrowser"  # from libwebkit2gtk-4.1-0
WINDOW = (700, 800)  # the browser window, in CSS pixels
LARGE_WINDOW = (1100, 1000)  # a larger one
SCALED = "2"  # GDK_SCALE of the second browser: two device pixels to a CSS pixel
FILL = 0.85  # the least side of the picture, as a part of the view's shorter side
TARGETS = [(200, 150), (60, 340), (330, 70), (345, 335)]  # canvas pixels heat is added at
# Mesa's GL drivers as mapped into a process; the software rasteriser is swrast.
MESA_DRIVER = re.compile(r"/dri/(\w+)_dri\.so$")
SOFTWARE_DRIVERS = {"swrast", "kms_swrast"}

BUILD_DIR = None
server = None
driver = None


def start_minibrowser(gdk_scale=None):
    """A MiniBrowser through WebKitWebDriver, with GTK's GDK_SCALE if given."""
    # Debian's selenium still passes its WebKitGTK driver's options the old way.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="selenium")
    options = webdriver.WebKitGTKOptions()
    browsers = sorted(glob.glob(MINIBROWSER_GLOB))
    if not browsers:
        raise RuntimeError(f"no {MINIBROWSER_GLOB}: is libwebkit2gtk-4.1-0 installed?")
    options.binary_location = browsers[0]
    options.add_argument("--automation")
    if gdk_scale:
        os.environ["GDK_SCALE"] = gdk_scale  # the driver's service passes it on
    try:
        browser = webdriver.WebKitGTK(executable_path=WEBDRIVER, options=options,
                                      service_log_path=os.devnull)
    finally:
        os.environ.pop("GDK_SCALE", None)
    browser.set_window_size(*WINDOW)
    return browser


def setUpModule():
    """The server and the browser, shared by the tests; cleaned up even if start-up fails."""
    global server, driver
    server = serve(BUILD_DIR)
    driver = start_minibrowser()
    unittest.addModuleCleanup(lambda: driver.quit())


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
        buffer, side = driver.execute_script(
            "const c = document.getElementById('canvas');"
            " return [[c.width, c.height], c.getBoundingClientRect().width];")
        self.assertEqual(buffer, [round(side * pixel_ratio(driver))] * 2, "the drawing buffer")
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        # WebKit names no renderer ("Apple GPU"): the GL driver its processes loaded says
        # that WebGL runs, and in software.
        drivers = mesa_drivers()
        self.assertTrue(drivers, "no browser process loaded a Mesa GL driver")
        self.assertLessEqual(drivers, SOFTWARE_DRIVERS, "a GL driver other than software")
        print(f"\n  WebGL in WebKit through Mesa's {', '.join(sorted(drivers))}", file=sys.stderr)

    def test_the_frame_loop_runs_from_the_first_press_without_more_input(self):
        # One step per frame, at the display's rate: reported, not judged.
        start_frames(driver)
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

    def check_enlarged(self, name):
        """In the window as it is, the picture fills the view, every device pixel shows one
        cell's colour, cells differ in size by one device pixel at most, and clicks land
        centred; prints the picture's size, its blended pixels and the frame rate."""
        side = canvas_rect(driver)["width"]
        view = driver.execute_script("return [innerWidth, innerHeight];")
        self.assertGreaterEqual(side, FILL * min(view), "the picture is too small")
        start = frames_drawn(driver)
        stamps = click_pixels(driver, TARGETS)
        wait_frames(driver, 2)
        shot = screenshot()
        frames = frames_drawn(driver) - start
        blended = blocks_not_solid(shot)
        self.assertEqual(blended, 0, "device pixels blended between cells")
        allowed = {shot.width // SIZE, -(-shot.width // SIZE)}
        sizes = cell_sizes(shot, stamps)
        self.assertTrue(sizes and sizes <= allowed,
                        f"cells {sorted(sizes)} device pixels wide, not {sorted(allowed)}")
        image = cells_of(shot)
        assert_heat_centred(self, image, stamps)
        assert_far_is_cold(self, image, stamps, frames)
        rate = frame_rate(driver, 1)[1]
        print(f"\n  WebKit, {name} (view {view[0]} x {view[1]} at ratio {pixel_ratio(driver)}):"
              f" picture {shot.width} x {shot.height} device pixels, {blended} blended,"
              f" {rate:.1f} frames per second", file=sys.stderr)

    def test_enlarged_every_cell_is_one_solid_block_with_clicks_centred(self):
        for name, window in (("window 700 x 800", WINDOW), ("window 1100 x 1000", LARGE_WINDOW)):
            with self.subTest(window=name):
                driver.set_window_size(*window)
                self.addCleanup(driver.set_window_size, *WINDOW)
                load_page()
                self.check_enlarged(name)

    def test_under_gdk_scale_2_every_cell_is_one_solid_block_with_clicks_centred(self):
        global driver
        shared = driver
        driver = start_minibrowser(SCALED)
        self.addCleanup(driver.quit)
        self.addCleanup(globals().__setitem__, "driver", shared)
        load_page()
        self.assertEqual(pixel_ratio(driver), int(SCALED), "GDK_SCALE did not take")
        self.check_enlarged(f"GDK_SCALE={SCALED}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
