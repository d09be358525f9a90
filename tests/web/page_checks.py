"""What the page's tests in Chromium and WebKit share, for a selenium driver: the server,
the page's frame counter, the canvas's box and real mouse input on it; the canvas's
screen pixels back to its 400 x 400 cells, whether each cell is one solid block, and the
measures and assertions the tests judge the picture by (warm cells, centred heat, trails)."""

import functools
import http.server
import io
import itertools
import math
import os
import stat
import tempfile
import threading
import time
import unittest

from PIL import Image, ImageChops
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton

TITLE = "partielle Differentialgleichungen"  # the page's title, as the desktop window's
SIZE = 400  # the field's cells, and the picture's pixels, per side
COLD = (0, 76, 255)  # the colour of a cell holding 0
LOAD_TIMEOUT = 20  # seconds for the page to draw its first frames
FAR = 60  # cells this far from any heat added stay exactly cold ...
MAX_FRAMES_FOR_FAR = 250  # ... for this many frames: what the spread brings is below 1e-16
BLOB_RADIUS = 30  # cells around a stamp counted as its heat
CENTRE_TOLERANCE = 0.1  # cells a blob's centre may lie from its stamp's centre
LAYOUT_SLACK = 1 / 64  # CSS pixels a layout position may lie off, Chromium's layout unit
EDGE_MARGIN = 0.02  # cells either side of a cell's edge where nearest sampling may pick either
TRAIL_END_STEP = 4  # cells beyond a trail's end over which it must cool
STAMP_CORE = 3  # cells either side of a fresh stamp's centre that all differ in colour


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder and prints nothing."""

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        pass


def serve(directory, handler=QuietHandler):
    """A server for the folder on the loopback, on a free port, in a thread of its own;
    shut down and closed when the test module ends."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(handler, directory=directory))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    unittest.addModuleCleanup(server.server_close)
    unittest.addModuleCleanup(server.shutdown)
    return server


def server_url(server):
    return f"http://127.0.0.1:{server.server_address[1]}/"


# ---- The page ------------------------------------------------------------------------

def frames_drawn(driver):
    """The page's frame counter, 0 until its program is running."""
    return driver.execute_script(
        "try { return Module._heat2d_frames_drawn(); } catch (e) { return 0; }")


def wait_frames(driver, count, timeout=20):
    """Waits until count more frames have been drawn; returns the counter then."""
    target = frames_drawn(driver) + count
    deadline = time.monotonic() + timeout
    while (now := frames_drawn(driver)) < target:
        if time.monotonic() > deadline:
            raise AssertionError(f"the page drew only {now} of {target} frames")
        time.sleep(0.01)
    return now


def frame_rate(driver, seconds=2):
    """The frames drawn in about seconds of wall time, and how many that is a second."""
    start, began = frames_drawn(driver), time.monotonic()
    time.sleep(seconds)
    frames, elapsed = frames_drawn(driver) - start, time.monotonic() - began
    return frames, frames / elapsed


def load(driver, url):
    """Opens the page and waits for its first frames."""
    driver.get(url)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while frames_drawn(driver) < 3:
        if time.monotonic() > deadline:
            raise AssertionError("the page drew no frames")
        time.sleep(0.05)


def canvas_rect(driver):
    """The canvas's place in the viewport in CSS pixels: {left, top, width, height}."""
    return driver.execute_script(
        "const r = document.getElementById('canvas').getBoundingClientRect();"
        "return {left: r.left, top: r.top, width: r.width, height: r.height};")


def pixel_ratio(driver):
    return driver.execute_script("return window.devicePixelRatio;")


# ---- Mouse input ---------------------------------------------------------------------

