#!/usr/bin/python3
"""Makes the page's "How it works" page from docs/numerics.md at build time, with Debian's
python3-markdown, so the browser build carries the same text as the repository and
nothing copied by hand can drift from it. All of it sits in landmarks: the way back in
a <nav>, the document in <main>.

Usage: numerics_page.py NUMERICS_MD OUTPUT_HTML
"""

import html
import sys

import markdown

PAGE = """<!doctype html>
<!-- Made from docs/numerics.md by tools/generate/numerics_page.py: edit that, not this. -->
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<meta name="description" content="How heat2d works: the explicit finite-difference step of the heat equation that its field takes every frame, why it is stable, and how fast heat spreads and drains.">
<link rel="icon" type="image/png" href="favicon.png">
<style>
  html {{ background: #fafafa; color: #202020; font: 16px/1.5 sans-serif; }}
  body {{ margin: 0 auto; padding: 16px; max-width: 50em; }}
  pre {{ overflow-x: auto; background: #eee; padding: 8px; }}
  img {{ max-width: 100%; height: auto; }}
</style>
</head>
<body>
<nav><p><a href="index.html">Back to the picture</a></p></nav>
<main>
{body}
</main>
</body>
</html>
"""


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = sys.argv[1:]
    with open(source, encoding="utf-8") as text:
        lines = text.read()
    title = next((line[2:].strip() for line in lines.splitlines() if line.startswith("# ")),
                 "How heat2d works")
    # A code block wider than the screen scrolls sideways: focusable, so that the keys
    # scroll it too.
    body = markdown.markdown(lines).replace("<pre>", '<pre tabindex="0">')
    with open(output, "w", encoding="utf-8") as page:
        page.write(PAGE.format(title=html.escape(title), body=body))


if __name__ == "__main__":
    main()
