#!/usr/bin/python3
"""The heat2d page in a real headless Chromium: real mouse, wheel and key events through
chromedriver (auto-repeated keys through the DevTools protocol), touch and screen sizes
through the DevTools protocol, painting with the keys, the picture read back
from screenshots of the canvas. Each test loads the page afresh, served from a private
server on the loopback or opened from disk, and every test ends with no console error or
warning and no failed request. Its profiles and folders live in page-test/ beside BUILD_DIR,
removed at the end and at the start of the next run; Chromium and chromedriver die with
the test, however it ends.

Usage: page_test.py BUILD_DIR [SCREENSHOT_DIR]   (BUILD_DIR holds the built page)
"""

import base64
import io
import math
import os
import shutil
import sys
import time
import unittest
import urllib.request

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.mouse_button import MouseButton
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import page_checks  # noqa: E402
import browsers  # noqa: E402 (tools/browsers/, on PYTHONPATH)
from page_checks import (COLD, LAYOUT_SLACK, LOAD_TIMEOUT, SIZE, TITLE, Pointer,
                         assert_far_is_cold, assert_heat_centred, assert_trail, blob_centre,
                         blocks_not_solid, canvas_cut, canvas_rect, cell_sizes, cells_of,
                         click, click_pixels, drag, frame_rate, frames_drawn, load,
                         picture_fit, pictures_drawn, pixel_middle, pixel_ratio, serve,
                         server_url, settle, stamp_of_click, stamp_under, start_frames,
                         wait_animation_frames, wait_frames, warm_pixels)
from page_checks import (FRAMES, SANDBOX, check_a_damaged_program_is_said_to_be_damaged,
                         check_a_failing_shader_is_seen, check_the_page_in_frames, host_url,
                         load_in_frame)
from page_checks import (MARKER_START, arrows_to, calls, check_a_held_key_paints_a_trail,
                         check_a_key_paints_as_a_click, check_focus_and_tab_order,
                         check_the_arrows_move_the_marker,
                         check_the_page_adds_few_names_one_of_them_its_hooks,
                         check_what_lets_go_and_what_adds_nothing,
                         focus_picture, marker, press_call, press_keys, record_calls, said)

WINDOW = (600, 700)  # the browser window's size in CSS pixels, when no view is emulated

BUILD_DIR = None
SCREENSHOT_DIR = None
RUN_DIR = None  # page-test beside BUILD_DIR: profiles, wrappers, copies of the page
server = None
requests = []  # (path, status) of every request the page made
driver = None
driver_ratio = 1  # the pixel ratio of the shared browser's screen


class RecordingHandler(page_checks.PageHandler):
    """Serves the build folder, remembers each request's status, prints nothing."""

    def log_request(self, code="-", size="-"):
        requests.append((self.path, int(code)))


def start_chromium(*extra_arguments, ratio=1):
    """A headless Chromium for these tests: its profile and files in RUN_DIR."""
    return browsers.start_chromium(RUN_DIR, *extra_arguments, window=WINDOW, ratio=ratio)


def setUpModule():
    """The server and the browser, shared by the tests; cleaned up even if start-up fails."""
    global server, driver
    shutil.rmtree(RUN_DIR, ignore_errors=True)  # what a killed run left
    os.makedirs(RUN_DIR)
    unittest.addModuleCleanup(shutil.rmtree, RUN_DIR, ignore_errors=True)
    server = serve(BUILD_DIR, RecordingHandler)
    driver = start_chromium()
    unittest.addModuleCleanup(lambda: driver.quit())


def page_url():
    return server_url(server)


def use_ratio(ratio):
    """The shared browser with its screen at the pixel ratio: started afresh at another
    ratio. The ratio is the screen's own, not an emulated one: Chromium's emulated ratio
    leaves ResizeObserver's device-pixel sizes at CSS pixels."""
    global driver, driver_ratio
    if ratio != driver_ratio:
        driver.quit()
        driver = start_chromium(ratio=ratio)
        driver_ratio = ratio


def emulate(width, height, ratio, touch=False):
    """The view of a screen width x height CSS pixels at the pixel ratio; with touch, a
    tablet's or phone's: touch events, and the page laid out for a mobile screen."""
    use_ratio(ratio)
    metrics(width, height, 0, touch)


def metrics(width, height, emulated_ratio, touch):
    """The view width x height CSS pixels, with touch or not, at an emulated pixel ratio
    (0: the screen's own)."""
    angle = 90 if width > height else 0
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": emulated_ratio,
        "mobile": touch,
        "screenOrientation": {"type": "landscapePrimary" if angle else "portraitPrimary",
                              "angle": angle}})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": touch, "maxTouchPoints": 5})


def canvas():
    return driver.find_element("id", "canvas")


def scroll_back_to_top():
    """Waits for a smooth scroll (of keys or the wheel) to end, then scrolls the page back
    to its top, where the picture is whole in view; returns where the scroll had ended."""
    deadline = time.monotonic() + 5
    last = None
    while (now := driver.execute_script("return [window.scrollX, window.scrollY];")) != last:
        if time.monotonic() > deadline:
            raise AssertionError("the page does not stop scrolling")
        last = now
        time.sleep(0.2)
    driver.execute_script("window.scrollTo(0, 0);")
    return last


def screenshot():
    """The canvas as Chromium shows it, in device pixels, cut from a screenshot of the view
    with the page at its top, where the picture is whole in view."""
    if driver.execute_script("return window.scrollX + window.scrollY;"):
        scroll_back_to_top()
    return canvas_cut(driver.get_screenshot_as_png(), canvas_rect(driver), pixel_ratio(driver))


def picture():
    """The canvas as Chromium shows it, as 400 x 400 cells, row 0 at the top."""
    return cells_of(screenshot())


class Fingers:
    """Touch input through the DevTools protocol, at CSS offsets from the canvas's corner;
    each event lists every finger on the screen, as a touch screen reports them."""

    def __init__(self):
        rect = canvas_rect(driver)
        self.left, self.top = rect["left"], rect["top"]
        self.on_screen = {}  # finger id: client position

    def send(self, kind):
        points = [{"x": x, "y": y, "id": finger} for finger, (x, y) in self.on_screen.items()]
        driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                               {"type": kind, "touchPoints": [] if kind == "touchEnd" else points})

    def down(self, finger, x, y):
        self.on_screen[finger] = (self.left + x, self.top + y)
        self.send("touchStart")

    def move(self, finger, x, y):
        self.on_screen[finger] = (self.left + x, self.top + y)
        self.send("touchMove")

    def lift_all(self):
        self.send("touchEnd")
        self.on_screen.clear()


def tap(x, y):
    fingers = Fingers()
    fingers.down(0, x, y)
    fingers.lift_all()


def sine_path(steps=48, scale=1.0):
    """A wave from left to right across the canvas, six pixels a step, in CSS pixels for a
    canvas scale times 400 wide: few enough moves for the far check's frame budget, close
    enough for the stamps to overlap."""
    return [(scale * (60 + 6 * i), scale * round(200 - 70 * math.sin(i / steps * 2 * math.pi)))
            for i in range(steps + 1)]


