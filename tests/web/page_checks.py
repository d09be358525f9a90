"""What the page's tests in Chromium and WebKit share, for a selenium driver: the server,
the page's frame counter, the canvas's box and real mouse input on it; the canvas's
screen pixels back to its 400 x 400 cells, whether each cell is one solid block, and the
measures and assertions the tests judge the picture by (warm cells, centred heat, trails);
the checks of painting with the keys, and of the names the page adds to its window, run
in both engines."""

import base64
import collections
import functools
import http.server
import io
import itertools
import json
import math
import os
import threading
import time
import unittest

from PIL import Image, ImageChops
from browsers import QuietHandler  # tools/browsers/, on PYTHONPATH
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

TITLE = "partielle Differentialgleichungen"  # the page's title, as the desktop window's
SIZE = 400  # the field's cells, and the picture's pixels, per side
COLD = (0, 76, 255)  # the colour of a cell holding 0
LOAD_TIMEOUT = 20  # seconds for the page to draw its first picture
FAR = 60  # cells this far from any heat added stay exactly cold ...
MAX_FRAMES_FOR_FAR = 250  # ... for this many frames: what the spread brings is below 1e-16
BLOB_RADIUS = 30  # cells around a stamp counted as its heat
CENTRE_TOLERANCE = 0.1  # cells a blob's centre may lie from its stamp's centre
LAYOUT_SLACK = 1 / 64  # CSS pixels a layout position may lie off, Chromium's layout unit
EDGE_MARGIN = 0.02  # cells either side of a cell's edge where nearest sampling may pick either
TRAIL_END_STEP = 4  # cells beyond a trail's end over which it must cool
STAMP_CORE = 3  # cells either side of a fresh stamp's centre that all differ in colour
MARKER_START = (200, 200)  # the keys' marker's first cell
KEY_CELL = (137, 251)  # the cell the keys and a click are compared on
FRAMES_AFTER_PRESS = 40  # frames after a press at which two loads' pictures are compared
BACKGROUND = (0x20, 0x20, 0x20)  # the page's background colour
LEAST_OUTLINE = 2  # CSS pixels of the focus ring at least ...
LEAST_CONTRAST = 3  # ... and its contrast against the background
MOST_NAMES_ADDED = 3  # names the page, heat2d.js with it, may add to its window
# What the hooks object window.heat2d holds, as added_names.js reports it.
HOOKS = {"framesDrawn": "function", "picturesDrawn": "function", "log": "array",
         "program": "function"}
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "added_names.js"),
          encoding="utf-8") as script:
    ADDED_NAMES = f"return ({script.read()});"


HERE = os.path.dirname(os.path.abspath(__file__))
HOST_PAGE = os.path.join(HERE, "host.html")  # a course's page with the page in a frame
with open(os.path.join(HERE, "page_variants.json"), encoding="utf-8") as variants:
    VARIANTS = {name: v for name, v in json.load(variants).items() if name != "//"}


def variant_file(directory, variant, name):
    """The bytes of the page's file name as the variant serves it: index.html with the
    variant's script first in its head, heat2d.js with its replacement made."""
    with open(os.path.join(directory, name), "rb") as file:
        content = file.read()
    changes = VARIANTS[variant]
    if name == "index.html" and "head_script" in changes:
        script = f"<head>\n<script>{changes['head_script']}</script>".encode()
        content = content.replace(b"<head>", script, 1)
    if name == "heat2d.js" and "replace_in_program" in changes:
        old, new = (part.encode() for part in changes["replace_in_program"])
        if old not in content:
            raise AssertionError(f"heat2d.js holds no {old}")
        content = content.replace(old, new, 1)
    return content


