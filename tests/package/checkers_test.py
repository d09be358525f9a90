#!/usr/bin/python3
"""The checkers that guard every test run, tried on small fixtures. trace_check.sh, on a
scratch home, a scratch home given by the password database (a stand-in getent) and a
scratch temporary folder, names what the tests planted in each and fails, and says
nothing and passes when nothing was planted. compare_builds.py tells two folders or two
.deb files one byte apart (at the same size) from two alike, by its exit status and in
its words.

Usage: checkers_test.py SCRATCH   (a folder in the build tree, made and removed here)
"""

import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TRACE_CHECK = os.path.join(HERE, "trace_check.sh")
COMPARE_BUILDS = os.path.join(HERE, "compare_builds.py")
SCRATCH = None  # set from the command line
BUILT_AT = 1700000000  # the fixtures' files' time and SOURCE_DATE_EPOCH

# What the scratch home, the password database's home and the temporary folder hold
# before the first listing.
TRACE_BEFORE = {"home/kept": "kept\n", "home/folder/inner": "inner\n",
                "account/kept": "kept\n", "tmp/older": "older\n", "tmp/also-older": "also\n"}

# (case, what the tests do between the two listings, exit status, what is named: path
# and the first word of what happened to it). An action is (write, path, text),
# (remove, path) or (folder, path).
TRACE_CASES = [
    ("nothing planted", [], 0, []),
    ("a file in the home", [("write", "home/planted", "x")], 1, [("home/planted", "appeared")]),
    ("a file in the password database's home", [("write", "account/planted", "x")], 1,
     [("account/planted", "appeared")]),
    ("a file in the temporary folder", [("write", "tmp/planted", "x")], 1,
     [("tmp/planted", "appeared")]),
    ("a folder of files in the home, named once",
     [("write", "home/cache/a", "a"), ("write", "home/cache/b", "b")], 1,
     [("home/cache", "appeared")]),
    ("a folder of files in the temporary folder, named once",
     [("write", "tmp/run/a", "a"), ("write", "tmp/run/b", "b")], 1, [("tmp/run", "appeared")]),
    ("a file of the home rewritten", [("write", "home/kept", "kept longer\n")], 1,
     [("home/kept", "changed")]),
    ("a file of the home removed", [("remove", "home/folder/inner")], 1,
     [("home/folder/inner", "went away")]),
    ("a file made and removed again in the home",
     [("write", "home/brief", "x"), ("remove", "home/brief")], 0, []),
    # What the temporary folder held before is other programs': they may change it.
    ("older files of the temporary folder rewritten and removed",
     [("write", "tmp/older", "older, longer\n"), ("remove", "tmp/also-older")], 0, []),
    # X's socket folder is kept by the first X server; a socket left in it is a trace.
    ("X's socket folder made", [("folder", "tmp/.X11-unix")], 0, []),
    ("a socket left in X's socket folder", [("write", "tmp/.X11-unix/X99", "")], 1,
     [("tmp/.X11-unix/X99", "appeared")]),
]