class Pointer:
    """Real mouse input, at CSS pixel offsets from the canvas's top-left corner."""

    def __init__(self, driver):
        rect = canvas_rect(driver)
        self.left, self.top = rect["left"], rect["top"]
        self.actions = ActionBuilder(driver, duration=0)
        self.mouse = self.actions.pointer_action

    def move(self, x, y):
        self.mouse.move_to_location(round(self.left + x), round(self.top + y))
        return self

    def down(self, button=MouseButton.LEFT):
        self.mouse.pointer_down(button)
        return self

    def up(self, button=MouseButton.LEFT):
        self.mouse.pointer_up(button)
        return self

    def perform(self):
        self.actions.perform()


def click(driver, x, y, button=MouseButton.LEFT):
    Pointer(driver).move(x, y).down(button).up(button).perform()


def drag(driver, path, button=MouseButton.LEFT):
    """Press at the path's first point, move through the others, release at the last."""
    pointer = Pointer(driver).move(*path[0]).down(button)
    for point in path[1:]:
        pointer.move(*point)
    pointer.up(button).perform()


def pixel_middle(x, y, side):
    """The middle of canvas pixel (x, y) in CSS pixels, on a canvas side CSS pixels wide."""
    return (x + 0.5) * side / SIZE, (y + 0.5) * side / SIZE


def click_pixels(driver, pixels):
    """Clicks each canvas pixel in turn, at the whole CSS pixel of the view that holds its
    middle (the mouse moves by whole ones); returns the stamps the clicks centre."""
    rect = canvas_rect(driver)
    side = rect["width"]
    stamps = []
    for x, y in pixels:
        middle_x, middle_y = pixel_middle(x, y, side)
        offset = (math.floor(rect["left"] + middle_x) - rect["left"],
                  math.floor(rect["top"] + middle_y) - rect["top"])
        click(driver, *offset)
        stamps.append(stamp_under(*offset, side))
    return stamps


def stamp_of_click(driver, x, y):
    """The stamp centre of a click at CSS offset (x, y) from the canvas's corner, which
    the mouse makes at the whole CSS pixel of the view nearest to it."""
    rect = canvas_rect(driver)
    return stamp_under(round(rect["left"] + x) - rect["left"],
                       round(rect["top"] + y) - rect["top"], rect["width"])


# ---- Where heat lands ------------------------------------------------------------------

def canvas_pixel(offset, side):
    """The backing-store pixel under a point offset CSS pixels into a canvas side CSS
    pixels wide."""
    return math.floor(offset * SIZE / side)


def stamp_centre(x, y):
    """Where a press on canvas pixel (x, y) centres its stamp: cell (x, 400 - y), which
    is shown one row above the pixel, as on the desktop."""
    return x, y - 1


def stamp_under(offset_x, offset_y, side):
    """The stamp centre of a press offset CSS pixels into a canvas side CSS pixels wide."""
    return stamp_centre(canvas_pixel(offset_x, side), canvas_pixel(offset_y, side))


# ---- The picture -----------------------------------------------------------------------

def canvas_cut(png, rect, ratio):
    """The canvas's screen pixels from a screenshot (PNG bytes) of the viewport: rect is
    the canvas's CSS box (canvas_rect), ratio the device pixel ratio. The page puts the
    canvas on whole device pixels, within the layout's slack; a box that is not is an
    error."""
    shot = Image.open(io.BytesIO(png)).convert("RGB")
    box = [rect[key] * ratio for key in ("left", "top", "width", "height")]
    if any(abs(v - round(v)) > LAYOUT_SLACK * ratio for v in box):
        raise AssertionError(f"the canvas {rect} at ratio {ratio} is not on whole device pixels")
    left, top, width, height = map(round, box)
    if left < 0 or top < 0 or left + width > shot.width or top + height > shot.height:
        raise AssertionError(f"the canvas {rect} is not wholly in the {shot.size} screenshot")
    return shot.crop((left, top, left + width, top + height))


def cells_of(shot):
    """The 400 x 400 cells of the canvas's screen pixels, each read at the middle of the
    block of screen pixels that shows it."""
    if shot.width < SIZE or shot.height < SIZE:
        raise AssertionError(f"the canvas is shown smaller than its cells: {shot.size}")
    return shot if shot.size == (SIZE, SIZE) else shot.resize((SIZE, SIZE), Image.NEAREST)


