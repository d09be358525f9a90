"""What the page's tests in every browser read from the picture: the canvas cut out of a
screenshot at any CSS scale and pixel ratio, back to its 400 x 400 pixels, whether each
of its pixels is shown as one solid block, and the measures the tests judge it by (warm
pixels, the centre of a blob of heat, a trail)."""

import io

from PIL import Image

SIZE = 400  # the canvas's backing store and the field, in pixels and cells
COLD = (0, 76, 255)  # the colour of a cell holding 0
BLOB_RADIUS = 30  # pixels around a press counted as its heat
CENTRE_TOLERANCE = 0.5  # pixels a blob's centre may lie from its stamp's centre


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