# The page's folder of the comparison's fixtures: path and contents. Files are 0644 and
# folders 0755 in both builds.
PAGE = {"index.html": "<p>heat</p>\n", "scripts/page.js": "const frames = 1;\n"}
# (case, the change to the second build, exit status, the comparison's words). A change
# is (flip, path): one byte replaced, the size kept; (mode, path, mode); (write, path).
FOLDER_CASES = [
    ("alike", None, 0, "page: the same bytes in both builds"),
    ("one byte apart at the same size", ("flip", "scripts/page.js"), 1,
     "FAIL: page differs between the builds: scripts/page.js: contents"),
    ("a file's mode", ("mode", "index.html", 0o600), 1,
     "FAIL: page differs between the builds: index.html: mode 0644 / 0600"),
    ("a file in one build only", ("write", "scripts/extra.js"), 1,
     "FAIL: page differs between the builds: scripts/extra.js: in one build only"),
]
DEB_CASES = [
    ("alike", None, 0, "tiny.deb: the same bytes in both builds"),
    ("one byte apart at the same size inside a member", ("flip", "scripts/page.js"), 1,
     "FAIL: tiny.deb differs between the builds: "
     "data.tar.xz: ./usr/share/tiny/scripts/page.js: contents"),
]
CONTROL = """Package: tiny
Version: 1
Architecture: all
Maintainer: Heat Two <heat2d@example.org>
Description: a package of two files, built twice
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def fresh_folder(path):
    """An empty folder at path, whatever an earlier case or a killed run left there."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class TraceCheckTest(unittest.TestCase):
    def fixture(self):
        """The folders before the first listing, and the environment that points the
        trace check at them."""
        self.root = fresh_folder(os.path.join(SCRATCH, "trace"))
        for name, text in TRACE_BEFORE.items():
            write(os.path.join(self.root, name), text)
        # The password database's home, as getent gives it, is the scratch "account".
        getent = os.path.join(self.root, "bin", "getent")
        account = os.path.join(self.root, "account")
        write(getent, f'#!/bin/sh\necho "tester:x:$(id -u):$(id -g)::{account}:/bin/sh"\n')
        os.chmod(getent, 0o755)
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        HEAT2D_TRACE_TMP=os.path.join(self.root, "tmp"),
                        PATH=os.path.dirname(getent) + os.pathsep + os.environ["PATH"],
                        TMPDIR=self.root)
        # The listing outside the folders listed, as the real run keeps it in the build tree.
        self.listing = os.path.join(fresh_folder(os.path.join(SCRATCH, "trace-list")), "list")

    def trace_check(self, step):
        return subprocess.run(["bash", TRACE_CHECK, step, self.listing], env=self.env,
                              capture_output=True, text=True, timeout=60)

    def act(self, action):
        path = os.path.join(self.root, action[1])
        if action[0] == "write":
            write(path, action[2])
        elif action[0] == "remove":
            os.remove(path)
        else:
            os.makedirs(path)

    def named(self, stderr):
        """{path relative to the scratch folder: first word of what happened to it}."""
        found = {}
        for line in stderr.splitlines():
            if line.startswith("  " + self.root + "/"):
                path, what = line.strip().split(": ", 1)
                found[os.path.relpath(path, self.root)] = what.split(" (")[0]
        return found

    def test_names_what_the_tests_left_and_only_that(self):
        for case, actions, status, expected in TRACE_CASES:
            with self.subTest(case):
                self.fixture()
                snapshot = self.trace_check("snapshot")
                self.assertEqual(snapshot.returncode, 0, f"{case}: {snapshot.stderr}")
                for action in actions:
                    self.act(action)
                result = self.trace_check("compare")
                named = self.named(result.stderr)
                for path, what in expected:
                    self.assertEqual(named.get(path), what,
                                     f"{case}: the trace check did not name {path} as {what}; "
                                     f"it said:\n{result.stdout}{result.stderr}")
                self.assertEqual(named, dict(expected),
                                 f"{case}: the trace check named what the tests did not leave; "
                                 f"it said:\n{result.stderr}")
                self.assertEqual(result.returncode, status,
                                 f"{case}: the trace check exited {result.returncode}, not "
                                 f"{status}, after saying:\n{result.stdout}{result.stderr}")
                if status == 0:
                    self.assertEqual(result.stdout, f"The home folder and {self.root}/tmp "
                                     "are as they were.\n")
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertTrue(result.stderr.startswith("FAIL: "), result.stderr)


class CompareBuildsTest(unittest.TestCase):
    def page(self, build, change=None):
        """The page's folder of one build, with the change made to it."""
        folder = os.path.join(self.root, build, "page")
        for name, text in PAGE.items():
            write(os.path.join(folder, name), text)
        if change and change[0] == "flip":
            path = os.path.join(folder, change[1])
            with open(path, "rb") as file:
                body = bytearray(file.read())
            body[0] ^= 1  # one byte changed, the size kept
            with open(path, "wb") as file:
                file.write(body)
        elif change and change[0] == "write":
            write(os.path.join(folder, change[1]), "extra\n")
        for parent, folders, files in os.walk(folder):
            os.chmod(parent, 0o755)
            for name in files:
                os.chmod(os.path.join(parent, name), 0o644)
        if change and change[0] == "mode":
            os.chmod(os.path.join(folder, change[1]), change[2])
        return folder

    def deb(self, build, change=None):
        """tiny.deb holding the page's folder in /usr/share/tiny/, built by dpkg-deb."""
        tree = os.path.join(self.root, build, "tree")
        write(os.path.join(tree, "DEBIAN", "control"), CONTROL)
        shutil.move(self.page(build, change), os.path.join(tree, "usr", "share", "tiny"))
        for parent, folders, files in os.walk(tree):
            for name in folders + files:
                os.utime(os.path.join(parent, name), (BUILT_AT, BUILT_AT))
        deb = os.path.join(self.root, build, "tiny.deb")
        built = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, deb],
                               env=dict(os.environ, SOURCE_DATE_EPOCH=str(BUILT_AT),
                                        TMPDIR=self.root),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        return deb

    def check(self, kind, make, cases):
        for case, change, status, words in cases:
            with self.subTest(f"{kind}: {case}"):
                self.root = fresh_folder(os.path.join(SCRATCH, "compare"))
                first, second = make("first"), make("second", change)
                result = subprocess.run([sys.executable, COMPARE_BUILDS, kind, first, second],
                                        capture_output=True, text=True, timeout=60)
                said = result.stdout + result.stderr
                self.assertEqual(result.returncode, status,
                                 f"{kind}s {case}: the comparison exited {result.returncode}, "
                                 f"not {status}, after saying: {said}")
                self.assertEqual(said, words + "\n", f"{kind}s {case}: the comparison named "
                                 "the wrong difference" if status else "")

    def test_folders(self):
        self.check("folder", self.page, FOLDER_CASES)

    def test_debs(self):
        self.check("deb", self.deb, DEB_CASES)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SCRATCH = os.path.realpath(sys.argv[1])
    os.makedirs(SCRATCH, exist_ok=True)
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