class PageHandler(QuietHandler):
    """Serves a folder and prints nothing; beside it, the course's page (/host.html) and
    the page's variants (/variant/NAME/FILE, the folder's files as the variant has them)."""

    def do_GET(self):  # noqa: N802 (the base class's name)
        path = self.path.split("?", 1)[0]
        parts = path.split("/")
        if path == "/host.html":
            with open(HOST_PAGE, "rb") as host:
                self.send_bytes(host.read(), "text/html")
        elif len(parts) == 4 and parts[1] == "variant" and parts[2] in VARIANTS:
            name = parts[3] or "index.html"
            if name == "sw.js":  # a variant keeps no offline copy: its files are not the build's
                self.send_bytes(b"// no offline copy of a variant\n", "text/javascript")
            elif not os.path.isfile(os.path.join(self.directory, name)):
                self.send_error(404)
            else:
                self.send_bytes(variant_file(self.directory, parts[2], name),
                                self.guess_type(name))
        else:
            super().do_GET()

    def send_bytes(self, content, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(content)


def serve(directory, handler=PageHandler):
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
    """The page's frame counter, the frames that stepped: 0 until its program is running
    and has had its first input."""
    return driver.execute_script(
        "try { return heat2d.framesDrawn(); } catch (e) { return 0; }")


def pictures_drawn(driver):
    """Every picture the page has drawn: the first, cold one, frames and redraws; 0 until
    its program is running."""
    return driver.execute_script(
        "try { return heat2d.picturesDrawn(); } catch (e) { return 0; }")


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
    """Opens the page and waits for its first picture. Its frames start with the first
    input: a test that counts or waits for frames presses first (start_frames)."""
    driver.get(url)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while pictures_drawn(driver) < 1:
        if time.monotonic() > deadline:
            raise AssertionError("the page drew no picture")
        time.sleep(0.05)


def settle(driver):
    """Waits for two of the browser's animation frames, whether the program asks for them
    or not: by then a resize has been handled and the drawing buffer follows it."""
    wait_animation_frames(driver, 2)


def picture_fit(driver):
    """How the picture is laid out, in whole device pixels: its corner in the view, its
    side on screen, its drawing buffer, and whether the words are beside it."""
    return driver.execute_script(
        "const c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
        "const k = window.devicePixelRatio, px = v => Math.round(v * k);"
        "return {corner: [px(r.left), px(r.top)], side: [px(r.width), px(r.height)],"
        " buffer: [c.width, c.height],"
        " beside: document.getElementById('about').getBoundingClientRect().left >= r.right};")


def start_frames(driver):
    """Starts the page's frame loop with input that adds no heat, a right click on the
    picture, and waits for its first frames."""
    click(driver, 10, 10, MouseButton.RIGHT)
    wait_frames(driver, 2)


def wait_animation_frames(driver, count):
    """Waits for count of the browser's animation frames, whether the page's loop runs
    or not."""
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "let left = arguments[0];"
        "const next = () => --left > 0 ? requestAnimationFrame(next) : done();"
        "requestAnimationFrame(next);", count)


def canvas_rect(driver):
    """The canvas's place in the viewport in CSS pixels: {left, top, width, height}."""
    return driver.execute_script(
        "const r = document.getElementById('canvas').getBoundingClientRect();"
        "return {left: r.left, top: r.top, width: r.width, height: r.height};")


def pixel_ratio(driver):
    return driver.execute_script("return window.devicePixelRatio;")


# ---- Mouse input ---------------------------------------------------------------------

class Pointer:
    """Real mouse input, at CSS pixel offsets from the canvas's top-left corner; in a
    frame, with the frame's corner in the view of the page around it (WebDriver's pointer
    moves in that view)."""

    def __init__(self, driver, frame_corner=(0, 0)):
        rect = canvas_rect(driver)
        self.left, self.top = rect["left"] + frame_corner[0], rect["top"] + frame_corner[1]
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


def click(driver, x, y, button=MouseButton.LEFT, frame_corner=(0, 0)):
    Pointer(driver, frame_corner).move(x, y).down(button).up(button).perform()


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

def console_problems(driver):
    """The console's errors and warnings since the last call, and those the page kept."""
    messages = [entry["message"] for entry in driver.get_log("browser")
                if entry["level"] in ("SEVERE", "WARNING")]
    try:
        kept = driver.execute_script("return window.heat2d ? window.heat2d.log : [];")
    except Exception:  # noqa: BLE001 (a page that has gone: nothing kept to read)
        kept = []
    return messages + kept


# ---- The keys ----------------------------------------------------------------------------
# Cells here are the program's: x from the left, y from the bottom. The calls of the
# program's input exports are recorded by wrapping them on the program's object,
# heat2d.program, through which page.js calls them; the frame counter at the first press
# is recorded with them.

RECORD_CALLS = """
window.heat2dCalls = [];
window.heat2dPressedAt = null;
// heat2d.js binds an export to the wasm function by setting it anew at its first call:
// that is let through to the function wrapped, and the wrapper stays.
function record(name, what) {
  const program = heat2d.program;
  let exported = program[name];
  const wrapper = (...args) => {
    if (what === 'button' && window.heat2dPressedAt === null) {
      window.heat2dPressedAt = heat2d.framesDrawn();
    }
    window.heat2dCalls.push([what, ...args]);
    return exported(...args);
  };
  Object.defineProperty(program, name, {configurable: true, get: () => wrapper,
                                        set: (value) => { exported = value; }});
}
record('_heat2d_mouse_button', 'button');
record('_heat2d_mouse_drag', 'drag');"""