def save_page_screenshot(path):
    """Adds two hot spots to what is painted, lets it spread a little, and saves the view
    down to the end of the picture or of the page's words, the last paragraph wholly in
    view."""
    side = canvas_rect(driver)["width"]
    for x, y in ((110, 110), (290, 110)):
        for _ in range(8):
            click(driver, x * side / SIZE, y * side / SIZE)
    wait_frames(driver, 20)
    bottom, ratio = driver.execute_script(
        "const ends = [...document.querySelectorAll('#canvas, #about p')]"
        ".map(e => e.getBoundingClientRect().bottom).filter(b => b <= innerHeight);"
        "return [Math.max(...ends), window.devicePixelRatio];")
    shot = Image.open(io.BytesIO(driver.get_screenshot_as_png()))
    shot.crop((0, 0, shot.width, min(shot.height, math.ceil((bottom + 8) * ratio)))).save(path)


# The views the page must fit: CSS width and height, pixel ratio, touch (a tablet or
# phone), and where the words go, beside or below the picture. In each the picture is the
# largest square that fits whole in view with the heading, at least FILL of the view's
# shorter side. Sorted by ratio: the browser is started afresh for each ratio.
VIEWS = [
    ("laptop 1280 x 800", 1280, 800, 1, False, "beside"),
    ("laptop 1366 x 768", 1366, 768, 1, False, "beside"),
    ("window 1100 x 1000", 1100, 1000, 1, False, "below"),
    ("large screen 1920 x 1080", 1920, 1080, 1, False, "beside"),
    ("projector 2560 x 1440", 2560, 1440, 1, False, "beside"),
    ("laptop 1536 x 864 at ratio 1.25", 1536, 864, 1.25, False, "beside"),
    ("laptop 1280 x 720 at ratio 1.5", 1280, 720, 1.5, False, "beside"),
    ("screen 1707 x 960 at ratio 1.5", 1707, 960, 1.5, False, "beside"),
    ("laptop 1280 x 800 at ratio 2", 1280, 800, 2, False, "beside"),
    ("large screen at ratio 2", 1920, 1080, 2, False, "beside"),
    ("tablet upright 768 x 1024", 768, 1024, 2, True, "below"),
    ("tablet turned 1024 x 768", 1024, 768, 2, True, "beside"),
    ("phone upright at ratio 2", 390, 844, 2, True, "below"),
    ("small phone upright", 320, 568, 2, True, "below"),
    ("phone 412 x 915 at ratio 2.625", 412, 915, 2.625, True, "below"),
    ("laptop 1280 x 800 at ratio 3", 1280, 800, 3, False, "beside"),
    ("phone upright", 390, 844, 3, True, "below"),
    ("phone turned", 844, 390, 3, True, "beside"),
]
FILL = 0.85  # the least side of the picture, as a part of the view's shorter side

# Where the fit check adds heat, as canvas pixels: the middle, and near three corners.
TARGETS = [(200, 150), (60, 340), (330, 70), (345, 335)]
# Where the refit checks add heat, one place for each new view of the same page: far
# enough apart that the heat of one is not counted in the next one's, nor made hotter.
REFIT_TARGETS = [(70, 70), (200, 70), (330, 70), (70, 330), (330, 330)]
# A walk of window sizes, larger, smaller and turned, each one's fit compared with a
# fresh load's.
RESIZE_WALK = [(1280, 800), (1920, 1080), (600, 700), (1280, 720), (600, 700), (1100, 1000),
               (600, 700), (700, 600), (1366, 768), (700, 600), (390, 844)]
# Making a WebGL context throws, as it did in WebKit without WebGL.
MAKING_WEBGL_THROWS = """
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        if (kind === 'webgl') throw new ReferenceError('WebGLRenderingContext is not defined');
        return getContext.call(this, kind, ...rest);
    };"""
UNUSED_PRELOAD_WAIT = 5  # seconds after which Chromium has warned of an unused preload
IDLE_SECONDS = 1  # seconds an untouched page is watched for work
RESIZES = 5  # redraws at the same size that must leave the picture as it was
PAINTED_FRAMES = 30  # frames after the presses at which both displays' pictures are read
LOSSES = 6  # times the context-loss test loses the context
STILL_WHILE_LOST = 0.5  # seconds the frame counter must stand still while it is lost


SHIFT_LIMIT = 0.05  # the largest layout-shift score allowed, as the page loads in any view
SHIFT_SETTLE = 1  # seconds after the first picture within which a late shift is counted
# The slow profile: a slow phone's link and processor, on a first visit.
SLOW_LINK = {"offline": False, "latency": 400, "downloadThroughput": 400e3 / 8,
             "uploadThroughput": 400e3 / 8}
SLOW_CPU = 4
SLOW_VIEWS = [("900 x 650", 900, 650, 1, False), ("laptop 1366 x 768", 1366, 768, 1, False),
              ("phone upright", 390, 844, 3, True)]
SLOW_TIMEOUT = 60  # seconds for the first picture on the slow profile

LAYOUT_SHIFTS = page_checks.VARIANTS["layout-shifts"]["head_script"]  # records them
watching_shifts = {}  # the script that records them, by the session of the browser it is in


def watch_layout_shifts():
    """Every page the shared browser loads records its layout shifts, until
    stop_watching_layout_shifts."""
    if driver.session_id not in watching_shifts:
        watching_shifts[driver.session_id] = driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument", {"source": LAYOUT_SHIFTS})["identifier"]


def stop_watching_layout_shifts():
    if driver.session_id in watching_shifts:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                               {"identifier": watching_shifts.pop(driver.session_id)})


def layout_shift():
    """The layout-shift score of the page shown, as it recorded it."""
    shifts = driver.execute_script("return window.heat2dShifts;")
    if shifts is None:
        raise AssertionError("this Chromium reports no layout shifts")
    return sum(shifts)


# Counts the page's requests for animation frames, in window.framesAsked.
COUNT_FRAME_REQUESTS = """
    window.framesAsked = 0;
    const request = window.requestAnimationFrame;
    window.requestAnimationFrame = function (callback) {
        ++window.framesAsked;
        return request.call(window, callback);
    };"""

# The work an untouched page has done: frames stepped, pictures drawn, frames asked for.
WORK_DONE = "return [heat2d.framesDrawn(), heat2d.picturesDrawn(), window.framesAsked];"

# Presses, drags and releases handed straight to the program, in its 400 x 400 pixels
# (button, state or None for a drag, x, y); then, at frame arguments[0], the 400 x 400
# cells read from the canvas's drawing buffer at their middles, as base64 RGB bytes, row
# 0 at the top, read in the same frame, after the program's own callback.
PAINT_AND_READ = """
    const done = arguments[arguments.length - 1];
    const frame = arguments[0];
    for (const [button, state, x, y] of arguments[1]) {
        if (state === null) {
            heat2d.program._heat2d_mouse_drag(x, y);
        } else {
            heat2d.program._heat2d_mouse_button(button, state, x, y);
        }
    }
    function read() {
        if (heat2d.framesDrawn() < frame) {
            requestAnimationFrame(read);
            return;
        }
        const c = document.getElementById('canvas');
        const w = c.width, h = c.height, gl = c.getContext('webgl');
        let pixels;
        if (gl) {
            pixels = new Uint8Array(w * h * 4);
            gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        } else {
            pixels = c.getContext('2d').getImageData(0, 0, w, h).data;
        }
        let cells = '';
        for (let y = 0; y < 400; ++y) {
            let row = Math.floor((y + 0.5) * h / 400);
            if (gl) {
                row = h - 1 - row;  // WebGL reads rows bottom-up
            }
            for (let x = 0; x < 400; ++x) {
                const i = (row * w + Math.floor((x + 0.5) * w / 400)) * 4;
                cells += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
            }
        }
        done([heat2d.framesDrawn(), btoa(cells)]);
    }
    requestAnimationFrame(read);"""
