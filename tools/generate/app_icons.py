#!/usr/bin/python3
"""Makes the page's app icons at build time from the desktop icon (data/heat2d-icon.png,
a frame of the real program): enlarged with nearest sampling to each size the manifest
names, so they show the same cells and no colour that the program did not draw. RGB PNGs
out, written by Pillow (Debian's python3-pil) with no metadata, so the same icon gives the
same bytes.

Usage: app_icons.py ICON_PNG OUT_DIR SIZE...   (writes OUT_DIR/icon-SIZE.png)
"""

import os
import sys

from PIL import Image


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    with Image.open(source) as icon:
        picture = icon.convert("RGB")
    for side in sizes:
        if side < max(picture.size):
            sys.exit(f"{source}: icons are only enlarged, and {side} px is smaller")
        picture.resize((side, side), Image.NEAREST).save(
            os.path.join(folder, f"icon-{side}.png"), optimize=True)


if __name__ == "__main__":
    main()
