#!/usr/bin/python3
"""The heat2d page in a real headless Chromium: real mouse events on the canvas through
chromedriver, the picture read back from screenshots of the canvas. Each test loads the
page afresh from a private server on the loopback, and every test ends with no console
error and no failed request.

Usage: page_test.py BUILD_DIR [SCREENSHOT_DIR]   (BUILD_DIR holds index.html and heat2d.*)
"""

import functools
import http.server
import io
import math
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TITLE = "partielle Differentialgleichungen"
SIZE = 400  # the canvas and the picture, in CSS pixels and in cells
COLD = (0, 76, 255)  # the colour of a cell holding 0
FAR = 60  # pixels this far from any heat added stay exactly cold (assert_far_is_cold) ...
MAX_FRAMES_FOR_FAR = 250  # ... for this many frames: what the spread brings is below 1e-16
LOAD_TIMEOUT = 20  # seconds for the page to draw its first frames

BUILD_DIR = None
SCREENSHOT_DIR = None
server = None
requests = []  # (path, status) of every request the page made
driver = None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the build folder, remembers each request's status, prints nothing."""

    def log_request(self, code="-", size="-"):
        requests.append((self.path, int(code)))

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        pass


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    arguments = [
        "--headless",
        "--use-angle=swiftshader",  # WebGL in software, with no GPU
        "--enable-unsafe-swiftshader",
        "--window-size=600,700",
        "--force-device-scale-factor=1",  # one canvas pixel per screen pixel
        f"--user-data-dir={profile}",
        # No traffic beyond the page itself.
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    ]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return options


def setUpModule():
    """The server and the browser, shared by the tests; cleaned up even if start-up fails."""
    global server, driver
    handler = functools.partial(QuietHandler, directory=BUILD_DIR)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    unittest.addModuleCleanup(server.shutdown)
    profile = tempfile.mkdtemp(prefix="heat2d-chromium-")
    unittest.addModuleCleanup(shutil.rmtree, profile, ignore_errors=True)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=chromium_options(profile))
    unittest.addModuleCleanup(driver.quit)


def page_url():
    return f"http://127.0.0.1:{server.server_address[1]}/"


def frames_drawn():
    """The page's frame counter, 0 until its module is running."""
    return driver.execute_script(
        "try { return Module._heat2d_frames_drawn(); } catch (e) { return 0; }")


def wait_frames(count, timeout=20):
    """Waits until count more frames have been drawn; returns the counter then."""
    target = frames_drawn() + count
    deadline = time.monotonic() + timeout
    while (now := frames_drawn()) < target:
        if time.monotonic() > deadline:
            raise AssertionError(f"the page drew only {now} of {target} frames")
        time.sleep(0.01)
    return now


def canvas():
    return driver.find_element("id", "canvas")


def picture():
    """The canvas as Chromium shows it: a 400 x 400 PIL image, row 0 at the top."""
    image = Image.open(io.BytesIO(canvas().screenshot_as_png)).convert("RGB")
    if image.size != (SIZE, SIZE):
        raise AssertionError(f"canvas screenshot is {image.size}, not {SIZE} x {SIZE}")
    return image


def warm_pixels(image):
    """{(x, y): red} of every pixel that is not the cold colour."""
    pixels = image.load()
    return {(x, y): pixels[x, y][0] for y in range(SIZE) for x in range(SIZE)
            if pixels[x, y] != COLD}


class Pointer:
    """Real mouse input on the canvas, at canvas pixel positions (origin top left)."""

    def __init__(self):
        rect = driver.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", canvas())
        self.left, self.top = rect
        self.actions = ActionBuilder(driver, duration=0)
        self.mouse = self.actions.pointer_action

    def move(self, x, y):
        self.mouse.move_to_location(self.left + x, self.top + y)
        return self

    def down(self, button=MouseButton.LEFT):
        self.mouse.pointer_down(button)
        return self

    def up(self, button=MouseButton.LEFT):
        self.mouse.pointer_up(button)
        return self

    def perform(self):
        self.actions.perform()


def click(x, y, button=MouseButton.LEFT):
    Pointer().move(x, y).down(button).up(button).perform()


def drag(path, button=MouseButton.LEFT):
    """Press at the path's first point, move through the others, release at the last."""
    pointer = Pointer().move(*path[0]).down(button)
    for point in path[1:]:
        pointer.move(*point)
    pointer.up(button).perform()


def sine_path(steps=48):
    """A wave from left to right across the canvas, six pixels a step: few enough moves
    for the far check's frame budget, close enough for the stamps to overlap."""
    return [(60 + 6 * i, round(200 - 70 * math.sin(i / steps * 2 * math.pi)))
            for i in range(steps + 1)]


def save_page_screenshot(path):
    """Adds two hot spots to what is painted, lets it spread a little, and saves the
    page down to the end of its text."""
    for x, y in ((110, 110), (290, 110)):
        for _ in range(8):
            click(x, y)
    wait_frames(20)
    bottom = driver.execute_script(
        "return document.querySelector('p').getBoundingClientRect().bottom + 16;")
    shot = Image.open(io.BytesIO(driver.get_screenshot_as_png()))
    shot.crop((0, 0, SIZE + 32, min(shot.height, math.ceil(bottom)))).save(path)