# What PAINT_AND_READ hands the program: two clicks and a drag of the left button, and a
# right click, which adds nothing.
PAINTING = [(0, 0, 200, 200), (0, 1, 200, 200), (0, 0, 60, 340), (0, 1, 60, 340),
            (0, 0, 100, 100), *((0, None, 100 + 5 * i, 100 + 3 * i) for i in range(1, 30)),
            (0, 1, 245, 187), (2, 0, 300, 300), (2, 1, 300, 300)]


def painted_cells(browser):
    """The cells the page shows PAINTED_FRAMES frames after PAINTING, freshly loaded."""
    load(browser, page_url())
    frame, cells = browser.execute_async_script(PAINT_AND_READ, PAINTED_FRAMES, PAINTING)
    if frame != PAINTED_FRAMES:
        raise AssertionError(f"read at frame {frame}, not {PAINTED_FRAMES}")
    return Image.frombytes("RGB", (SIZE, SIZE), base64.b64decode(cells))


class PageTest(unittest.TestCase):
    def setUp(self):
        use_ratio(1)
        requests.clear()
        driver.get_log("browser")  # start with an empty log
        self.console_must_stay_clean = True
        self.addCleanup(self.reset_view)

    def reset_view(self):
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def tearDown(self):
        if not self.console_must_stay_clean:
            return
        messages = [entry["message"] for entry in driver.get_log("browser")
                    if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(messages, [], "console errors and warnings")
        try:
            kept = driver.execute_script("return window.heat2d ? window.heat2d.log : [];")
        except Exception:  # noqa: BLE001 (a page that has gone: nothing kept to read)
            kept = []
        self.assertEqual(kept, [], "errors and warnings the page kept")
        failed = [(path, status) for path, status in requests if status >= 400]
        self.assertEqual(failed, [], "failed requests")

    # ---- What the page is ---------------------------------------------------------

    def test_page_loads_cold_and_says_what_it_is(self):
        load(driver, page_url())
        self.assertEqual(driver.title, TITLE)
        facts = driver.execute_script(
            "const c = document.getElementById('canvas');"
            "return {lang: document.documentElement.lang,"
            " titleLang: document.querySelector('title').lang,"
            " heading: document.querySelector('h1').textContent,"
            " germanInHeading: document.querySelector('h1 [lang=de]').textContent"
            ".replaceAll('\\u00ad', ''),"  # less the soft hyphen where it may break
            " words: document.getElementById('about').textContent,"
            " label: c.getAttribute('aria-label'), role: c.getAttribute('role'),"
            " buffer: [c.width, c.height], side: c.getBoundingClientRect().width,"
            " unaccelerated: document.getElementById('unaccelerated').hidden,"
            " problemHidden: document.getElementById('problem').hidden,"
            " noscript: document.querySelector('noscript') !== null,"
            " link: document.querySelector('#about a').getAttribute('href'),"
            " icon: document.querySelector('link[rel=icon]').getAttribute('href')};")
        self.assertEqual(facts["lang"], "en")
        self.assertEqual(facts["titleLang"], "de")
        self.assertEqual(facts["germanInHeading"], TITLE)
        for words in ("heat equation", "blue", "cold", "red", "hot", "border", "mouse",
                      "finger", "arrow keys", "Space"):
            with self.subTest(words=words):
                self.assertIn(words, facts["words"])
        self.assertIn("heat", facts["label"].lower())
        self.assertEqual(facts["role"], "application")
        self.assertEqual(facts["buffer"], [round(facts["side"])] * 2, "the drawing buffer")
        self.assertTrue(facts["problemHidden"], "a problem shown on a page that works")
        self.assertTrue(facts["unaccelerated"], "a note on drawing without WebGL, with WebGL")
        self.assertTrue(facts["noscript"], "no words for a browser without JavaScript")
        shot = screenshot()
        self.assertEqual(shot.getcolors(), [(shot.width * shot.height, COLD)])
        for path, kind in ((facts["icon"], "image/png"), (facts["link"], "text/html"),
                           ("numerics.svg", "image/svg+xml")):
            with self.subTest(path=path), \
                    urllib.request.urlopen(page_url() + path, timeout=10) as answer:
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["Content-Type"].split(";")[0], kind)

    def test_the_numerics_page_is_made_from_the_numerics_document(self):
        driver.get(page_url() + "numerics.html")
        shown = driver.execute_script(
            "const img = document.querySelector('img');"
            "return [document.documentElement.lang, document.querySelector('h1').textContent,"
            " document.body.textContent, img.complete && img.naturalWidth > 0,"
            " document.querySelector('a[href=\"index.html\"]') !== null];")
        lang, heading, text, figure_shown, link_back = shown
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "numerics.md"),
                  encoding="utf-8") as source:
            document = source.read()
        self.assertEqual(lang, "en")
        self.assertEqual("# " + heading, document.splitlines()[0])
        # Every paragraph's first words, as the document has them.
        for paragraph in document.split("\n\n"):
            first_line = paragraph.strip().splitlines()[0]
            if first_line[0].isalpha() and "`" not in first_line:
                with self.subTest(paragraph=first_line[:40]):
                    self.assertIn(" ".join(first_line.split()[:4]), " ".join(text.split()))
        self.assertTrue(figure_shown, "the figure is missing")
        self.assertTrue(link_back, "no way back to the picture")

    def test_the_frame_loop_runs_from_the_first_press_on_without_more_input(self):
        # One step per frame, at the display's rate: frames come at all (tools/measure/page_fps.py
        # measures their rate).
        load(driver, page_url())
        start_frames(driver)
        frames, _ = frame_rate(driver)
        self.assertGreater(frames, 0)

    # ---- No work while nothing changes -------------------------------------------

    def test_until_the_first_press_the_page_draws_only_on_a_resize(self):
        # Before any input the cold picture is drawn once and no frame is asked for; a
        # resize draws it again at once, without a step (else the new, cleared drawing
        # buffer would show black); the first press starts the frame loop.
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": COUNT_FRAME_REQUESTS})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        script)
        load(driver, page_url())
        time.sleep(IDLE_SECONDS)
        self.assertEqual(driver.execute_script(WORK_DONE), [0, 1, 0],
                         "frames stepped, pictures drawn and frames asked for, untouched")
        buffer = "return document.getElementById('canvas').width;"
        before = driver.execute_script(buffer)
        metrics(1000, 700, 0, touch=False)
        deadline = time.monotonic() + 5  # no animation frame asked for here: they count
        while driver.execute_script(buffer) == before and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        self.check_fit(1000, 700, 1, "beside")
        frames, pictures, asked = driver.execute_script(WORK_DONE)
        self.assertEqual([frames, asked], [0, 0], "frames stepped or asked for by a resize")
        self.assertGreater(pictures, 1, "the resize drew nothing")
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        click(driver, 200, 200)
        wait_frames(driver, 2)
        self.assertGreater(driver.execute_script(WORK_DONE)[2], 2, "no frames asked for")
        self.assertNotEqual(picture().getcolors(), [(SIZE * SIZE, COLD)], "the press added nothing")

    def test_the_page_adds_few_names_to_its_window_one_of_them_its_hooks(self):
        check_the_page_adds_few_names_one_of_them_its_hooks(self, driver, page_url())

    def test_a_redraw_between_two_frames_takes_no_step(self):
        # In one script, so that no frame comes between: drawn again at the same size
        # RESIZES times, a freshly painted picture stays as it was.
        load(driver, page_url())
        for _ in range(4):
            click(driver, 200, 200)
        wait_frames(driver, 2)
        first, last, frames = driver.execute_script(
            "const c = document.getElementById('canvas');"
            "const frames = heat2d.framesDrawn();"
            "heat2d.program._heat2d_canvas_resized(c.width, c.height);"
            "const first = c.toDataURL();"
            "for (let i = 0; i < arguments[0]; ++i) {"
            " heat2d.program._heat2d_canvas_resized(c.width, c.height); }"
            "return [first, c.toDataURL(), heat2d.framesDrawn() - frames];", RESIZES)
        self.assertEqual(frames, 0, "a frame came between")
        self.assertTrue(first == last, "the picture changed between two frames")
        shown = Image.open(io.BytesIO(base64.b64decode(first.split(",", 1)[1])))
        self.assertGreater(len(shown.convert("RGB").getcolors(1 << 16)), 1, "no heat drawn")

    # ---- Every screen -------------------------------------------------------------

    def test_the_picture_fits_each_view_crisp_with_heat_under_the_pointer(self):
        # And the layout does not shift as the page loads, from before its first paint on.
        # Prints the picture's size in device pixels, its blended pixels, the frame rate
        # and the layout shift for each view: reported, not judged.
        self.addCleanup(stop_watching_layout_shifts)
        for name, width, height, ratio, touch, words in VIEWS:
            with self.subTest(view=name):
                emulate(width, height, ratio, touch)
                watch_layout_shifts()
                load(driver, page_url())
                self.check_fit(width, height, ratio, words)
                side, blended = self.check_heat_lands(touch)
                rate = frame_rate(driver, 1)[1]
                shift = layout_shift()
                self.assertLessEqual(shift, SHIFT_LIMIT, "the layout shifts as the page loads")
                print(f"\n  Chromium, {name}: picture {side} x {side} device pixels,"
                      f" {blended} blended, {rate:.1f} frames per second,"
                      f" layout shift {shift:.3f}", end="", file=sys.stderr)
        print(file=sys.stderr)

    def test_turning_and_resizing_refit_the_picture_without_a_reload(self):
        # The drawing buffer follows each new size, and heat lands under the finger.
        emulate(390, 844, 3, touch=True)
        load(driver, page_url())
        driver.execute_script("window.sameDocument = true;")
        for target, (name, width, height, words) in zip(REFIT_TARGETS, (
                ("turned", 844, 390, "beside"), ("upright", 390, 844, "below"),
                ("small window", 700, 300, "beside"), ("tablet", 1024, 1366, "below"))):
            with self.subTest(view=name):
                metrics(width, height, 0, touch=True)
                self.wait_for_fit(height)
                self.check_fit(width, height, 3, words)
                self.check_heat_lands(touch=True, targets=[target], far_check=False)
        self.assertTrue(driver.execute_script("return window.sameDocument;"), "reloaded")

    def test_zoom_refits_the_picture_without_a_reload(self):
        # Zoom, emulated on a 1280 x 800 screen: the view's CSS size shrinks as the pixel
        # ratio grows. Under Chromium's emulated ratio ResizeObserver reports the device
        # pixels of the real screen, which the page sees disagree with its size on screen
        # times the ratio: it takes the drawing buffer from that product instead, as in
        # engines without device-pixel sizes (WebKit). The emulation shows some pictures
        # stretched by a device pixel all the same (one 721 device pixels wide at ratio 2,
        # 360.5 CSS pixels): the fit, buffer and viewport are judged, and where heat lands,
        # but not the pixels (the views at real pixel ratios judge those).
        metrics(1280, 800, 1, touch=False)
        load(driver, page_url())
        driver.execute_script("window.sameDocument = true;")
        for target, zoom in zip(REFIT_TARGETS, (1.25, 1.5, 2, 1)):
            with self.subTest(zoom=zoom):
                width, height = round(1280 / zoom), round(800 / zoom)
                metrics(width, height, zoom, touch=False)
                self.wait_for_fit(height)
                self.check_fit(width, height, zoom, "beside")
                self.check_heat_lands(touch=False, targets=[target], far_check=False,
                                      crisp=False)
        self.assertTrue(driver.execute_script("return window.sameDocument;"), "reloaded")

    def test_after_any_sequence_of_resizes_the_picture_is_as_on_a_fresh_load(self):
        # Larger, smaller, turned, at two pixel ratios: each size's fit, to the device
        # pixel, as a fresh load at that size gives it. Shrinking from a larger view is
        # where an old, larger picture overflowed the view as it was measured.
        for ratio in (1, 1.5):
            with self.subTest(ratio=ratio):
                use_ratio(ratio)
                metrics(*RESIZE_WALK[0], 0, touch=False)
                load(driver, page_url())
                driver.execute_script("window.sameDocument = true;")
                walked = []
                for width, height in RESIZE_WALK:
                    metrics(width, height, 0, touch=False)
                    settle(driver)
                    walked.append(picture_fit(driver))
                self.assertTrue(driver.execute_script("return window.sameDocument;"),
                                "reloaded")
                for (width, height), fit in zip(RESIZE_WALK, walked):
                    with self.subTest(view=f"{width} x {height}"):
                        metrics(width, height, 0, touch=False)
                        load(driver, page_url())
                        self.assertEqual(fit, picture_fit(driver), "not as on a fresh load")

    def wait_for_fit(self, height):
        """Waits up to 5 s for the picture to be laid out for a view height CSS pixels high."""
        deadline = time.monotonic() + 5
        while (rect := canvas_rect(driver))["top"] + rect["height"] > height:
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        wait_animation_frames(driver, 2)

    def check_fit(self, width, height, ratio, words):
        """The canvas is the largest square that fits whole in view, at least FILL of the
        view's shorter side, on whole device pixels with a drawing buffer of as many, the
        words beside or below it, the page centred, nothing to scroll sideways, drawn with
        nearest sampling. Positions may be off by Chromium's layout unit."""
        slack = LAYOUT_SLACK
        layout = driver.execute_script(
            "const e = document.documentElement, c = document.getElementById('canvas');"
            "const box = id => { const r = document.getElementById(id).getBoundingClientRect();"
            " return {left: r.left, top: r.top, right: r.right, bottom: r.bottom}; };"
            "return {scrollWidth: e.scrollWidth, clientWidth: e.clientWidth,"
            " clientHeight: e.clientHeight,"
            " scrollY: window.scrollY, rendering: getComputedStyle(c).imageRendering,"
            " buffer: [c.width, c.height], words: box('about'), picture: box('picture'),"
            " viewport: (gl => gl && Array.from(gl.getParameter(gl.VIEWPORT)))"
            "(c.getContext('webgl')),"
            " title: document.querySelector('h1').getBoundingClientRect().left};")
        rect = canvas_rect(driver)
        left, top, side = rect["left"], rect["top"], rect["width"]
        self.assertEqual(rect["height"], side, "the picture is not square")
        self.assertGreaterEqual(side, FILL * min(width, height), "the picture is too small")
        self.assertLessEqual(layout["scrollWidth"], layout["clientWidth"],
                             "the page scrolls sideways")
        self.assertEqual(layout["scrollY"], 0)
        view_width, view_height = layout["clientWidth"], layout["clientHeight"]
        self.assertTrue(left >= -slack and top >= -slack and left + side <= view_width + slack
                        and top + side <= view_height + slack,
                        f"the picture at {left}, {top} is not whole in a {width} x {height} view")
        for what, value in (("left", left), ("top", top), ("side", side)):
            self.assertLessEqual(abs(value * ratio - round(value * ratio)), slack * ratio,
                                 f"the picture's {what} is not a whole number of device pixels")
        self.assertEqual(layout["buffer"], [round(side * ratio)] * 2, "the drawing buffer")
        if layout["viewport"] is not None:  # None when drawn without WebGL
            self.assertEqual(layout["viewport"], [0, 0, *layout["buffer"]], "the viewport")
        shown = layout["words"]
        if words == "below":
            self.assertGreaterEqual(shown["top"], top + side - slack, "the words are not below")
        else:
            self.assertGreaterEqual(shown["left"], left + side - slack,
                                    "the words are not beside")
        content_left = min(layout["picture"]["left"], layout["title"], shown["left"])
        content_right = max(layout["picture"]["right"], shown["right"])
        self.assertLessEqual(abs(content_left - (view_width - content_right)), 1,
                             "the page is not centred")
        self.assertEqual(layout["rendering"], "pixelated")

    def check_heat_lands(self, touch, targets=TARGETS, far_check=True, crisp=True):
        """Heat added at the targets (canvas pixels) by mouse or finger lands under it,
        (with crisp) every device pixel of the picture shows one cell's colour and cells
        differ in size by one device pixel at most, and (with far_check, on a page with no
        other heat) nothing far away is warm. Returns the picture's side in device pixels
        and its blended pixels."""
        rect = canvas_rect(driver)
        side = rect["width"]
        start = frames_drawn(driver)
        if touch:
            stamps = []
            for x, y in targets:  # a finger lands on the middle of the canvas pixel
                middle = pixel_middle(x, y, side)
                tap(*middle)
                stamps.append(stamp_under(*middle, side))
        else:
            stamps = click_pixels(driver, targets)
        wait_frames(driver, 2)
        shot = screenshot()
        frames = frames_drawn(driver) - start
        ratio = pixel_ratio(driver)
        self.assertEqual(shot.size, (round(side * ratio),) * 2, "the screenshot's size")
        blended = blocks_not_solid(shot)
        if not crisp:
            return shot.width, blended
        self.assertEqual(blended, 0, "device pixels blended between cells")
        if shot.width >= SIZE:
            sizes = cell_sizes(shot, stamps)
            allowed = {shot.width // SIZE, -(-shot.width // SIZE)}
            self.assertTrue(sizes and sizes <= allowed,
                            f"cells {sorted(sizes)} device pixels wide, not {sorted(allowed)}")
        image = cells_of(shot)
        assert_heat_centred(self, image, stamps)
        if far_check:
            assert_far_is_cold(self, image, stamps, frames)
        return shot.width, blended

    # ---- The mouse ----------------------------------------------------------------

    def test_a_left_drag_paints_a_trail_to_the_release_point(self):
        for name, width, height in (("laptop", 1280, 800), ("large screen", 1920, 1080)):
            with self.subTest(view=name):
                emulate(width, height, 1)
                load(driver, page_url())
                side = canvas_rect(driver)["width"]
                path = sine_path(scale=side / SIZE)
                start = frames_drawn(driver)
                drag(driver, path)
                wait_frames(driver, 2)
                image = picture()
                frames = frames_drawn(driver) - start
                assert_trail(self, image, [stamp_under(x, y, side) for x, y in path], frames)
                if SCREENSHOT_DIR and name == "laptop":
                    emulate(960, 600, 1)
                    self.wait_for_fit(600)
                    save_page_screenshot(os.path.join(SCREENSHOT_DIR, "web-page.png"))

    def test_right_and_middle_buttons_add_nothing(self):
        load(driver, page_url())
        # Seen after the page's own handler: true if a menu would have opened.
        driver.execute_script(
            "window.menuOpened = false;"
            "window.addEventListener('contextmenu',"
            " e => { window.menuOpened = window.menuOpened || !e.defaultPrevented; });")
        start = frames_drawn(driver)
        for button in (MouseButton.RIGHT, MouseButton.MIDDLE):
            with self.subTest(button=button):
                click(driver, 150, 150, button)
                drag(driver, [(100, 300), (150, 280), (200, 260), (250, 240), (300, 220)], button)
        wait_frames(driver, 3)
        frames = frames_drawn(driver) - start
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)],
                         f"heat after {frames} frames of right and middle input")
        self.assertFalse(driver.execute_script("return window.menuOpened;"),
                         "the right button opened the context menu")

    def test_only_the_left_press_paints_once_another_button_was_pressed(self):
        # Left down, right down while it is held, then a drag with both held: the right
        # press was the last button event, so only the left press adds heat.
        load(driver, page_url())
        start = frames_drawn(driver)
        pointer = Pointer(driver).move(120, 120).down(MouseButton.LEFT).down(MouseButton.RIGHT)
        for x in range(130, 330, 10):
            pointer.move(x, 300)
        pointer.up(MouseButton.RIGHT).up(MouseButton.LEFT).perform()
        wait_frames(driver, 2)
        image = picture()
        stamp = stamp_of_click(driver, 120, 120)
        self.assertNotEqual(image.getpixel(stamp), COLD, "the left press added nothing")
        assert_far_is_cold(self, image, [stamp], frames_drawn(driver) - start)

    def test_the_wheel_is_a_button_as_on_the_desktop(self):
        # A left press, the wheel turned with the button held, then a drag: the wheel was
        # the last button event, so the drag adds nothing. Turned down, the wheel still
        # scrolls the page (here a little taller than the window).
        for name, delta_x, delta_y in (("up", 0, -120), ("down", 0, 120), ("left", -120, 0)):
            with self.subTest(wheel=name):
                load(driver, page_url())
                rect = canvas_rect(driver)
                left, top = rect["left"], rect["top"]
                start = frames_drawn(driver)

                def mouse(kind, x, y, **more):
                    driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                        "type": kind, "x": left + x, "y": top + y, **more})

                mouse("mousePressed", 100, 100, button="left", buttons=1, clickCount=1)
                mouse("mouseWheel", 100, 100, deltaX=delta_x, deltaY=delta_y, buttons=1)
                for x in range(110, 320, 15):
                    mouse("mouseMoved", x, 300, button="left", buttons=1)
                mouse("mouseReleased", 320, 300, button="left", buttons=0, clickCount=1)
                scrolled = scroll_back_to_top()[1]
                self.assertEqual(scrolled > 0, delta_y > 0, f"the page scrolled by {scrolled}")
                wait_frames(driver, 2)
                image = picture()
                stamp = stamp_under(100, 100, rect["width"])
                self.assertNotEqual(image.getpixel(stamp), COLD, "the press added nothing")
                assert_far_is_cold(self, image, [stamp], frames_drawn(driver) - start)

    def test_keys_add_nothing(self):
        load(driver, page_url())
        start_frames(driver)
        ActionChains(driver).send_keys("a", " ", Keys.ARROW_UP, Keys.ARROW_DOWN, Keys.ESCAPE,
                                       Keys.TAB, Keys.SHIFT + Keys.TAB, "+", "-").perform()
        scroll_back_to_top()
        wait_frames(driver, 3)
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])

    def test_heat_spreads_and_fades(self):
        load(driver, page_url())
        click(driver, 200, 200)
        wait_frames(driver, 2)
        early = warm_pixels(picture())
        wait_frames(driver, 120)
        late = warm_pixels(picture())
        self.assertLess(max(late.values()), max(early.values()), "the peak did not fade")
        self.assertGreater(len(late), len(early), "the warm area did not grow")

    # ---- The keys -----------------------------------------------------------------

    def test_space_at_the_marker_paints_as_a_click_on_its_cell(self):
        check_a_key_paints_as_a_click(self, driver, page_url())

    def test_the_arrows_move_the_marker_by_one_and_ten_cells_to_the_edges(self):
        check_the_arrows_move_the_marker(self, driver, page_url())

    def test_a_held_space_paints_a_trail_as_the_marker_moves(self):
        check_a_held_key_paints_a_trail(self, driver, page_url())

    def test_escape_and_leaving_the_focus_let_go_and_other_keys_add_nothing(self):
        check_what_lets_go_and_what_adds_nothing(self, driver, page_url())

    def test_the_picture_takes_the_focus_in_order_visibly_without_scrolling(self):
        check_focus_and_tab_order(self, driver, page_url())

    def test_auto_repeat_of_a_held_space_adds_nothing(self):
        # Through the DevTools protocol, which marks a key as repeated as a keyboard does.
        load(driver, page_url())
        record_calls(driver)
        focus_picture(self, driver)

        def key(kind, name, code, number, repeat=False):
            driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": kind, "key": name, "code": code, "windowsVirtualKeyCode": number,
                "nativeVirtualKeyCode": number, "autoRepeat": repeat,
                **({"text": name} if kind == "keyDown" and name == " " else {})})

        def repeats(count=3):
            for _ in range(count):
                key("keyDown", " ", "Space", 32, repeat=True)

        # Held, moved, released; then held again and let go by Escape, the key still
        # repeating: its repeats press nothing anew.
        key("keyDown", " ", "Space", 32)
        repeats()
        key("rawKeyDown", "ArrowRight", "ArrowRight", 39)
        key("keyUp", "ArrowRight", "ArrowRight", 39)
        repeats()
        key("keyUp", " ", "Space", 32)
        key("keyDown", " ", "Space", 32)
        repeats()
        key("rawKeyDown", "Escape", "Escape", 27)
        key("keyUp", "Escape", "Escape", 27)
        repeats()
        key("keyUp", " ", "Space", 32)
        cell = (201, 200)
        self.assertEqual(calls(driver), [press_call(MARKER_START, 0), ["drag", 201, 200],
                                         press_call(cell, 1), press_call(cell, 0),
                                         press_call(cell, 1)])

    def test_the_cell_is_said_at_most_every_400_ms_and_the_last_one_always(self):
        load(driver, page_url())
        focus_picture(self, driver)
        # The marker's cell is said as the picture takes the focus; the moves come once
        # that announcement's interval is over.
        self.assertEqual(said(driver), "column 200, row 200")
        driver.execute_script(
            "window.saidAt = [];"
            "new MutationObserver(() => window.saidAt.push(performance.now()))"
            ".observe(document.getElementById('cell'), {childList: true, subtree: true,"
            " characterData: true});")
        for _ in range(3):
            press_keys(driver, *[Keys.ARROW_RIGHT] * 10)
            time.sleep(0.15)
        self.assertEqual(said(driver), "column 230, row 200")
        times = driver.execute_script("return window.saidAt;")
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        self.assertTrue(gaps, "said only once")
        self.assertGreaterEqual(min(gaps), 400 - 5, f"said again after {min(gaps):.0f} ms")

    def test_the_marker_follows_the_picture_as_the_view_changes(self):
        emulate(390, 844, 3)
        load(driver, page_url())
        focus_picture(self, driver)
        cell = (50, 350)
        arrows_to(driver, MARKER_START, cell)
        for name, width, height in (("turned", 844, 390), ("large", 1920, 1080)):
            with self.subTest(view=name):
                metrics(width, height, 0, touch=False)
                self.wait_for_fit(height)
                self.assertEqual(marker(driver), (True, cell))
                side, marker_side = driver.execute_script(
                    "return [document.getElementById('canvas').getBoundingClientRect().width,"
                    " document.getElementById('marker').getBoundingClientRect().width];")
                self.assertAlmostEqual(marker_side, max(9 * side / SIZE, 12), delta=0.01,
                                       msg="the marker is not the stamp's square")

    # ---- Touch --------------------------------------------------------------------

    def test_a_finger_drag_paints_a_trail_to_the_lift_without_scrolling(self):
        emulate(320, 568, 2, touch=True)
        load(driver, page_url())
        side = canvas_rect(driver)["width"]
        could_scroll = driver.execute_script(
            "return document.documentElement.scrollHeight > window.innerHeight;")
        self.assertTrue(could_scroll, "the page must be able to scroll for this test")
        # Upwards, as a finger scrolling the page down would move.
        path = [(side * (0.2 + 0.6 * i / 40), side * (0.9 - 0.7 * i / 40)) for i in range(41)]
        fingers = Fingers()
        start = frames_drawn(driver)
        fingers.down(0, *path[0])
        for point in path[1:]:
            fingers.move(0, *point)
        fingers.lift_all()
        moved = driver.execute_script("return [window.scrollX, window.scrollY,"
                                      " window.visualViewport.scale];")
        self.assertEqual(moved, [0, 0, 1], "the page scrolled or zoomed while painting")
        wait_frames(driver, 2)
        image = picture()
        frames = frames_drawn(driver) - start
        assert_trail(self, image, [stamp_under(x, y, side) for x, y in path], frames)
        if SCREENSHOT_DIR:
            for width, height, name in ((390, 844, "web-phone.png"), (768, 1024, "web-tablet.png")):
                emulate(width, height, 2, touch=True)
                self.wait_for_fit(height)
                save_page_screenshot(os.path.join(SCREENSHOT_DIR, name))

    def test_a_second_finger_adds_nothing(self):
        emulate(390, 844, 3, touch=True)
        load(driver, page_url())
        side = canvas_rect(driver)["width"]
        fingers = Fingers()
        start = frames_drawn(driver)
        fingers.down(0, *pixel_middle(100, 100, side))
        fingers.down(1, *pixel_middle(300, 300, side))
        for x in range(280, 80, -20):
            fingers.move(1, *pixel_middle(x, 300, side))
        fingers.lift_all()
        tap(*pixel_middle(300, 100, side))  # and one finger again paints
        wait_frames(driver, 2)
        image = picture()
        first = stamp_under(*pixel_middle(100, 100, side), side)
        again = stamp_under(*pixel_middle(300, 100, side), side)
        assert_heat_centred(self, image, [first, again])
        assert_far_is_cold(self, image, [first, again], frames_drawn(driver) - start)

    # ---- Failures and other ways in -----------------------------------------------

    def test_a_lost_context_comes_back_with_the_heat_painted_before(self):
        # The view changes while the context is lost: it comes back over the new size.
        emulate(1280, 800, 1)
        load(driver, page_url())
        for _ in range(8):
            click(driver, 200, 200)
        stamp = stamp_of_click(driver, 200, 200)
        wait_frames(driver, 2)
        before = picture()
        self.assertNotEqual(before.getpixel(stamp), COLD)
        driver.execute_script(
            "window.loseContext = document.getElementById('canvas').getContext('webgl')"
            ".getExtension('WEBGL_lose_context'); window.loseContext.loseContext();")
        time.sleep(0.3)
        lost = driver.execute_script(
            "return document.getElementById('canvas').getContext('webgl').isContextLost();")
        self.assertTrue(lost, "the context was not lost")
        metrics(1000, 700, 0, touch=False)
        time.sleep(0.3)
        driver.execute_script("window.loseContext.restoreContext();")
        wait_frames(driver, 3)
        after = screenshot()
        wait_frames(driver, 30)
        later = screenshot()
        self.check_fit(1000, 700, 1, "beside")
        for shot, when in ((after, "after the context came back"), (later, "30 frames on")):
            with self.subTest(when=when):
                self.assertEqual(blocks_not_solid(shot), 0, "device pixels blended between cells")
                warm = warm_pixels(cells_of(shot))
                self.assertGreater(len(warm), 50, "the heat painted before the loss is gone")
                centre = blob_centre(warm, *stamp)
                self.assertLess(math.dist(centre, stamp), 0.1)
        self.assertNotEqual(list(after.getdata()), list(later.getdata()),
                            "the picture stopped changing")
        self.assertTrue(driver.execute_script(
            "return document.getElementById('problem').hidden;"), "a problem shown")

    def test_no_frame_is_drawn_while_the_context_is_lost(self):
        # The counter is read in the same script that loses the context, so a frame drawn
        # before the page hears of the loss counts too. The loss event comes as a task of
        # its own, sometimes after the next frame: several losses give it its chances.
        load(driver, page_url())
        start_frames(driver)
        driver.execute_script(
            "window.loseContext = document.getElementById('canvas').getContext('webgl')"
            ".getExtension('WEBGL_lose_context');")
        for loss in range(LOSSES):
            with self.subTest(loss=loss):
                at_loss = driver.execute_script(
                    "window.loseContext.loseContext(); return heat2d.framesDrawn();")
                time.sleep(STILL_WHILE_LOST)
                while_lost = frames_drawn(driver)
                driver.execute_script("window.loseContext.restoreContext();")
                wait_frames(driver, 2)
                self.assertEqual(while_lost, at_loss, "frames drawn while the context was lost")

    def test_the_page_works_opened_from_disk(self):
        load(driver, "file://" + os.path.join(BUILD_DIR, "index.html"))
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        start = frames_drawn(driver)
        stamps = click_pixels(driver, [(200, 150)])
        wait_frames(driver, 2)
        image = picture()
        assert_heat_centred(self, image, stamps)
        assert_far_is_cold(self, image, stamps, frames_drawn(driver) - start)

    def test_a_program_that_cannot_load_is_reported_in_words(self):
        self.console_must_stay_clean = False  # the failures are in the console too
        program = os.path.join(BUILD_DIR, "heat2d.js")
        with open(program, encoding="utf-8") as script:
            whole = script.read()
        wasm = "data:application/octet-stream;base64,AGFzbQ"  # the embedded wasm's start
        self.assertIn(wasm, whole)
        not_loaded, damaged = "could not be loaded", "copy or download the page again"
        for name, text, words in (
                ("missing", None, not_loaded),
                ("cut short", whole[:len(whole) // 2], not_loaded),
                ("empty", "", not_loaded),
                ("its wasm damaged", whole.replace(wasm, wasm[:-6] + "AAAAAA"), damaged)):
            with self.subTest(heat2d_js=name):
                folder = os.path.join(RUN_DIR, "page-" + name.replace(" ", "-"))
                os.makedirs(folder)
                for file in ("index.html", "page.js", "favicon.png"):
                    shutil.copy(os.path.join(BUILD_DIR, file), folder)
                if text is not None:
                    with open(os.path.join(folder, "heat2d.js"), "w", encoding="utf-8") as out:
                        out.write(text)
                driver.get("file://" + os.path.join(folder, "index.html"))
                message = self.wait_for_problem(driver)
                self.assertIn(words, message)
                self.assertFalse(canvas().is_displayed(), "a black square where the picture was")
                shutil.rmtree(folder)

    def test_without_webgl_the_picture_is_drawn_in_2d(self):
        # The same pixels, crisp, with the mouse and a finger, and no failure shown; the
        # frame rate is printed, not judged.
        global driver
        shared = driver
        driver = start_chromium("--disable-webgl", "--disable-3d-apis", ratio=2)
        self.addCleanup(driver.quit)
        self.addCleanup(globals().__setitem__, "driver", shared)
        load(driver, page_url())
        self.assertEqual(driver.execute_script(
            "return document.createElement('canvas').getContext('webgl');"), None,
            "this browser has WebGL after all")
        shown = driver.execute_script(
            "return [document.getElementById('problem').hidden,"
            " document.getElementById('unaccelerated').hidden,"
            " document.getElementById('unaccelerated').offsetHeight];")
        self.assertEqual(shown[:2], [True, False], "a failure shown, or no note")
        self.assertGreater(shown[2], 0, "the note is not shown")
        self.assertEqual(picture().getcolors(), [(SIZE * SIZE, COLD)])
        metrics(900, 650, 0, touch=False)  # the note is in view, not below the fold
        self.wait_for_fit(650)
        note = driver.execute_script(
            "return document.getElementById('unaccelerated').getBoundingClientRect().bottom"
            " <= innerHeight;")
        self.assertTrue(note, "the note on drawing without WebGL is out of view at 900 x 650")
        views = [view for view in VIEWS if view[3] == 2 and not view[0].startswith("phone")]
        for target, (name, width, height, ratio, touch, words) in zip(REFIT_TARGETS, views):
            with self.subTest(view=name):
                metrics(width, height, 0, touch)
                self.wait_for_fit(height)
                self.check_fit(width, height, ratio, words)
                self.check_heat_lands(touch, targets=[target],
                                      far_check=target == REFIT_TARGETS[0])
        self.assertGreater(frame_rate(driver)[0], 0, "no frames drawn in 2D")

    def test_the_2d_picture_is_the_webgl_picture_to_the_byte(self):
        # The same presses, the same frame, the cells of either display.
        global driver
        with_webgl = painted_cells(driver)
        shared = driver
        driver = start_chromium("--disable-webgl", "--disable-3d-apis", ratio=2)
        self.addCleanup(driver.quit)
        self.addCleanup(globals().__setitem__, "driver", shared)
        in_2d = painted_cells(driver)
        self.assertTrue(driver.execute_script(
            "return document.createElement('canvas').getContext('webgl') === null;"),
            "this browser has WebGL after all")
        self.assertGreater(len(warm_pixels(in_2d)), 1000, "too little heat to compare")
        self.assertTrue(list(in_2d.getdata()) == list(with_webgl.getdata()),
                        "the 2D picture differs from the WebGL one")

    def test_without_any_canvas_context_the_page_says_so(self):
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "HTMLCanvasElement.prototype.getContext = () => null;"})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        script)
        driver.get(page_url())
        message = self.wait_for_problem(driver)
        self.assertIn("cannot be drawn", message)
        self.assertIn("Try", message)
        self.assertFalse(canvas().is_displayed(), "a black square where the picture was")

    def test_without_webassembly_the_page_says_so_and_loads_no_program(self):
        # As in Safari's Lockdown Mode: no WebAssembly at all, before the page's scripts run.
        # The console then holds Chromium's note that heat2d.js was preloaded and not used,
        # and nothing else.
        self.console_must_stay_clean = False
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "delete window.WebAssembly;"})
        self.addCleanup(driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        script)
        driver.get(page_url())
        message = self.wait_for_problem(driver)
        for words in ("WebAssembly", "Lockdown Mode", "another browser"):
            with self.subTest(words=words):
                self.assertIn(words, message)
        self.assertNotIn("Reload", message, "reloading cannot help")
        self.assertFalse(canvas().is_displayed(), "a black square where the picture was")
        self.assertEqual(driver.execute_script(
            "return [typeof window.createHeat2d, heat2d.program];"), ["undefined", None],
            "the program was run")
        time.sleep(UNUSED_PRELOAD_WAIT)
        messages = [entry["message"] for entry in driver.get_log("browser")
                    if entry["level"] in ("SEVERE", "WARNING")
                    and "heat2d.js was preloaded using link preload but not used" not in
                    entry["message"]]
        self.assertEqual(messages, [], "console errors and warnings")
        self.assertEqual(driver.execute_script("return heat2d.log;"), [],
                         "errors and warnings the page kept")

    def test_an_error_before_the_first_picture_is_a_failure_in_words(self):
        # Any uncaught error or unhandled rejection before the program's first picture is
        # shown; after it, an error not in the program leaves the page as it is.
        self.console_must_stay_clean = False  # the errors are in the console too
        for name, source in (
                ("an uncaught error", "document.addEventListener('DOMContentLoaded',"
                 " () => { throw new Error('early'); });"),
                ("an unhandled rejection", "document.addEventListener('DOMContentLoaded',"
                 " () => Promise.reject(new Error('early')));"),
                ("making the WebGL context throws", MAKING_WEBGL_THROWS)):
            with self.subTest(before=name):
                script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": source})
                try:
                    driver.get(page_url())
                    self.assertIn("failed to start", self.wait_for_problem(driver))
                finally:
                    driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
        load(driver, page_url())
        driver.execute_script("setTimeout(() => { throw new Error('late'); });"
                              "Promise.reject(new Error('late'));")
        wait_animation_frames(driver, 3)
        self.assertTrue(driver.execute_script("return document.getElementById('problem').hidden;"),
                        "an error after the first picture shown as a failure")

    def test_without_javascript_the_page_says_so(self):
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        self.addCleanup(driver.execute_cdp_cmd, "Emulation.setScriptExecutionDisabled",
                        {"value": False})
        driver.get(page_url())
        shown = driver.execute_cdp_cmd("Runtime.evaluate", {
            "returnByValue": True,
            "expression": "(p => [p ? p.innerText : '', p ? p.offsetHeight : 0,"
                          " getComputedStyle(document.getElementById('canvas')).display])"
                          "(document.querySelector('noscript > .problem'))"})
        message, height, canvas_display = shown["result"]["value"]
        self.assertIn("needs JavaScript", message)
        self.assertGreater(height, 0, "the words are not shown")
        self.assertEqual(canvas_display, "none", "a black square where the picture was")

    # ---- In a course's page, on a slow link, with a broken driver -----------------

    def test_the_page_fits_and_paints_in_frames_and_in_a_sandboxed_one(self):
        # And a finger paints in the sandboxed frame: touch comes in the view's coordinates.
        check_the_page_in_frames(self, driver, page_url())
        load_in_frame(driver, host_url(page_url(), 480, 360, SANDBOX))
        record_calls(driver)
        rect = canvas_rect(driver)
        driver.switch_to.default_content()
        frame = driver.execute_script(
            "const r = document.getElementById('frame').getBoundingClientRect();"
            "return [r.left, r.top];")
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})
        point = {"x": frame[0] + rect["left"] + rect["width"] / 2,
                 "y": frame[1] + rect["top"] + rect["height"] / 2, "id": 0}
        for kind, points in (("touchStart", [point]), ("touchEnd", [])):
            driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        driver.switch_to.frame("frame")
        made = calls(driver)
        self.assertEqual([call[:3] for call in made], [["button", 0, 0], ["button", 0, 1]],
                         "a touch in the sandboxed frame")
        driver.switch_to.default_content()

    def test_a_shader_that_fails_is_drawn_in_2d_with_its_note(self):
        self.console_must_stay_clean = False  # the failures are in the console too
        check_a_failing_shader_is_seen(self, driver, page_url())

    def test_a_damaged_program_says_to_get_the_page_again(self):
        self.console_must_stay_clean = False
        check_a_damaged_program_is_said_to_be_damaged(self, driver, page_url())

    def loaded_layout_shift(self, url, frame=False):
        """The layout-shift score of the page at url (a variant that records it) from
        before its first paint until SHIFT_SETTLE after its first picture."""
        if frame:
            load_in_frame(driver, url)
        else:
            load(driver, url)
        time.sleep(SHIFT_SETTLE)
        shift = layout_shift()
        driver.switch_to.default_content()
        return shift

    def test_the_layout_does_not_shift_as_the_page_loads(self):
        # In the frames, and on a first visit on the slow profile in a few views; the
        # views of the fit test are judged there. The largest score is printed.
        variant = page_url() + "variant/layout-shifts/"
        scores = {}
        for width, height in FRAMES:
            scores[f"frame {width} x {height}"] = self.loaded_layout_shift(
                host_url(page_url(), width, height) + "&page=variant/layout-shifts/", frame=True)
        cdp = driver.execute_cdp_cmd
        cdp("Network.enable", {})
        self.addCleanup(cdp, "Network.disable", {})
        cdp("Network.setCacheDisabled", {"cacheDisabled": True})
        self.addCleanup(cdp, "Network.setCacheDisabled", {"cacheDisabled": False})
        cdp("Network.setBypassServiceWorker", {"bypass": True})
        self.addCleanup(cdp, "Network.setBypassServiceWorker", {"bypass": False})
        cdp("Network.emulateNetworkConditions", SLOW_LINK)
        self.addCleanup(cdp, "Network.emulateNetworkConditions",
                        {**SLOW_LINK, "latency": 0, "downloadThroughput": -1,
                         "uploadThroughput": -1})
        cdp("Emulation.setCPUThrottlingRate", {"rate": SLOW_CPU})
        self.addCleanup(cdp, "Emulation.setCPUThrottlingRate", {"rate": 1})
        for name, width, height, ratio, touch in SLOW_VIEWS:
            metrics(width, height, ratio, touch)
            scores[f"{name} on the slow profile"] = self.loaded_layout_shift(variant)
        for name, score in scores.items():
            with self.subTest(view=name):
                self.assertLessEqual(score, SHIFT_LIMIT, "the layout shifts as the page loads")
        worst = max(scores, key=scores.get)
        print(f"\n  largest layout shift as the page loads: {scores[worst]:.4f} ({worst})",
              file=sys.stderr)

    def wait_for_problem(self, browser):
        """The words the page shows for its failure, waiting up to LOAD_TIMEOUT for them."""
        deadline = time.monotonic() + LOAD_TIMEOUT
        while True:
            shown = browser.execute_script(
                "const p = document.getElementById('problem');"
                "return p && !p.hidden && p.offsetHeight > 0 ? p.textContent : null;")
            if shown:
                return shown
            if time.monotonic() > deadline:
                self.fail("the page shows no problem")
            time.sleep(0.05)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    RUN_DIR = os.path.join(os.path.dirname(BUILD_DIR), "page-test")  # beside the page's folder, not in it
    if len(sys.argv) > 2:
        SCREENSHOT_DIR = os.path.abspath(sys.argv[2])
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
