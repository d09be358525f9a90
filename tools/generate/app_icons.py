#!/usr/bin/python3
"""Makes the page's app icons at build time from the desktop icon (data/heat2d-icon.png,
a frame of the real program): enlarged with nearest sampling to each size the manifest
names, so they show the same cells and no colour that the program did not draw. Needs
only python3 itself: an 8-bit RGB or RGBA PNG in, RGB PNGs out.

Usage: app_icons.py ICON_PNG OUT_DIR SIZE...   (writes OUT_DIR/icon-SIZE.png)
"""

import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {2: 3, 6: 4}  # PNG colour type: bytes a pixel (RGB, RGBA)


def chunks(data):
    """(type, body) of each chunk of a PNG file's bytes."""
    at = len(SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(left, up, corner):
    guess = left + up - corner
    a, b, c = abs(guess - left), abs(guess - up), abs(guess - corner)
    return left if a <= b and a <= c else up if b <= c else corner


def read_png(path):
    """(width, height, rows of RGB bytes) of a non-interlaced 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(SIGNATURE):
        sys.exit(f"{path}: not a PNG file")
    header, compressed = None, b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing are read")
    step = CHANNELS[colour]
    raw = zlib.decompress(compressed)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - step] if i >= step else 0
            corner = previous[i - step] if i >= step else 0
            row[i] = (row[i] + (0, left, previous[i], (left + previous[i]) // 2,
                                paeth(left, previous[i], corner))[kind]) & 0xFF
        rows.append(bytes(b for i, b in enumerate(row) if i % step < 3))
        previous = row
    return width, height, rows


def write_png(path, side, rows):
    """A side x side RGB PNG of the rows, each row unfiltered."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as file:
        file.write(SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def enlarged(width, height, rows, side):
    """The picture at side x side pixels, each taking the source pixel it falls on."""
    columns = [x * width // side for x in range(side)]
    return [b"".join(rows[y * height // side][3 * x:3 * x + 3] for x in columns)
            for y in range(side)]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    width, height, rows = read_png(source)
    for side in sizes:
        if side < max(width, height):
            sys.exit(f"{source}: icons are only enlarged, and {side} px is smaller")
        write_png(os.path.join(folder, f"icon-{side}.png"), side,
                  enlarged(width, height, rows, side))


if __name__ == "__main__":
    main()