# The canvas's own pixels as a PNG data URL, read in an animation frame after the page's
# own, when the frame counter stands arguments[0] frames after the first press recorded.
# Registered after the press, so after the page's frame callback.
CANVAS_AT_FRAME = """
const [frames, done] = arguments;
function read() {
  const after = heat2d.framesDrawn() - window.heat2dPressedAt;
  if (after < frames) {
    requestAnimationFrame(read);
  } else {
    done(after === frames ? document.getElementById('canvas').toDataURL()
                          : 'missed: ' + after + ' frames after the press');
  }
}
requestAnimationFrame(read);"""


def record_calls(driver):
    driver.execute_script(RECORD_CALLS)


def calls(driver, clear=True):
    """The calls recorded since the last read (with clear), as lists."""
    return driver.execute_script(
        "const c = window.heat2dCalls;" + ("window.heat2dCalls = [];" if clear else "")
        + "return c;")


def canvas_at_frame(driver, frames=FRAMES_AFTER_PRESS):
    """The canvas's pixels (PNG bytes) frames after the first press recorded."""
    url = driver.execute_async_script(CANVAS_AT_FRAME, frames)
    if not url.startswith("data:image/png;base64,"):
        raise AssertionError(f"the picture could not be read: {url}")
    return base64.b64decode(url.split(",", 1)[1])


def press_keys(driver, *keys):
    ActionChains(driver).send_keys(*keys).perform()


def shift_keys(driver, *keys):
    """The keys pressed with Shift held."""
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(*keys).key_up(Keys.SHIFT).perform()


def active_id(driver):
    return driver.execute_script("return document.activeElement.id;")


def focus_picture(test, driver):
    """Tab, from the page just loaded: the picture comes first and takes the focus."""
    press_keys(driver, Keys.TAB)
    test.assertEqual(active_id(driver), "canvas", "Tab does not reach the picture first")


def arrows_to(driver, start, cell):
    """The arrow keys from cell start to cell: Shift's leaps of ten, then single steps."""
    for axis, plus, minus in ((0, Keys.ARROW_RIGHT, Keys.ARROW_LEFT),
                              (1, Keys.ARROW_UP, Keys.ARROW_DOWN)):
        distance = cell[axis] - start[axis]
        key = plus if distance > 0 else minus
        leaps, steps = divmod(abs(distance), 10)
        if leaps:
            shift_keys(driver, *[key] * leaps)
        if steps:
            press_keys(driver, *[key] * steps)


def marker(driver):
    """Whether the marker shows, and the cell its middle is on."""
    shown, x, y = driver.execute_script(
        "const m = document.getElementById('marker').getBoundingClientRect();"
        "const c = document.getElementById('canvas').getBoundingClientRect();"
        "const cell = c.width / 400;"
        "return [getComputedStyle(document.getElementById('marker')).display !== 'none',"
        " Math.floor((m.left + m.width / 2 - c.left) / cell),"
        " Math.floor((m.top + m.height / 2 - c.top) / cell)];")
    return shown, (x, SIZE - 1 - y)


def said(driver, timeout=3):
    """What the marker's announcement region says once it has stood still for a while."""
    deadline = time.monotonic() + timeout
    last = None
    while (now := driver.execute_script(
            "return document.getElementById('cell').textContent;")) != last:
        if time.monotonic() > deadline:
            raise AssertionError("the announcement does not settle")
        last = now
        time.sleep(0.6)
    return last


def press_call(cell, state):
    """The call a key at cell makes: the left button at the pixel a click on it passes."""
    return ["button", 0, state, cell[0], SIZE - cell[1]]