def off_block_edges(length):
    """For each screen pixel along a side length pixels long: True unless its middle lies
    within EDGE_MARGIN of a cell's edge, where nearest sampling may pick either."""
    flags = []
    for i in range(length):
        where = (i + 0.5) * SIZE / length
        flags.append(EDGE_MARGIN < where - math.floor(where) < 1 - EDGE_MARGIN)
    return flags


def blocks_not_solid(shot):
    """How many screen pixels of the canvas differ from the colour of their cell (blended
    with their neighbours by smoothing, or cut by an uneven scale), not counting those
    right on a cell's edge when the scale is not whole."""
    width, height = shot.size
    expected = cells_of(shot).resize(shot.size, Image.NEAREST)
    differs = ImageChops.difference(shot, expected).convert("L").point(lambda v: 255 if v else 0)
    if width % SIZE or height % SIZE:
        columns = Image.new("L", (width, 1))
        columns.putdata([255 if f else 0 for f in off_block_edges(width)])
        rows = Image.new("L", (1, height))
        rows.putdata([255 if f else 0 for f in off_block_edges(height)])
        mask = ImageChops.multiply(columns.resize(shot.size), rows.resize(shot.size))
        differs = ImageChops.multiply(differs, mask)
    return sum(differs.histogram()[1:])


def cell_sizes(shot, stamps):
    """The sizes in screen pixels of the cells around each stamp, along the screen row and
    column through its centre (0 unless STAMP_CORE cells either side of a fresh stamp,
    whose colours all differ, are each shown as one run of a colour)."""
    width, height = shot.size
    pixels = shot.load()
    sizes = set()
    for x, y in stamps:
        row = math.floor((y + 0.5) * height / SIZE)
        column = math.floor((x + 0.5) * width / SIZE)
        for line, middle, length in (
                ([pixels[i, row] for i in range(width)], x, width),
                ([pixels[column, i] for i in range(height)], y, height)):
            first = math.floor((middle - STAMP_CORE) * length / SIZE)
            last = math.ceil((middle + STAMP_CORE + 1) * length / SIZE)
            runs = [len(list(run)) for _, run in itertools.groupby(line[first:last])]
            sizes.update(runs[1:-1])  # the first and last may be cut
    return sizes


# ---- Measures of the picture -------------------------------------------------------------

def warm_pixels(image):
    """{(x, y): red} of every cell of a 400 x 400 picture that is not the cold colour."""
    pixels = image.load()
    return {(x, y): pixels[x, y][0] for y in range(SIZE) for x in range(SIZE)
            if pixels[x, y] != COLD}


def blob_centre(warm, x, y):
    """The red-weighted centre of the warm cells within BLOB_RADIUS of (x, y); None if
    there are none."""
    blob = {p: red for p, red in warm.items()
            if max(abs(p[0] - x), abs(p[1] - y)) <= BLOB_RADIUS}
    weight = sum(blob.values())
    if weight == 0:
        return None
    return (sum(p[0] * red for p, red in blob.items()) / weight,
            sum(p[1] * red for p, red in blob.items()) / weight)


def cold_on_trail(image, trail):
    """The stamp centres of a painted trail left without heat."""
    pixels = image.load()
    return [p for p in trail if pixels[p][0] == 0]


def warm_far_from(image, heated, far):
    """The cells that are not cold though farther than far from every heated cell."""
    return [(x, y) for x, y in warm_pixels(image)
            if all(max(abs(x - hx), abs(y - hy)) > far for hx, hy in heated)]


# ---- Assertions, for a unittest.TestCase ---------------------------------------------------