class PageTest(unittest.TestCase):
    def setUp(self):
        requests.clear()
        driver.get_log("browser")  # start with an empty log
        driver.get(page_url())
        deadline = time.monotonic() + LOAD_TIMEOUT
        while frames_drawn() < 3:
            if time.monotonic() > deadline:
                self.fail("the page drew no frames")
            time.sleep(0.05)

    def tearDown(self):
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], "console errors")
        failed = [(path, status) for path, status in requests if status >= 400]
        self.assertEqual(failed, [], "failed requests")

    def assert_far_is_cold(self, image, heated, frames):
        """Every pixel farther than FAR from all the heated points is exactly cold."""
        self.assertLess(frames, MAX_FRAMES_FOR_FAR, "too many frames for the far check")
        pixels = image.load()
        warm_far = [(x, y) for y in range(SIZE) for x in range(SIZE)
                    if pixels[x, y] != COLD
                    and all(max(abs(x - hx), abs(y - hy)) > FAR for hx, hy in heated)]
        self.assertEqual(warm_far[:5], [], f"{len(warm_far)} warm pixels far from the heat")

    def test_page_loads_cold_with_its_title_size_and_icon(self):
        self.assertEqual(driver.title, TITLE)
        size = driver.execute_script(
            "const c = arguments[0], r = c.getBoundingClientRect();"
            "return [r.width, r.height, c.width, c.height];", canvas())
        self.assertEqual(size, [SIZE, SIZE, SIZE, SIZE])  # CSS pixels, then canvas pixels
        image = picture()
        self.assertEqual(image.getcolors(), [(SIZE * SIZE, COLD)])
        icon = driver.execute_script(
            "return document.querySelector('link[rel=icon]').getAttribute('href');")
        with urllib.request.urlopen(page_url() + icon, timeout=10) as answer:
            self.assertEqual(answer.status, 200)
            self.assertEqual(answer.headers["Content-Type"], "image/png")

    def test_the_frame_loop_runs_without_input(self):
        # One step per frame, at the display's rate: reported, not judged.
        start, began = frames_drawn(), time.monotonic()
        time.sleep(2)
        frames, seconds = frames_drawn() - start, time.monotonic() - began
        self.assertGreater(frames, 0)
        print(f"\n  frames per second in headless Chromium: {frames / seconds:.1f}",
              file=sys.stderr)

    def test_left_click_warms_the_spot_under_the_pointer_and_nothing_far_away(self):
        # Far apart, near corners and edges of the canvas as well as at the centre: a
        # flipped, swapped or scaled mapping puts the heat elsewhere.
        points = [(200, 150), (60, 340), (330, 70), (345, 335)]
        start = frames_drawn()
        for x, y in points:
            click(x, y)
        wait_frames(2)
        image = picture()
        frames = frames_drawn() - start
        warm = warm_pixels(image)
        for x, y in points:
            with self.subTest(pointer=(x, y)):
                blob = {p: red for p, red in warm.items()
                        if max(abs(p[0] - x), abs(p[1] - y)) <= 30}
                weight = sum(blob.values())
                self.assertGreater(weight, 0, "no heat under the pointer")
                centre_x = sum(p[0] * red for p, red in blob.items()) / weight
                centre_y = sum(p[1] * red for p, red in blob.items()) / weight
                self.assertLessEqual(abs(centre_x - x), 1.0)
                self.assertLessEqual(abs(centre_y - y), 1.0)
        self.assert_far_is_cold(image, points, frames)

    def test_a_left_drag_paints_a_trail(self):
        path = sine_path()
        start = frames_drawn()
        drag(path)
        wait_frames(2)
        image = picture()
        frames = frames_drawn() - start
        pixels = image.load()
        # The toolkit reports each movement at the position before it, so the trail ends
        # one step short of the release.
        cold_on_trail = [(x, y) for x, y in path[:-1] if pixels[x, y - 1][0] == 0]
        self.assertEqual(cold_on_trail, [], "trail points left without heat")
        self.assert_far_is_cold(image, path, frames)
        if SCREENSHOT_DIR:
            save_page_screenshot(os.path.join(SCREENSHOT_DIR, "web-page.png"))

    def test_right_and_middle_buttons_add_nothing(self):
        # Seen after the page's own handler: true if a menu would have opened.
        driver.execute_script(
            "window.menuOpened = false;"
            "window.addEventListener('contextmenu',"
            " e => { window.menuOpened = window.menuOpened || !e.defaultPrevented; });")
        start = frames_drawn()
        for button in (MouseButton.RIGHT, MouseButton.MIDDLE):
            with self.subTest(button=button):
                click(150, 150, button)
                drag([(100, 300), (150, 280), (200, 260), (250, 240), (300, 220)], button)
        wait_frames(3)
        image = picture()
        self.assertEqual(image.getcolors(), [(SIZE * SIZE, COLD)],
                         f"heat after {frames_drawn() - start} frames of right and middle input")
        self.assertFalse(driver.execute_script("return window.menuOpened;"),
                         "the right button opened the context menu")

    def test_only_the_left_press_paints_once_another_button_was_pressed(self):
        # Left down, right down while it is held, then a drag with both held: the right
        # press was the last button event, so only the left press adds heat.
        start = frames_drawn()
        pointer = Pointer().move(120, 120).down(MouseButton.LEFT).down(MouseButton.RIGHT)
        for x in range(130, 330, 10):
            pointer.move(x, 300)
        pointer.up(MouseButton.RIGHT).up(MouseButton.LEFT).perform()
        wait_frames(2)
        image = picture()
        self.assertNotEqual(image.getpixel((120, 119)), COLD, "the left press added nothing")
        self.assert_far_is_cold(image, [(120, 120)], frames_drawn() - start)

    def test_heat_spreads_and_fades(self):
        click(200, 200)
        wait_frames(2)
        early = warm_pixels(picture())
        wait_frames(120)
        late = warm_pixels(picture())
        self.assertLess(max(late.values()), max(early.values()), "the peak did not fade")
        self.assertGreater(len(late), len(early), "the warm area did not grow")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2:
        SCREENSHOT_DIR = os.path.abspath(sys.argv[2])
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
