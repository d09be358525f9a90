#!/usr/bin/env python3
"""Checks that the documents say what the tree is: README.md, CONTRIBUTING.md and docs/*.md.

  paths       Every path of the tree that a document names, in a code span, a code block
              or a link, exists. A name is a path of the tree when its first part is an
              entry at the top of the tree (src/, tests/, docs/, README.md, ...); a name
              with a slash that starts elsewhere and ends in a file's extension or a slash
              (suite/webdriver.cjs) must be the end of a path of the tree, and so must a
              bare file name of a source file (.cpp, .h, .cjs, .py, .sh, .cmake). What the
              builds make (build/, build-web/, ...: not entries of the tree) and the
              installed system's paths (/usr/bin/...) are not the tree's and are left out.
              A link's #part must be a heading of the document it points to.
  commands    Every command is copyable as it stands: no code span holds a backslash
              before a punctuation mark, as a table's escaped | (pasted, it is another
              command); such commands go in code blocks, out of the tables.
  packages    The Debian packages docs/installing.md names for each command are the ones
              the command installs (scripts/packages prints them), and its npm packages
              are those of each package.json under tests/; no document counts packages
              in words or figures.
  facts       What the documents say that the tree says too, alike: the stages of the
              tables in docs/installing.md and docs/testing.md are scripts/test's STAGES,
              the README's minutes for a whole run are docs/installing.md's, rounded; and
              the package's version in its file names (heat2d_1.0_amd64.deb) is that of
              packaging/changelog.
  selections  BUILD_DIR  Every ctest command in the documents selects at least one test
              of its tree (ctest -N): build/ is BUILD_DIR, the other trees (build-web/,
              ...) are those beside it at the top of the tree, where configured; the
              others are named as not checked here. The tests GoogleTest's discovery
              lists are there only once built, so it runs after the desktop stage's build.
Each finding names the document, its line and what to change; any finding fails the run.
Usage: docs_check.py paths | commands | packages | facts | selections BUILD_DIR
"""

import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCE_EXTENSIONS = (".cpp", ".h", ".cjs", ".py", ".sh", ".cmake")
FILE_EXTENSIONS = SOURCE_EXTENSIONS + (".js", ".md", ".json", ".html", ".png", ".svg", ".gif",
                                       ".txt", ".in", ".xml", ".desktop", ".webmanifest", ".1")
COUNT_WORDS = r"(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|\d+)"
COUNTED_PACKAGES = re.compile(rf"\b{COUNT_WORDS} (?:npm |Debian |apt |node )?packages\b", re.I)


def tree_files():
    """The files git tracks and the new ones it does not ignore, as paths from the top."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard",
                             "--deduplicate"], cwd=ROOT, check=True, capture_output=True, text=True)
    return [name for name in listed.stdout.split("\0")
            if name and os.path.lexists(os.path.join(ROOT, name))]


def documents(files):
    return sorted(name for name in files
                  if name in ("README.md", "CONTRIBUTING.md")
                  or (name.startswith("docs/") and name.endswith(".md") and name.count("/") == 1))


class Document:
    """A Markdown document's lines, each marked as in a code block or not."""

    def __init__(self, name):
        self.name = name
        with open(os.path.join(ROOT, name), encoding="utf-8") as text:
            self.lines = text.read().split("\n")
        self.in_block = []
        fenced = False
        for line in self.lines:
            fence = line.lstrip().startswith("```")
            self.in_block.append(fenced and not fence)
            if fence:
                fenced = not fenced

    def prose(self):
        """(line number, line) outside the code blocks."""
        return [(n, line) for n, (line, block) in enumerate(zip(self.lines, self.in_block), 1)
                if not block and not line.lstrip().startswith("```")]

    def blocks(self):
        """(line number, line) inside the code blocks."""
        return [(n, line) for n, (line, block) in enumerate(zip(self.lines, self.in_block), 1) if block]

    def spans(self):
        """(line number, code span's text, whether the line is a table row)."""
        return [(n, span, line.lstrip().startswith("|")) for n, line in self.prose()
                for span in re.findall(r"(?<!`)`([^`]+)`(?!`)", line)]

    def headings(self):
        return [line.lstrip("#").strip() for line, block in zip(self.lines, self.in_block)
                if not block and re.match(r"#{1,6} ", line)]


def slug(heading):
    """The #part a heading gets on the forges: lower case, no punctuation, - for spaces."""
    heading = re.sub(r"[`*_]", "", heading.lower())
    return re.sub(r"[^\w\- ]", "", heading).replace(" ", "-")


class Tree:
    def __init__(self, files):
        self.files = set(files)
        self.folders = {os.path.dirname(name) for name in files}
        for folder in list(self.folders):
            while folder:
                folder = os.path.dirname(folder)
                self.folders.add(folder)
        self.top = {name.split("/")[0] for name in files}

    def has(self, path):
        path = path.rstrip("/") if path != "/" else path
        if any(mark in path for mark in "*?["):
            return any(fnmatch.fnmatchcase(name, path) for name in self.files | self.folders)
        return path in self.files or path in self.folders

    def has_ending(self, tail):
        tail = tail.rstrip("/")
        return any(name == tail or name.endswith("/" + tail) for name in self.files | self.folders)


