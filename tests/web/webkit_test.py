#!/usr/bin/python3
"""The heat2d page in WebKit: Debian's MiniBrowser driven through WebKitWebDriver by
python3-selenium, on the display in DISPLAY (run it under run_isolated.py --xvfb: it has
no headless mode). Real mouse and key input on the canvas, painting with the keys
checked as in Chromium; the picture is read from screenshots
of the viewport, cut to the canvas (WebKit's element screenshots lose WebGL content), at
the screen's own pixel ratio, under GDK_SCALE=2, and with WebGL turned off, drawn in 2D;
the fit after a walk of window sizes as on fresh loads. WebKit gives no console log to read,
so every test ends with the page's own log of errors and warnings (window.heat2d.log)
empty.

Usage: webkit_test.py BUILD_DIR   (BUILD_DIR holds index.html and heat2d.js)
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from browsers import WINDOW, start_minibrowser  # tools/browsers/, on PYTHONPATH
from page_checks import (COLD, SIZE, TITLE, assert_far_is_cold, assert_heat_centred,
                         assert_trail, blocks_not_solid, canvas_cut, canvas_rect, cell_sizes,
                         cells_of, click_pixels, drag, frame_rate, frames_drawn, load,
                         picture_fit, pixel_ratio, serve, server_url, settle, stamp_under,
                         start_frames, wait_frames)
from page_checks import check_the_first_visit_fetches_each_file_once
from page_checks import (check_a_damaged_program_is_said_to_be_damaged,
                         check_a_failing_shader_is_seen, check_the_page_in_frames)
from page_checks import (check_a_held_key_paints_a_trail, check_a_key_paints_as_a_click,
                         check_focus_and_tab_order, check_the_arrows_move_the_marker,
                         check_the_page_adds_few_names_one_of_them_its_hooks,
                         check_what_lets_go_and_what_adds_nothing)

LARGE_WINDOW = (1100, 1000)  # a larger one
SCALED = "2"  # GDK_SCALE of the second browser: two device pixels to a CSS pixel
WITHOUT_WEBGL = "--enable-webgl=false"  # MiniBrowser's setting that turns WebGL off
RESIZE_WALK = [LARGE_WINDOW, WINDOW, (1000, 700), WINDOW]  # larger, smaller, turned, back
FILL = 0.85  # the least side of the picture, as a part of the view's shorter side
TARGETS = [(200, 150), (60, 340), (330, 70), (345, 335)]  # canvas pixels heat is added at
# Mesa's GL drivers as mapped into a process; the software rasteriser is swrast.
MESA_DRIVER = re.compile(r"/dri/(\w+)_dri\.so$")
SOFTWARE_DRIVERS = {"swrast", "kms_swrast"}

BUILD_DIR = None
server = None
driver = None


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
        log = driver.execute_script("return window.heat2d ? window.heat2d.log : null;")
        self.assertIsInstance(log, list, "the page keeps no log (window.heat2d.log)")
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

    def test_the_page_adds_few_names_to_its_window_one_of_them_its_hooks(self):
        check_the_page_adds_few_names_one_of_them_its_hooks(self, driver, server_url(server))

    def test_the_frame_loop_runs_from_the_first_press_without_more_input(self):
        # One step per frame, at the display's rate: frames come at all (tools/measure/page_fps.py
        # measures their rate).
        start_frames(driver)
        frames, _ = frame_rate(driver)
        self.assertGreater(frames, 0)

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

    def test_space_at_the_marker_paints_as_a_click_on_its_cell(self):
        check_a_key_paints_as_a_click(self, driver, server_url(server))

    def test_the_arrows_move_the_marker_by_one_and_ten_cells_to_the_edges(self):
        check_the_arrows_move_the_marker(self, driver, server_url(server))

    def test_a_held_space_paints_a_trail_as_the_marker_moves(self):
        check_a_held_key_paints_a_trail(self, driver, server_url(server))

    def test_escape_and_leaving_the_focus_let_go_and_other_keys_add_nothing(self):
        check_what_lets_go_and_what_adds_nothing(self, driver, server_url(server))

    def test_the_picture_takes_the_focus_in_order_visibly_without_scrolling(self):
        check_focus_and_tab_order(self, driver, server_url(server))

    # ---- In a course's page, and failing ---------------------------------------------
    # Each ends on the page of its own again, whose log tearDown reads.

    def test_the_page_fits_and_paints_in_frames_and_in_a_sandboxed_one(self):
        check_the_page_in_frames(self, driver, server_url(server))
        load_page()

    def test_a_shader_that_fails_is_drawn_in_2d_with_its_note(self):
        check_a_failing_shader_is_seen(self, driver, server_url(server))
        load_page()

    def test_a_damaged_program_says_to_get_the_page_again(self):
        check_a_damaged_program_is_said_to_be_damaged(self, driver, server_url(server))
        load_page()

    def test_the_offline_copy_of_a_first_visit_and_a_missing_file_kept_out(self):
        # Each at an origin of its own, so that each is a first visit. WebKit's service
        # worker cannot take the page's files from the HTTP cache (its only-if-cached
        # requests go to the server), so there the page's own are fetched twice: the
        # count is judged in Chromium and Firefox, the offline copy and the log here.
        for missing in (None, "numerics.svg"):
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as folder:
                for name in os.listdir(BUILD_DIR):
                    if name != missing:
                        shutil.copy(os.path.join(BUILD_DIR, name), folder)
                server_of_copy = check_the_first_visit_fetches_each_file_once(
                    self, driver, folder, missing, reuses_loads=False)
                load_page()  # the page of its own again, before the copy's server goes
                server_of_copy.shutdown()
                server_of_copy.server_close()

    @unittest.skip("WebKit reports no layout shifts (it has no layout-shift performance "
                   "entries); Chromium measures them")
    def test_the_layout_does_not_shift_as_the_page_loads(self):
        pass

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

    def test_after_a_walk_of_window_sizes_the_picture_is_as_on_a_fresh_load(self):
        self.addCleanup(driver.set_window_size, *WINDOW)
        walked = []
        for window in RESIZE_WALK:
            driver.set_window_size(*window)
            settle(driver)
            walked.append(picture_fit(driver))
        for window, fit in zip(RESIZE_WALK, walked):
            with self.subTest(window=window):
                driver.set_window_size(*window)
                load_page()
                self.assertEqual(fit, picture_fit(driver), "not as on a fresh load")

    def test_with_webgl_off_the_picture_is_drawn_in_2d_crisp_and_paints(self):
        # WebKit without WebGL defines no WebGLRenderingContext, which the generated GL
        # code names: the program must not make a WebGL context there at all.
        global driver
        shared = driver
        driver = start_minibrowser(None, WITHOUT_WEBGL)
        self.addCleanup(driver.quit)
        self.addCleanup(globals().__setitem__, "driver", shared)
        load_page()
        self.assertEqual(driver.execute_script("return typeof WebGLRenderingContext;"),
                         "undefined", "WebGL is not off")
        shown = driver.execute_script(
            "return [document.getElementById('problem').hidden,"
            " document.getElementById('unaccelerated').offsetHeight > 0];")
        self.assertEqual(shown, [True, True], "a failure shown, or no note")
        settle(driver)  # a fresh browser may show the first 2D picture a frame late
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        self.check_enlarged("without WebGL")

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
