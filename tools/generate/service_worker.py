#!/usr/bin/python3
"""Makes the page's service worker from its template (src/page/sw.js.in) at build time:
the list of the page's files, each one's subresource-integrity hash (so that the worker
keeps only this build's bytes), and the build's name, a hash of their names and contents, so
that every change to any of them gives the cache a new name.

Usage: service_worker.py TEMPLATE OUTPUT FILE...   (the files beside OUTPUT, by name)
"""

import base64
import hashlib
import json
import os
import sys

HASH_DIGITS = 16  # hex digits of the SHA-256 kept in the build's name


def build_name(folder, files):
    """The hash of the files' names and contents, in the order given."""
    digest = hashlib.sha256()
    for name in files:
        with open(os.path.join(folder, name), "rb") as file:
            content = file.read()
        digest.update(f"{name}\0{len(content)}\0".encode())
        digest.update(content)
    return digest.hexdigest()[:HASH_DIGITS]


def integrity(folder, name):
    """The file's hash as fetch's integrity option takes it: sha256-BASE64."""
    with open(os.path.join(folder, name), "rb") as file:
        digest = hashlib.sha256(file.read()).digest()
    return "sha256-" + base64.b64encode(digest).decode()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    template, output, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(template, encoding="utf-8") as source:
        text = source.read()
    folder = os.path.dirname(os.path.abspath(output))
    build = build_name(folder, files)
    hashes = {name: integrity(folder, name) for name in files}
    # The template is JavaScript itself: each value replaces a string that names it.
    for mark, value in (('"@BUILD@"', build), ('"@FILES@"', files), ('"@HASHES@"', hashes)):
        if text.count(mark) != 1:
            sys.exit(f"{template}: {mark} must occur once")
        text = text.replace(mark, json.dumps(value))
    with open(output, "w", encoding="utf-8") as worker:
        worker.write(text)


if __name__ == "__main__":
    main()