def path_names(text):
    """The words of a code span or code block line that may be paths, cleaned of quotes,
    brackets and an option's name before =."""
    for word in re.split(r"[\s,;]+", text):
        word = word.split("=", 1)[-1].strip("'\"()<>[]{}:.,")
        if word.endswith("/.") or not word:
            continue
        yield word


def check_paths(tree, names):
    findings = []
    for name in names:
        doc = Document(name)
        here = os.path.dirname(name)
        named = [(n, span) for n, span, _ in doc.spans()] + doc.blocks()
        for n, text in named:
            for word in path_names(text):
                if word.startswith(("/", "~", "$", "-")) or "<" in word or "://" in word:
                    continue
                first = word.split("/")[0]
                if "/" in word and first in tree.top:
                    if not tree.has(word):
                        findings.append(f"{name}:{n}: names `{word}`, which is not in the tree")
                elif "/" in word and first not in ("build",) and not first.startswith("build-") \
                        and not first.startswith(".") and word.endswith(FILE_EXTENSIONS + ("/",)) \
                        and "*" not in word:
                    if not tree.has_ending(word):
                        findings.append(f"{name}:{n}: names `{word}`, which ends no path of the tree")
                elif "/" not in word and word.endswith(SOURCE_EXTENSIONS) and "*" not in word:
                    if not tree.has_ending(word):
                        findings.append(f"{name}:{n}: names the file `{word}`, which is nowhere in the tree")
        for n, line in doc.prose():
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(here, path)) if path else name
                if not tree.has(full):
                    findings.append(f"{name}:{n}: links to {target}, and {full} is not in the tree")
                elif anchor and full.endswith(".md") and anchor not in map(slug, Document(full).headings()):
                    findings.append(f"{name}:{n}: links to {target}, and {full} has no heading #{anchor}")
    return findings


def check_commands(names):
    findings = []
    for name in names:
        for n, span, in_table in Document(name).spans():
            escape = re.search(r"\\[!-/:-@\[-`{-~]", span)
            if escape and (in_table or escape.group() == "\\|"):
                findings.append(f"{name}:{n}: `{span}` holds the escape {escape.group()}: pasted into a "
                                "shell it is another command; put the command in a code block, out of "
                                "the table")
    return findings


def table_rows(doc, header):
    """The rows of the table under the header row given, as lists of cells."""
    rows, inside = [], False
    for n, line in doc.prose():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not line.lstrip().startswith("|"):
            inside = False
        elif [cell.lower() for cell in cells] == header:
            inside = True
        elif inside and not set(line.strip()) <= set("|-: "):
            rows.append((n, cells))
    return rows


def unquoted(cell):
    return cell.replace("`", "").strip()


