#!/usr/bin/python3
"""Puts the page's words into its files at build time, from the catalogues in
src/page/words/ (one LANGUAGE.json a language, English the fallback):

  page WORDS_DIR TEMPLATE OUTPUT [NAME=VALUE...]
      index.html from its template: an element marked data-words="KEY" gets the
      fallback language's word as its text, one marked data-words-ATTR="KEY" the word as
      attribute ATTR, one marked data-words-every="KEY" a paragraph in each language
      (each with its lang: the words shown without a script, as for JavaScript off), and
      the element marked data-words-catalogues every catalogue, as JSON, for page.js.
      NAME=VALUE fills the words' {NAME} on the page built (page.js fills them again in
      the reader's language).
  manifest WORDS_DIR TEMPLATE OUTPUT_DIR
      manifest.webmanifest, and manifest-LANGUAGE.webmanifest for every other language,
      "@KEY@" in the template replaced by the word, "@lang@" by the language.

A word is a string, or for a number's plural forms an object of the forms that the
language has (Intl.PluralRules' categories: "one", "other", ...), the page building with
the "other" form.
"""

import html
import json
import os
import re
import sys

FALLBACK = "en"  # the language of a reader whose browser asks for none of the page's


def catalogues(folder):
    """Every catalogue by its language, the fallback first."""
    languages = sorted(name[:-5] for name in os.listdir(folder) if name.endswith(".json"))
    if FALLBACK not in languages:
        sys.exit(f"{folder}: no {FALLBACK}.json")
    languages.remove(FALLBACK)
    found = {}
    for language in [FALLBACK] + languages:
        with open(os.path.join(folder, language + ".json"), encoding="utf-8") as catalogue:
            found[language] = json.load(catalogue)
    return found


def suffixed(name, language):
    """A file's name in a language: index.html in the fallback, index-de.html in German."""
    if language == FALLBACK:
        return name
    stem, dot, extension = name.partition(".")
    return f"{stem}-{language}{dot}{extension}"


def word(words, key, values=None):
    """The word, its {NAME}s filled from values."""
    if key not in words:
        sys.exit(f"no word {key!r} in the catalogue")
    text = words[key]
    if isinstance(text, dict):
        text = text["other"]
    for name, value in (values or {}).items():
        text = text.replace("{" + name + "}", value)
    return text


def make_page(folder, template, output, values):
    found = catalogues(folder)
    words = found[FALLBACK]
    with open(template, encoding="utf-8") as source:
        text = source.read()

    def attributes(match):
        tag = match.group(0)
        for name, key in re.findall(r'\sdata-words-([a-z-]+)="(\w+)"', tag):
            if name not in ("every", "catalogues"):
                tag = tag[:-1] + f' {name}="{html.escape(word(words, key, values))}">'
        return tag

    text = re.sub(r"<\w+\s[^>]*data-words-[^>]*>", attributes, text)
    text = re.sub(r'(<(\w+)\s[^>]*data-words="(\w+)"[^>]*>)(</\2>)',
                  lambda m: m.group(1) + html.escape(word(words, m.group(3), values),
                                                     quote=False) + m.group(4), text)
    text = re.sub(r'(<(\w+)\s[^>]*data-words-every="(\w+)"[^>]*>)(</\2>)',
                  lambda m: m.group(1) + "".join(
                      f'<p lang="{language}">{html.escape(word(every, m.group(3)), quote=False)}</p>'
                      for language, every in found.items()) + m.group(4), text)
    # JSON in a script element: "</" would end it.
    data = json.dumps({"fallback": FALLBACK, "languages": found}, ensure_ascii=False,
                      separators=(",", ":")).replace("</", "<\\/")
    text, count = re.subn(r"(<script\s[^>]*data-words-catalogues[^>]*>)(</script>)",
                          lambda m: m.group(1) + data + m.group(2), text)
    if count != 1:
        sys.exit(f"{template}: one script element must be marked data-words-catalogues")
    with open(output, "w", encoding="utf-8") as page:
        page.write(text)


def make_manifests(folder, template, output_dir):
    with open(template, encoding="utf-8") as source:
        text = source.read()
    for language, words in catalogues(folder).items():
        made = re.sub(r'"@(\w+)@"', lambda m: json.dumps(
            language if m.group(1) == "lang" else word(words, m.group(1)), ensure_ascii=False),
            text)
        with open(os.path.join(output_dir, suffixed("manifest.webmanifest", language)), "w",
                  encoding="utf-8") as manifest:
            manifest.write(made)


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "page":
        values = dict(argument.split("=", 1) for argument in sys.argv[5:])
        make_page(sys.argv[2], sys.argv[3], sys.argv[4], values)
    elif len(sys.argv) == 5 and sys.argv[1] == "manifest":
        make_manifests(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