def assert_heat_centred(test, image, stamps, tolerance=CENTRE_TOLERANCE):
    """Each stamp's heat is centred on its cell, within tolerance along x and y."""
    warm = warm_pixels(image)
    for x, y in stamps:
        with test.subTest(stamp=(x, y)):
            centre = blob_centre(warm, x, y)
            test.assertIsNotNone(centre, "no heat where the stamp should be")
            test.assertLessEqual(abs(centre[0] - x), tolerance, f"centre {centre}")
            test.assertLessEqual(abs(centre[1] - y), tolerance, f"centre {centre}")


def assert_far_is_cold(test, image, heated, frames):
    """Every cell farther than FAR from all the heated cells is exactly cold, frames
    after the heat was added."""
    test.assertLess(frames, MAX_FRAMES_FOR_FAR, "too many frames for the far check")
    warm_far = warm_far_from(image, heated, FAR)
    test.assertEqual(warm_far[:5], [], f"{len(warm_far)} warm cells far from the heat")


def assert_trail(test, image, trail, frames):
    """A drag's trail of stamp centres, drawn rightwards, is warm all along and cools
    steadily from its end rightwards (so it was painted to the release point and not
    beyond), and nothing far away is warm."""
    test.assertEqual(cold_on_trail(image, trail), [], "trail points left without heat")
    end_x, end_y = trail[-1]
    pixels = image.load()
    reds = [pixels[end_x + step, end_y][0] for step in range(TRAIL_END_STEP + 1)]
    message = f"the trail does not end at the release point: red from there on {reds}"
    test.assertEqual(reds, sorted(reds, reverse=True), message)
    test.assertGreater(reds[0], reds[-1], message)
    assert_far_is_cold(test, image, trail, frames)


# ---- Chromium ------------------------------------------------------------------------

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def tied(program, run_dir):
    """A wrapper in run_dir that runs the program so that it is killed when the process
    that started it dies, however that ends."""
    path = os.path.join(run_dir, os.path.basename(program) + "-tied")
    with open(path, "w", encoding="utf-8") as wrapper:
        wrapper.write(f'#!/bin/sh\nexec setpriv --pdeathsig KILL -- {program} "$@"\n')
    os.chmod(path, stat.S_IRWXU)
    return path


def private_environment(run_dir):
    """The inherited environment with the temporary, home, configuration and cache
    folders in run_dir: Chromium keeps its crash reports beside the configuration, GTK its
    dconf cache in the cache folder, and Mesa finds the home in the password database, so
    each is named, not left to follow HOME."""
    environment = dict(os.environ, TMPDIR=run_dir)
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data")):
        environment[name] = os.path.join(run_dir, folder)
        os.makedirs(environment[name], exist_ok=True)
    return environment


def start_chromium(run_dir, *extra_arguments, window=(600, 700), ratio=1):
    """A headless Chromium with WebGL in software, its screen at the pixel ratio, a fresh
    profile in run_dir and its temporary files there too, quiet beyond the page itself,
    with its console log readable. It and its driver die with this process if they have
    not quit before."""
    # Imported here, so that a test that drives no Chromium needs no more of selenium.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = tied(CHROMIUM, run_dir)
    arguments = [
        "--headless",
        "--use-angle=swiftshader",  # WebGL in software, with no GPU
        "--enable-unsafe-swiftshader",
        f"--window-size={window[0]},{window[1]}",
        f"--force-device-scale-factor={ratio}",
        f"--user-data-dir={tempfile.mkdtemp(prefix='profile-', dir=run_dir)}",
        # No traffic beyond the page itself.
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        *extra_arguments,
    ]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(tied(CHROMEDRIVER, run_dir), env=private_environment(run_dir))
    return webdriver.Chrome(service=service, options=options)


def console_problems(driver):
    """The console's errors and warnings since the last call, and those the page kept."""
    messages = [entry["message"] for entry in driver.get_log("browser")
                if entry["level"] in ("SEVERE", "WARNING")]
    try:
        kept = driver.execute_script("return window.heat2dLog || [];")
    except Exception:  # noqa: BLE001 (a page that has gone: nothing kept to read)
        kept = []
    return messages + kept