def check_packages(names):
    findings = []
    doc_name = "docs/installing.md"
    doc = Document(doc_name)
    listed = subprocess.run([os.path.join(ROOT, "scripts", "packages")], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout
    scripts = dict(line.split(": ", 1) if ": " in line else (line.rstrip(":"), "")
                   for line in listed.splitlines())
    header = ["command", "debian packages"]
    rows = {unquoted(cells[0]): (n, cells) for n, cells in table_rows(doc, header)}
    if not rows:
        findings.append(f"{doc_name}: has no table headed | command | Debian packages |")
    for command, packages in scripts.items():
        if command not in rows:
            findings.append(f"{doc_name}: the table of Debian packages has no row for `{command}`: "
                            f"scripts/packages gives `{command}: {packages}`")
            continue
        n, cells = rows[command]
        want, have = set(packages.split()), set(unquoted(" ".join(cells[1:2])).split())
        if want != have:
            missing = " ".join(sorted(want - have)) or "none"
            extra = " ".join(sorted(have - want)) or "none"
            findings.append(f"{doc_name}:{n}: the Debian packages of `{command}` are not the script's "
                            f"own (scripts/packages): it leaves out {missing}, and names {extra} "
                            "that the script does not install")
    for command, (n, _) in rows.items():
        if command not in scripts:
            findings.append(f"{doc_name}:{n}: names `{command}`, which scripts/packages does not list")

    npm_rows = {unquoted(cells[0]): (n, cells) for n, cells in table_rows(doc, ["package.json", "npm packages", "for"])}
    manifests = sorted(name for name in tree_files()
                       if name.startswith("tests/") and os.path.basename(name) == "package.json")
    for manifest in manifests:
        with open(os.path.join(ROOT, manifest), encoding="utf-8") as text:
            want = set(json.load(text).get("dependencies", {}))
        if manifest not in npm_rows:
            findings.append(f"{doc_name}: the table of npm packages has no row for `{manifest}` "
                            f"({' '.join(sorted(want))})")
            continue
        n, cells = npm_rows[manifest]
        have = set(unquoted(cells[1]).replace(",", " ").split())
        if want != have:
            missing = " ".join(sorted(want - have)) or "none"
            extra = " ".join(sorted(have - want)) or "none"
            findings.append(f"{doc_name}:{n}: the npm packages of `{manifest}` are not its own: it "
                            f"leaves out {missing}, and names {extra} that it does not have")
    for manifest, (n, _) in npm_rows.items():
        if manifest not in manifests:
            findings.append(f"{doc_name}:{n}: names `{manifest}`, which is not in the tree")

    for name in names:
        for n, line in Document(name).prose():
            for count in COUNTED_PACKAGES.findall(line):
                findings.append(f"{name}:{n}: \"{count}\" is a count of packages written by hand: name "
                                "them, or point to the table in docs/installing.md")
    return findings


def check_facts():
    findings = []
    with open(os.path.join(ROOT, "scripts", "test"), encoding="utf-8") as text:
        stages = re.search(r"^STAGES=\(([^)]*)\)", text.read(), re.M).group(1).split()
    installing, testing = Document("docs/installing.md"), Document("docs/testing.md")
    timed = [unquoted(cells[0]) for _, cells in table_rows(installing, ["stage", "tests' time"])]
    if timed != stages:
        findings.append(f"docs/installing.md: the table of each stage's time has the stages "
                        f"{' '.join(timed) or 'none'}; scripts/test's are {' '.join(stages)}, in that order")
    for n, cells in table_rows(testing, ["what", "where", "tree, ctest label", "stage"]):
        if cells[-1] not in stages and cells[-1] != "a whole run":
            findings.append(f"docs/testing.md:{n}: names the stage \"{cells[-1]}\", which scripts/test "
                            f"does not have ({' '.join(stages)})")
    readme = re.search(r"takes about (\d+) minutes", " ".join(Document("README.md").lines))
    measured = re.search(r"took ([\d.]+) min\b", " ".join(installing.lines))
    if not readme or not measured:
        findings.append("README.md and docs/installing.md: the whole run's time must stand in both, "
                        "as \"takes about N minutes\" and \"took N.N min\"")
    elif round(float(measured.group(1))) != int(readme.group(1)):
        findings.append(f"README.md: says a whole run takes about {readme.group(1)} minutes; "
                        f"docs/installing.md measured {measured.group(1)} min")
    with open(os.path.join(ROOT, "packaging", "changelog"), encoding="utf-8") as text:
        version = re.match(r"heat2d \(([^)]+)\)", text.readline()).group(1)
    for name in documents(tree_files()):
        for n, line in enumerate(Document(name).lines, 1):
            for named in re.findall(r"heat2d_([0-9][^_\s]*)_", line):
                if named != version:
                    findings.append(f"{name}:{n}: names the package heat2d_{named}_...; "
                                    f"packaging/changelog's version is {version}")
    return findings


def ctest_commands(doc):
    """(line number, ctest's arguments) for each ctest command the document gives."""
    texts = [(n, span) for n, span, _ in doc.spans()] + doc.blocks()
    for n, text in texts:
        text = text.split("#", 1)[0] if not text.lstrip().startswith("ctest") else text
        try:
            words = shlex.split(text.split(" # ", 1)[0])
        except ValueError:
            continue
        while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
            words.pop(0)
        if words[:1] == ["ctest"] and "--test-dir" in words:
            yield n, words[1:]


def check_selections(build_dir, names):
    findings, unchecked = [], set()
    for name in names:
        for n, arguments in ctest_commands(Document(name)):
            tree = arguments[arguments.index("--test-dir") + 1]
            folder = build_dir if tree.rstrip("/") == "build" else os.path.join(ROOT, tree)
            if not os.path.isfile(os.path.join(folder, "CTestTestfile.cmake")):
                unchecked.add(tree)
                continue
            listed = subprocess.run(["ctest", *arguments[:arguments.index("--test-dir")],
                                     "--test-dir", folder,
                                     *arguments[arguments.index("--test-dir") + 2:], "-N"],
                                    capture_output=True, text=True)
            total = re.search(r"Total Tests: (\d+)", listed.stdout)
            if listed.returncode != 0 or not total or total.group(1) == "0":
                findings.append(f"{name}:{n}: `ctest {shlex.join(arguments)}` selects no test of "
                                f"{tree}/: a test or label was renamed, or the command is mistyped")
    for tree in sorted(unchecked):
        print(f"not checked here: the ctest commands of {tree}/, which is not configured")
    return findings


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    files = tree_files()
    names = documents(files)
    if mode == "paths":
        findings = check_paths(Tree(files), names)
    elif mode == "commands":
        findings = check_commands(names)
    elif mode == "packages":
        findings = check_packages(names)
    elif mode == "facts":
        findings = check_facts()
    elif mode == "selections" and len(sys.argv) == 3:
        findings = check_selections(sys.argv[2], names)
    else:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    for finding in findings:
        print(finding)
    print(f"{mode}: {len(names)} documents, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
