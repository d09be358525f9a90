#!/usr/bin/python3
"""Makes the page's "How it works" at build time, one page a language, with Debian's
python3-markdown: numerics.html from src/page/how-it-works/en.md, numerics-de.html from
de.md, and so on for each catalogue of src/page/words/, whose words the page's own (its
way back to the picture, the links to the other languages, its description) come from.
The text is for the page's readers; docs/numerics.md is the developers' document. All of
it sits in landmarks: the ways back and on in a <nav>, the text in <main>.

Usage: numerics_page.py WORDS_DIR HOW_IT_WORKS_DIR OUTPUT_DIR
"""

import html
import os
import sys

import markdown

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from page_words import catalogues, suffixed  # noqa: E402 (beside this file)

PAGE = """<!doctype html>
<!-- Made from src/page/how-it-works/{language}.md by tools/generate/numerics_page.py: edit that, not this. -->
<html lang="{language}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<meta name="description" content="{description}">
<link rel="icon" type="image/png" href="favicon.png">
<style>
  html {{ background: #fafafa; color: #202020; font: 16px/1.5 sans-serif; }}
  body {{ margin: 0 auto; padding: 16px; max-width: 50em; }}
  pre {{ overflow-x: auto; background: #eee; padding: 8px; }}
  img {{ max-width: 100%; height: auto; }}
  nav p {{ display: flex; gap: 1.5em; }}
</style>
</head>
<body>
<nav><p><a href="index.html?lang={language}">{back}</a>{others}</p></nav>
<main>
{body}
</main>
</body>
</html>
"""


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    words_dir, texts_dir, output_dir = sys.argv[1:]
    found = catalogues(words_dir)
    for language, words in found.items():
        with open(os.path.join(texts_dir, language + ".md"), encoding="utf-8") as text:
            lines = text.read()
        title = next(line[2:].strip() for line in lines.splitlines() if line.startswith("# "))
        # A code block wider than the screen scrolls sideways: focusable, so that the keys
        # scroll it too.
        body = markdown.markdown(lines).replace("<pre>", '<pre tabindex="0">')
        others = "".join(
            f'<a href="{suffixed("numerics.html", other)}" hreflang="{other}" '
            f'lang="{other}">{html.escape(found[other]["language"])}</a>'
            for other in found if other != language)
        with open(os.path.join(output_dir, suffixed("numerics.html", language)), "w",
                  encoding="utf-8") as page:
            page.write(PAGE.format(language=language, title=html.escape(title),
                                   description=html.escape(words["howItWorksDescription"]),
                                   back=html.escape(words["backToPicture"]), others=others,
                                   body=body))


if __name__ == "__main__":
    main()