def relative_luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(first, second):
    lighter, darker = sorted(map(relative_luminance, (first, second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def whole_pixel_on(start, side, pixel):
    """The whole CSS pixel of the view that page.js maps to canvas pixel pixel, along a
    side of the canvas starting at start, side CSS pixels long."""
    for client in range(math.floor(start + pixel * side / SIZE),
                        math.ceil(start + (pixel + 1) * side / SIZE) + 1):
        if math.floor((client - start) * SIZE / side) == pixel:
            return client
    raise AssertionError(f"no whole CSS pixel on canvas pixel {pixel}")


def click_cell(driver, cell, frame_corner=(0, 0)):
    """A click on the canvas pixel that maps to cell, (x, 400 - y), at a whole CSS pixel of
    the view page.js maps to it exactly (in a frame whose corner lies at whole CSS pixels
    of the view around it)."""
    rect = canvas_rect(driver)
    x = whole_pixel_on(rect["left"], rect["width"], cell[0])
    y = whole_pixel_on(rect["top"], rect["height"], SIZE - cell[1])
    click(driver, x - rect["left"], y - rect["top"], frame_corner=frame_corner)


def check_a_key_paints_as_a_click(test, driver, url):
    """Space on the marker's cell, and a click on the same cell in a fresh load: the same
    calls, to the byte, and the same picture FRAMES_AFTER_PRESS frames after the press.
    The marker shows over the first picture and is not in the canvas's pixels."""
    pictures, made = [], []
    for way in ("keys", "click"):
        load(driver, url)
        record_calls(driver)
        if way == "keys":
            focus_picture(test, driver)
            arrows_to(driver, MARKER_START, KEY_CELL)
            test.assertEqual(marker(driver), (True, KEY_CELL), "the marker's cell")
            press_keys(driver, Keys.SPACE)
        else:
            click_cell(driver, KEY_CELL)
        pictures.append(canvas_at_frame(driver))
        made.append(calls(driver))
    test.assertEqual(made[0], [press_call(KEY_CELL, 0), press_call(KEY_CELL, 1)],
                     "the calls of Space at the marker")
    test.assertEqual(made[1], made[0], "a click on the cell makes other calls")
    keys, clicked = (Image.open(io.BytesIO(png)).convert("RGB") for png in pictures)
    difference = ImageChops.difference(keys, clicked).convert("L")
    test.assertEqual(sum(difference.histogram()[1:]), 0,
                     "pixels differ between the key's picture and the click's")
    test.assertGreater(len(keys.getcolors(1 << 24)), 1, "no heat in the picture")


def check_the_arrows_move_the_marker(test, driver, url):
    """One cell an arrow, ten with Shift, held at every edge; each cell as Space passes
    it, as the marker shows it and as it is said."""
    load(driver, url)
    record_calls(driver)
    test.assertEqual(marker(driver)[0], False, "the marker shows without the focus")
    focus_picture(test, driver)
    test.assertEqual(marker(driver), (True, MARKER_START), "the marker's first cell")
    test.assertEqual(said(driver), "column 200, row 200", "the cell said as the focus comes")
    steps = [
        ("right", [Keys.ARROW_RIGHT], False, (201, 200)),
        ("up", [Keys.ARROW_UP], False, (201, 201)),
        ("Shift left", [Keys.ARROW_LEFT], True, (191, 201)),
        ("Shift down", [Keys.ARROW_DOWN], True, (191, 191)),
        ("left and down", [Keys.ARROW_LEFT, Keys.ARROW_DOWN], False, (190, 190)),
        ("left edge", [Keys.ARROW_LEFT] * 20, True, (0, 190)),
        ("beyond it", [Keys.ARROW_LEFT], False, (0, 190)),
        ("top edge", [Keys.ARROW_UP] * 21, True, (0, 399)),
        ("beyond it", [Keys.ARROW_UP], False, (0, 399)),
        ("right edge", [Keys.ARROW_RIGHT] * 40, True, (399, 399)),
        ("beyond it", [Keys.ARROW_RIGHT] * 2, True, (399, 399)),
        ("bottom edge", [Keys.ARROW_DOWN] * 40, True, (399, 0)),
        ("beyond it", [Keys.ARROW_DOWN], False, (399, 0)),
        ("back in", [Keys.ARROW_LEFT, Keys.ARROW_UP], False, (398, 1)),
    ]
    for name, keys, shift, cell in steps:
        with test.subTest(keys=name, cell=cell):
            (shift_keys if shift else press_keys)(driver, *keys)
            test.assertEqual(marker(driver), (True, cell), "where the marker shows")
            press_keys(driver, Keys.SPACE)
            test.assertEqual(calls(driver), [press_call(cell, 0), press_call(cell, 1)])
    test.assertEqual(said(driver), "column 398, row 1", "the last cell said")
    # At an edge the marker is cut at the picture's edge, not drawn beyond it, over the
    # focus ring: it is drawn within an area that is the picture's box.
    area, picture, overflow = driver.execute_script(
        "const box = id => { const r = document.getElementById(id).getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height]; };"
        "return [box('marker-area'), box('canvas'),"
        " getComputedStyle(document.getElementById('marker-area')).overflow];")
    test.assertEqual(overflow, "hidden", "the marker is not cut at the picture's edge")
    for shown, meant in zip(area, picture):
        test.assertAlmostEqual(shown, meant, delta=LAYOUT_SLACK, msg="the marker's area")


def check_a_held_key_paints_a_trail(test, driver, url):
    """Space held while the marker moves right paints a trail to where it is let go:
    the press, a drag at each new cell, the release; moves after it paint nothing."""
    load(driver, url)
    record_calls(driver)
    focus_picture(test, driver)
    start, length = (100, 180), 40
    arrows_to(driver, MARKER_START, start)
    began = frames_drawn(driver)
    ActionChains(driver).key_down(Keys.SPACE).send_keys(*[Keys.ARROW_RIGHT] * length) \
        .key_up(Keys.SPACE).send_keys(*[Keys.ARROW_RIGHT] * 20).perform()
    end = (start[0] + length, start[1])
    test.assertEqual(calls(driver), [press_call(start, 0)]
                     + [["drag", x, SIZE - start[1]] for x in range(start[0] + 1, end[0] + 1)]
                     + [press_call(end, 1)], "the calls of the held key")
    wait_frames(driver, 2)
    image = cells_of(canvas_cut(driver.get_screenshot_as_png(), canvas_rect(driver),
                                pixel_ratio(driver)))
    trail = [(x, SIZE - 1 - start[1]) for x in range(start[0], end[0] + 1)]
    assert_trail(test, image, trail, frames_drawn(driver) - began)


def check_what_lets_go_and_what_adds_nothing(test, driver, url):
    """Escape and leaving the focus let the held button go; another key while one holds
    it, a key going up that did not press, and keys without the focus add nothing."""
    load(driver, url)
    record_calls(driver)
    cell = MARKER_START
    press_keys(driver, Keys.SPACE, Keys.ENTER, Keys.ARROW_LEFT, "a")  # no focus yet
    test.assertEqual(calls(driver), [], "keys without the focus")
    focus_picture(test, driver)
    cases = [
        ("Escape lets go", ActionChains(driver).key_down(Keys.SPACE).send_keys(Keys.ESCAPE)
         .send_keys(Keys.ARROW_UP).key_up(Keys.SPACE),
         [press_call(cell, 0), press_call(cell, 1)], (200, 201)),
        ("Enter paints as Space", ActionChains(driver).key_down(Keys.ENTER)
         .send_keys(Keys.ARROW_DOWN).key_up(Keys.ENTER),
         [press_call((200, 201), 0), ["drag", 200, 200], press_call((200, 200), 1)],
         (200, 200)),
        ("the other key adds nothing", ActionChains(driver).key_down(Keys.SPACE)
         .send_keys(Keys.ENTER).key_up(Keys.SPACE),
         [press_call(cell, 0), press_call(cell, 1)], cell),
        ("other keys add nothing", ActionChains(driver).send_keys("a", "+", Keys.HOME,
                                                                Keys.PAGE_DOWN, Keys.ESCAPE),
         [], cell),
        ("leaving the focus lets go", ActionChains(driver).key_down(Keys.SPACE)
         .send_keys(Keys.TAB).send_keys(Keys.ARROW_LEFT).key_up(Keys.SPACE),
         [press_call(cell, 0), press_call(cell, 1)], cell),
    ]
    for name, actions, made, at in cases:
        with test.subTest(case=name):
            actions.perform()
            test.assertEqual(calls(driver), made)
            if name.startswith("leaving"):
                test.assertEqual(driver.execute_script(
                    "return document.activeElement.textContent;"), "How it works",
                    "the focus did not go on to the link")
            else:
                test.assertEqual(marker(driver), (True, at))
    press_keys(driver, Keys.SPACE, Keys.ARROW_UP)  # on the link
    test.assertEqual(calls(driver), [], "keys after the focus left")
    test.assertEqual(marker(driver)[0], False, "the marker shows without the focus")


def check_focus_and_tab_order(test, driver, url):
    """Tab reaches the picture first, then the link; the picture's focus ring is at least
    LEAST_OUTLINE CSS pixels, LEAST_CONTRAST against the background; the arrows and Space
    scroll nothing on a page that can scroll; the marker lets the mouse through."""
    load(driver, url)
    record_calls(driver)
    test.assertTrue(driver.execute_script(
        "return document.documentElement.scrollHeight > window.innerHeight;"),
        "the page must be able to scroll for this check")
    press_keys(driver, Keys.TAB)
    test.assertEqual(active_id(driver), "canvas", "Tab does not reach the picture first")
    ring = driver.execute_script(
        "const s = getComputedStyle(document.getElementById('canvas'));"
        "return [s.outlineStyle, parseFloat(s.outlineWidth), s.outlineColor];")
    style, width, colour = ring
    test.assertNotIn(style, ("none", "hidden"), "no focus ring")
    test.assertGreaterEqual(width, LEAST_OUTLINE, "the focus ring is too thin")
    rgb = tuple(int(v) for v in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3])
    test.assertGreaterEqual(contrast(rgb, BACKGROUND), LEAST_CONTRAST,
                            f"the focus ring {colour} does not stand out")
    press_keys(driver, *[Keys.ARROW_DOWN] * 8, Keys.SPACE, Keys.ENTER)
    shift_keys(driver, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    time.sleep(0.3)  # for a smooth scroll to begin
    test.assertEqual(driver.execute_script("return [window.scrollX, window.scrollY];"),
                     [0, 0], "the keys scrolled the page")
    calls(driver)
    # A click on the marker is a click on the picture.
    shown, cell = marker(driver)
    test.assertTrue(shown)
    click_cell(driver, cell)
    test.assertEqual(calls(driver), [press_call(cell, 0), press_call(cell, 1)],
                     "a click on the marker")
    test.assertEqual(active_id(driver), "canvas")
    press_keys(driver, Keys.TAB)
    test.assertEqual(driver.execute_script("return document.activeElement.textContent;"),
                     "How it works", "Tab does not go on to the link")
    shift_keys(driver, Keys.TAB)
    test.assertEqual(active_id(driver), "canvas", "Shift+Tab does not come back")


# ---- The page in a course's page -------------------------------------------------------
# The course's page is the tests' host.html; the checks run inside its frame, switched to.

FRAMES = [(300, 300), (480, 360), (560, 315), (800, 450)]  # frames a course page gives it
FRAME_FILL = 0.75  # the least side of the picture in a frame, as a part of its shorter side
SANDBOX = "allow-scripts"  # a sandboxed frame as one embeds a page one does not own
FRAME_CELL = (150, 250)  # the cell the checks in a frame paint on


def host_url(base, width, height, sandbox=None):
    """The course's page on the server at base, with the page in a frame of that size."""
    url = f"{base}host.html?width={width}&height={height}"
    return url + (f"&sandbox={sandbox}" if sandbox is not None else "")


def load_in_frame(driver, url):
    """Opens the course's page and waits, switched into its frame, for the first picture."""
    driver.switch_to.default_content()
    driver.get(url)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while not driver.execute_script("return !!document.getElementById('frame');"):
        if time.monotonic() > deadline:
            raise AssertionError("the course's page made no frame")
        time.sleep(0.05)
    driver.switch_to.frame("frame")
    while pictures_drawn(driver) < 1:
        if time.monotonic() > deadline:
            raise AssertionError("the page drew no picture in the frame")
        time.sleep(0.05)


# What the frame shows: its view, what scrolls, the boxes that must be in view, and the
# state of "How to paint".
FRAME_FACTS = """
const e = document.documentElement;
const box = element => { const r = element.getBoundingClientRect();
  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width}; };
const help = document.getElementById('help');
return {view: [e.clientWidth, e.clientHeight, innerWidth, innerHeight],
  scroll: [e.scrollWidth, e.scrollHeight], canvas: box(document.getElementById('canvas')),
  title: box(document.querySelector('h1')),
  painting: box(document.getElementById('painting')),
  help: getComputedStyle(help).visibility === 'visible' && help.offsetWidth > 0,
  expanded: help.getAttribute('aria-expanded'),
  problem: document.getElementById('problem').hidden};"""


def in_view(rect, width, height):
    return (rect["left"] >= -LAYOUT_SLACK and rect["top"] >= -LAYOUT_SLACK
            and rect["right"] <= width + LAYOUT_SLACK and rect["bottom"] <= height + LAYOUT_SLACK)


def check_the_frame_fits(test, driver, width, height):
    """In the frame switched to: nothing scrolls and no scrollbar takes room, the picture is
    whole in view and at least FRAME_FILL of the frame's shorter side, the heading is in
    view, and the instructions are in view or one press of "How to paint" away, which
    shows them in view and, pressed again, the picture."""
    facts = driver.execute_script(FRAME_FACTS)
    test.assertTrue(facts["problem"], "a problem shown")
    client_width, client_height, inner_width, inner_height = facts["view"]
    test.assertEqual([client_width, client_height], [width, height], "a scrollbar takes room")
    test.assertEqual([inner_width, inner_height], [width, height])
    test.assertLessEqual(facts["scroll"][0], width, "the frame scrolls sideways")
    test.assertLessEqual(facts["scroll"][1], height, "the frame scrolls")
    test.assertTrue(in_view(facts["canvas"], width, height), f"the picture {facts['canvas']}")
    test.assertGreaterEqual(facts["canvas"]["width"], FRAME_FILL * min(width, height),
                            "the picture is too small")
    test.assertTrue(in_view(facts["title"], width, height), f"the heading {facts['title']}")
    if in_view(facts["painting"], width, height):
        return
    test.assertTrue(facts["help"], "the instructions are out of view and no way to them shown")
    driver.find_element("id", "help").click()
    shown = driver.execute_script(FRAME_FACTS)
    test.assertEqual(shown["expanded"], "true")
    test.assertTrue(in_view(shown["painting"], width, height),
                    f"the instructions {shown['painting']} out of view after How to paint")
    test.assertLessEqual(shown["scroll"][1], height, "the frame scrolls with the instructions")
    driver.find_element("id", "help").click()
    test.assertEqual(driver.execute_script(FRAME_FACTS)["expanded"], "false")


def check_it_paints_in_the_frame(test, driver):
    """In the frame switched to: a click and the keys each paint on their cell, passed on
    as on a page of its own, and the course's page does not scroll on the keys."""
    driver.switch_to.default_content()
    corner = driver.execute_script(
        "const r = document.getElementById('frame').getBoundingClientRect();"
        "return [r.left, r.top];")
    driver.switch_to.frame("frame")
    record_calls(driver)
    click_cell(driver, FRAME_CELL, corner)
    test.assertEqual(calls(driver), [press_call(FRAME_CELL, 0), press_call(FRAME_CELL, 1)],
                     "a click in the frame")
    driver.execute_script("document.getElementById('canvas').focus();")
    press_keys(driver, Keys.ARROW_RIGHT, Keys.SPACE, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    cell = (MARKER_START[0] + 1, MARKER_START[1])
    test.assertEqual(calls(driver), [press_call(cell, 0), press_call(cell, 1)], "the keys")
    driver.switch_to.default_content()
    time.sleep(0.3)  # for a smooth scroll to begin
    test.assertEqual(driver.execute_script("return [scrollX, scrollY];"), [0, 0],
                     "the course's page scrolled on the keys")
    driver.switch_to.frame("frame")


def check_the_page_in_frames(test, driver, base):
    """The page in each of FRAMES, and in a sandboxed one, fits and paints by mouse and
    keys; in the sandboxed frame, without a service worker and with nothing in its log."""
    for width, height in FRAMES:
        with test.subTest(frame=f"{width} x {height}"):
            load_in_frame(driver, host_url(base, width, height))
            check_the_frame_fits(test, driver, width, height)
            check_it_paints_in_the_frame(test, driver)
    with test.subTest(frame="sandboxed"):
        load_in_frame(driver, host_url(base, 480, 360, SANDBOX))
        test.assertEqual(driver.execute_script("return origin;"), "null", "not sandboxed")
        check_the_frame_fits(test, driver, 480, 360)
        check_it_paints_in_the_frame(test, driver)
        wait_animation_frames(driver, 3)
        test.assertEqual(driver.execute_script("return window.heat2d.log;"), [],
                         "errors and warnings the page kept in the sandboxed frame")
    driver.switch_to.default_content()


# ---- Failures seen -------------------------------------------------------------------------

SHADER_FAILURES = ["compile-does-nothing", "link-does-nothing", "shader-syntax-error"]
DAMAGED = "damaged-wasm"


def problem_shown(driver, timeout=LOAD_TIMEOUT):
    """The words the page shows for its failure, waiting up to timeout for them; None if
    it shows none."""
    deadline = time.monotonic() + timeout
    while True:
        shown = driver.execute_script(
            "const p = document.getElementById('problem');"
            "return p && !p.hidden && p.offsetHeight > 0 ? p.textContent : null;")
        if shown or time.monotonic() > deadline:
            return shown
        time.sleep(0.05)


def check_a_failing_shader_is_seen(test, driver, base):
    """A shader that does not compile or link, forced before the page's scripts run: the
    picture is drawn in 2D on a canvas of its own, with the note that says so and why in
    the page's log, and a click paints under the pointer."""
    for variant in SHADER_FAILURES:
        with test.subTest(variant=variant):
            load(driver, f"{base}variant/{variant}/")
            shown = driver.execute_script(
                "const c = document.getElementById('canvas');"
                "const note = document.getElementById('unaccelerated');"
                "return [document.getElementById('problem').hidden, note.offsetHeight > 0,"
                " note.textContent, c.getContext('2d') !== null, window.heat2d.log];")
            problem_hidden, note_shown, note, in_2d, log = shown
            test.assertTrue(problem_hidden, "a failure shown, with a picture to show")
            test.assertTrue(note_shown, "no note that the picture is drawn without WebGL")
            test.assertIn("failed", note)
            test.assertTrue(in_2d, "the picture is not drawn in 2D")
            test.assertTrue(any(VARIANTS[variant]["logged"] in line for line in log),
                            f"the page's log does not say why: {log}")
            record_calls(driver)
            click_cell(driver, KEY_CELL)
            test.assertEqual(calls(driver), [press_call(KEY_CELL, 0), press_call(KEY_CELL, 1)],
                             "a click on the 2D picture")
            wait_frames(driver, 2)
            shown = driver.execute_script(
                "return document.getElementById('canvas').toDataURL();").split(",", 1)[1]
            image = cells_of(Image.open(io.BytesIO(base64.b64decode(shown))).convert("RGB"))
            assert_heat_centred(test, image, [(KEY_CELL[0], SIZE - 1 - KEY_CELL[1])])


def check_a_damaged_program_is_said_to_be_damaged(test, driver, base):
    """heat2d.js with its wasm damaged: the page says so and to get the page again, not
    to try another browser, and shows no picture's place."""
    driver.get(f"{base}variant/{DAMAGED}/")
    message = problem_shown(driver)
    test.assertIsNotNone(message, "the page shows no problem")
    test.assertIn("damaged", message)
    test.assertIn("copy or download the page again", message)
    test.assertNotIn("another browser", message)
    test.assertFalse(driver.execute_script(
        "return document.getElementById('painting').offsetHeight > 0;"),
        "the instructions to paint stay on a page that failed")
    test.assertFalse(driver.execute_script(
        "return document.getElementById('canvas').offsetHeight > 0;"),
        "a black square where the picture was")
# ---- The page's names ----------------------------------------------------------------------

def check_the_page_adds_few_names_one_of_them_its_hooks(test, driver, url):
    """The page, heat2d.js with it, adds at most MOST_NAMES_ADDED names to its window, one
    of them heat2d, the hooks object: the counters, the log and the program."""
    load(driver, url)
    frame = driver.execute_script(
        "return document.body.appendChild(document.createElement('iframe'));")
    driver.switch_to.frame(frame)
    driver.execute_script("return 0;")  # what the driver leaves on a window, on the frame's too
    driver.switch_to.default_content()
    shown = driver.execute_script(ADDED_NAMES)
    test.assertLessEqual(len(shown["added"]), MOST_NAMES_ADDED,
                         f"names added to the window: {shown['added']}")
    test.assertIn("heat2d", shown["added"])
    test.assertEqual(shown["hooks"], HOOKS, "what window.heat2d holds")


# ---- The offline copy ----------------------------------------------------------------------

KEPT = ["favicon.png", "heat2d.js", "icon-192.png", "icon-512.png", "index.html",
        "manifest.webmanifest", "numerics.html", "numerics.svg", "page.js"]  # what sw.js keeps
WORKER_TIMEOUT = 30  # seconds for the service worker to take over
LATE_REQUESTS = 2  # seconds after it took over within which a late request is counted

# Whether a service worker controls the page, the caches, and what the first one holds.
OFFLINE_COPY = """
const done = arguments[arguments.length - 1];
caches.keys().then(names => (names.length ? caches.open(names[0]).then(c => c.keys())
                                          : Promise.resolve([]))
  .then(kept => done({controlled: navigator.serviceWorker.controller !== null,
                      caches: names.length,
                      kept: kept.map(request => new URL(request.url).pathname).sort()})));"""


def check_the_first_visit_fetches_each_file_once(test, driver, folder, missing=None,
                                                 reuses_loads=True):
    """The page's folder served at an origin of its own, on a first visit: each file is
    fetched once (the page's own are not fetched again by the service worker), and the
    offline copy holds them all, one cache; with a file missing, it holds the rest and the
    page's log says which is not kept, and why. An engine whose service worker cannot
    take files from the HTTP cache (reuses_loads False) is not held to the one fetch.
    Returns the server."""
    requested = collections.Counter()

    class Counting(QuietHandler):
        def log_request(self, code="-", size="-"):
            requested[self.path] += 1

    server = serve(folder, Counting)
    load(driver, server_url(server))
    kept = ["/" + name for name in KEPT if name != missing]
    deadline = time.monotonic() + WORKER_TIMEOUT
    while not ((state := driver.execute_async_script(OFFLINE_COPY))["controlled"]
               and len(state["kept"]) == len(kept)):
        if time.monotonic() > deadline:
            raise AssertionError(f"the service worker did not take over: {state}")
        time.sleep(0.2)
    time.sleep(LATE_REQUESTS)
    test.assertEqual(state["kept"], kept, "the offline copy")
    test.assertEqual(state["caches"], 1, "caches other than the offline copy")
    if reuses_loads:
        test.assertEqual([path for path, count in requested.items() if count > 1], [],
                         f"files requested more than once: {dict(requested)}")
        expected = sorted({"/" if name == "/index.html" else name for name in kept}
                          | {"/sw.js"} | ({"/" + missing} if missing else set()))
        test.assertEqual(sorted(requested), expected, "the files requested")
    log = driver.execute_script("return heat2d.log;")
    test.assertEqual(log, [f"service worker: the offline copy is without {missing}: the server"
                           " answered 404"] if missing else [], "the page's log")
    return server
