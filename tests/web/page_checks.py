"""What the page's tests in Chromium and WebKit share, for a selenium driver: the server,
the page's frame counter, the canvas's box and real mouse input on it; the canvas cut out
of a screenshot back to its 400 x 400 pixels, whether each of its pixels is shown as one
solid block, and the measures the tests judge it by (warm pixels, blob centres, a trail)."""

import functools
import http.server
import io
import threading
import time
import unittest

from PIL import Image
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton

SIZE = 400  # the canvas's backing store and the field, in pixels and cells
COLD = (0, 76, 255)  # the colour of a cell holding 0
LOAD_TIMEOUT = 20  # seconds for the page to draw its first frames
BLOB_RADIUS = 30  # pixels around a press counted as its heat
CENTRE_TOLERANCE = 0.5  # pixels a blob's centre may lie from its stamp's centre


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


# ---- The picture -----------------------------------------------------------------------

def canvas_picture(png, rect, ratio):
    """The canvas's 400 x 400 pixels from a screenshot (PNG bytes) whose top left is at
    rect's origin: rect is the canvas's CSS box {left, top, width, height} relative to
    the screenshot, ratio the device pixel ratio. Each canvas pixel is read at the centre
    of the block of screen pixels that shows it."""
    shot = Image.open(io.BytesIO(png)).convert("RGB")
    scale_x = rect["width"] * ratio / SIZE  # screen pixels per canvas pixel
    scale_y = rect["height"] * ratio / SIZE
    if scale_x < 1 or scale_y < 1:
        raise AssertionError(f"the canvas is shown smaller than its pixels: {rect}, ratio {ratio}")
    left, top = rect["left"] * ratio, rect["top"] * ratio
    if (left < 0 or top < 0 or left + SIZE * scale_x > shot.width + 0.5
            or top + SIZE * scale_y > shot.height + 0.5):
        raise AssertionError(f"the canvas {rect} is not wholly in the {shot.size} screenshot")
    source = shot.load()
    picture = Image.new("RGB", (SIZE, SIZE))
    target = picture.load()
    for y in range(SIZE):
        row = int(top + (y + 0.5) * scale_y)
        for x in range(SIZE):
            target[x, y] = source[int(left + (x + 0.5) * scale_x), row]
    return picture


def mixed_blocks(png, rect, ratio):
    """The canvas pixels not shown as one solid block of screen pixels (blended with their
    neighbours by smoothing, or cut by an uneven scale), for a screenshot as above."""
    shot = Image.open(io.BytesIO(png)).convert("RGB")
    source = shot.load()
    scale = rect["width"] * ratio / SIZE
    left, top = rect["left"] * ratio, rect["top"] * ratio
    edges = [(round(left + i * scale), round(top + i * scale)) for i in range(SIZE + 1)]
    mixed = []
    for y in range(SIZE):
        for x in range(SIZE):
            x0, x1, y0, y1 = edges[x][0], edges[x + 1][0], edges[y][1], edges[y + 1][1]
            first = source[x0, y0]
            if any(source[sx, sy] != first for sy in range(y0, y1) for sx in range(x0, x1)):
                mixed.append((x, y))
    return mixed


def client_point(rect, x, y):
    """The viewport position (whole CSS pixels) that lies on canvas pixel (x, y)."""
    return (int(rect["left"] + (x + 0.5) * rect["width"] / SIZE),
            int(rect["top"] + (y + 0.5) * rect["height"] / SIZE))


def warm_pixels(image):
    """{(x, y): red} of every pixel that is not the cold colour."""
    pixels = image.load()
    return {(x, y): pixels[x, y][0] for y in range(SIZE) for x in range(SIZE)
            if pixels[x, y] != COLD}


def blob_centre(warm, x, y):
    """The red-weighted centre of the warm pixels within BLOB_RADIUS of (x, y); None if
    there are none."""
    blob = {p: red for p, red in warm.items()
            if max(abs(p[0] - x), abs(p[1] - y)) <= BLOB_RADIUS}
    weight = sum(blob.values())
    if weight == 0:
        return None
    return (sum(p[0] * red for p, red in blob.items()) / weight,
            sum(p[1] * red for p, red in blob.items()) / weight)


def stamp_centre(x, y):
    """Where a press on canvas pixel (x, y) centres its stamp: cell (x, 400 - y), which
    is shown one row above the pixel."""
    return x, y - 1


def off_centre(warm, x, y):
    """How far the centre of the heat of a press on (x, y) lies from its stamp's centre,
    along x and y; None if there is no heat there."""
    centre = blob_centre(warm, x, y)
    if centre is None:
        return None
    stamp_x, stamp_y = stamp_centre(x, y)
    return centre[0] - stamp_x, centre[1] - stamp_y


def cold_on_trail(image, path):
    """The points of a painted path left without heat, read at their stamps' centres."""
    pixels = image.load()
    return [(x, y) for x, y in path if pixels[stamp_centre(x, y)][0] == 0]


def warm_far_from(image, heated, far):
    """The pixels that are not cold though farther than far from every heated point."""
    return [(x, y) for x, y in warm_pixels(image)
            if all(max(abs(x - hx), abs(y - hy)) > far for hx, hy in heated)]
