#!/usr/bin/python3
"""The heat2d page as an app, in a real headless Chromium: the built folder holds the
page's files and nothing else; the page can be installed (Chromium finds no
installability error; the manifest, its colours and icons); after one visit it loads,
draws and paints with the server gone, and a rebuilt page replaces it within two
reloads; axe-core finds no accessibility violation on either page, nor with the picture
focused from the keys; and the time to the first frame on a slow phone (4x CPU
throttling, DevTools' Slow 4G) is printed, with and without the early request for
heat2d.js. Each browser test has a fresh browser, and ends
with no console error or warning. Run it under run_isolated.py, which removes what it
leaves in TMPDIR and ends its browsers however it ends.

Usage: app_test.py PAGE_DIR NPM_DIR SERVICE_WORKER_PY SERVICE_WORKER_TEMPLATE
       (the built page; the folder holding node_modules/axe-core;
       tools/generate/service_worker.py; src/page/sw.js.in)
"""

import io
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from browsers import start_chromium  # tools/browsers/, on PYTHONPATH
from page_checks import check_the_first_visit_fetches_each_file_once
from page_checks import (TITLE, PageHandler, assert_far_is_cold, assert_heat_centred, cells_of,
                         click_pixels, console_problems, frames_drawn, load, serve,
                         server_url, start_frames, wait_frames)

# The page's files, each with the type a server gives it and, for pictures, their side.
PAGE_FILES = [
    ("index.html", "text/html", None),
    ("page.js", "text/javascript", None),
    ("heat2d.js", "text/javascript", None),
    ("sw.js", "text/javascript", None),
    ("manifest.webmanifest", "application/manifest+json", None),
    ("favicon.png", "image/png", 128),
    ("icon-192.png", "image/png", 192),
    ("icon-512.png", "image/png", 512),
    ("numerics.html", "text/html", None),
    ("numerics.svg", "image/svg+xml", None),
]
CACHED = sorted(name for name, _, _ in PAGE_FILES if name != "sw.js")  # what sw.js keeps
BACKGROUND = "#202020"  # the page's background, which the manifest's colours match
UPDATE_TIMEOUT = 30  # seconds for a service worker to install and take over
FIRST_FRAME_TIMEOUT = 60  # seconds for the first frame on the emulated slow phone
CPU_SLOWDOWN = 4  # Emulation.setCPUThrottlingRate's rate for the slow phone
SLOW_4G = {  # DevTools' Slow 4G preset: 150 ms x 3.75, 1.6 Mbit/s and 750 kbit/s x 0.9
    "offline": False, "latency": 562.5,
    "downloadThroughput": 1.6e6 / 8 * 0.9, "uploadThroughput": 750e3 / 8 * 0.9}
TIMED_LOADS = 3  # loads of each variant timed, alternately
PRELOAD = '<link rel="preload" href="heat2d.js" as="script">'
UNUSED_PRELOAD_WAIT = 5  # seconds after which Chromium has warned of an unused preload
MISSING = "numerics.svg"  # the file a server is without
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}  # for axe

PAGE_DIR = NPM_DIR = SERVICE_WORKER_PY = SERVICE_WORKER_TEMPLATE = None
RUN_DIR = None  # copies of the page and browser profiles, in this run's TMPDIR


def setUpModule():
    global RUN_DIR
    RUN_DIR = tempfile.mkdtemp(prefix="app-test-")
    unittest.addModuleCleanup(shutil.rmtree, RUN_DIR, ignore_errors=True)


def copy_of_page(name):
    """A copy of the built page's files in RUN_DIR, to change or to serve from an origin
    of its own."""
    folder = os.path.join(RUN_DIR, name)
    os.makedirs(folder)
    for file, _, _ in PAGE_FILES:
        shutil.copy(os.path.join(PAGE_DIR, file), folder)
    return folder


def worker_build(folder):
    """The build name written into the folder's sw.js, and the files it lists."""
    with open(os.path.join(folder, "sw.js"), encoding="utf-8") as worker:
        text = worker.read()
    build = re.search(r'^var BUILD = "([0-9a-f]+)";', text, re.M).group(1)
    files = json.loads(re.search(r"^var FILES = (\[.*\]);", text, re.M).group(1))
    return build, files


def cache_name(url, build):
    return f"heat2d {url} {build}"


def run_async(driver, expression):
    """The value of a JavaScript promise expression in the page; a rejection fails."""
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"Promise.resolve().then(() => {expression})"
        ".then(value => done({value}), error => done({error: String(error)}));")
    if "error" in result:
        raise AssertionError(f"{expression}: {result['error']}")
    return result.get("value")


WORKER_STATE = """navigator.serviceWorker.getRegistration().then(r => caches.keys().then(keys => ({
    controlled: navigator.serviceWorker.controller !== null,
    active: r && r.active ? r.active.state : null,
    settled: !!r && !r.installing && !r.waiting,
    caches: keys.sort()})))"""

CACHE_CONTENTS = """caches.keys().then(keys => Promise.all(keys.map(key =>
    caches.open(key).then(cache => cache.keys()).then(requests =>
        [key, requests.map(request => request.url).sort()]))))"""


def wait_for_worker(driver, caches):
    """Waits until the page is controlled by an activated service worker, none is
    installing or waiting, and the caches are exactly those named; returns the state."""
    deadline = time.monotonic() + UPDATE_TIMEOUT
    while True:
        state = run_async(driver, WORKER_STATE)
        if (state["controlled"] and state["active"] == "activated" and state["settled"]
                and state["caches"] == sorted(caches)):
            return state
        if time.monotonic() > deadline:
            raise AssertionError(f"the service worker did not take over: {state}")
        time.sleep(0.1)


def canvas_cells(driver):
    shot = driver.find_element("id", "canvas").screenshot_as_png
    return cells_of(Image.open(io.BytesIO(shot)).convert("RGB"))


def png_of(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return Image.open(io.BytesIO(answer.read())).convert("RGB")


class PageFolderTest(unittest.TestCase):
    def test_the_folder_holds_the_page_and_nothing_else(self):
        self.assertEqual(sorted(os.listdir(PAGE_DIR)), sorted(n for n, _, _ in PAGE_FILES))
        for name, _, _ in PAGE_FILES:
            with self.subTest(file=name):
                self.assertGreater(os.path.getsize(os.path.join(PAGE_DIR, name)), 0)

    def test_the_service_worker_keeps_every_other_file_under_the_hash_of_them_all(self):
        build, files = worker_build(PAGE_DIR)
        self.assertEqual(sorted(files), CACHED)
        sys.path.insert(0, os.path.dirname(SERVICE_WORKER_PY))
        from service_worker import build_name
        self.assertEqual(build, build_name(PAGE_DIR, files))


class AppTest(unittest.TestCase):
    """Each test with a fresh browser and profile: no service worker, no cache."""

    def setUp(self):
        self.driver = start_chromium(RUN_DIR)
        self.addCleanup(self.driver.quit)
        self.console_must_stay_clean = True

    def tearDown(self):
        if self.console_must_stay_clean:
            self.assertEqual(console_problems(self.driver), [], "console errors and warnings")

    def visit(self, folder):
        """Serves the folder at an origin of its own, loads the page there and waits for
        its service worker to take over with the build's cache; returns the server."""
        server = serve(folder)
        url = server_url(server)
        load(self.driver, url)
        wait_for_worker(self.driver, [cache_name(url, worker_build(folder)[0])])
        return server

    # ---- Fetched once ---------------------------------------------------------------

    def test_the_first_visit_fetches_each_file_once(self):
        check_the_first_visit_fetches_each_file_once(self, self.driver, copy_of_page("counted"))

    def test_a_missing_file_keeps_only_itself_out_of_the_offline_copy(self):
        # And the rest works offline.
        self.console_must_stay_clean = False  # the page's log says what is missing
        folder = copy_of_page("missing")
        os.remove(os.path.join(folder, MISSING))
        server = check_the_first_visit_fetches_each_file_once(self, self.driver, folder, MISSING)
        self.assertEqual([entry["message"] for entry in self.driver.get_log("browser")
                          if entry["level"] in ("SEVERE", "WARNING")], [], "console problems")
        url = server_url(server)
        server.shutdown()
        server.server_close()
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        load(self.driver, url)
        start_frames(self.driver)
        self.assertEqual(console_problems(self.driver), [], "errors offline")

    # ---- Installable ------------------------------------------------------------------

    def test_chromium_finds_the_page_installable_with_its_manifest_and_icons(self):
        server = self.visit(PAGE_DIR)
        url = server_url(server)
        errors = self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        self.assertEqual(errors["installabilityErrors"], [], "installability errors")
        manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest["url"], url + "manifest.webmanifest")
        self.assertEqual(manifest["errors"], [], "manifest errors")
        data = json.loads(manifest["data"])
        for key, value in (("short_name", "heat2d"), ("start_url", "./"), ("scope", "./"),
                           ("display", "standalone"), ("theme_color", BACKGROUND),
                           ("background_color", BACKGROUND)):
            with self.subTest(key=key):
                self.assertEqual(data[key], value)
        self.assertIn(TITLE, data["name"])
        page = self.driver.execute_script(
            "const meta = name => document.querySelector(`meta[name=${name}]`);"
            "return [getComputedStyle(document.documentElement).backgroundColor,"
            " meta('theme-color').content, meta('description').content,"
            " document.querySelector('link[rel=apple-touch-icon]').getAttribute('href')];")
        red, green, blue = (int(BACKGROUND[i:i + 2], 16) for i in (1, 3, 5))
        self.assertEqual(page[0], f"rgb({red}, {green}, {blue})", "the page's background")
        self.assertEqual(page[1], BACKGROUND)
        self.assertIn("heat equation", page[2])
        # Each icon is the desktop icon's picture, enlarged: the same cells, nothing else.
        desktop = png_of(url + "favicon.png")
        sizes = {icon["sizes"]: icon for icon in data["icons"]}
        self.assertEqual(sorted(sizes), ["192x192", "512x512"])
        self.assertEqual(page[3], sizes["192x192"]["src"], "the icon for iPhones and iPads")
        for size, icon in sizes.items():
            with self.subTest(icon=size):
                self.assertEqual(icon["type"], "image/png")
                picture = png_of(url + icon["src"])
                self.assertEqual("x".join(map(str, picture.size)), size)
                self.assertEqual(list(picture.resize(desktop.size, Image.NEAREST).getdata()),
                                 list(desktop.getdata()), "not the desktop icon's picture")

    def test_every_file_is_served_with_its_type(self):
        server = serve(PAGE_DIR)
        for name, kind, side in PAGE_FILES:
            with self.subTest(file=name), \
                    urllib.request.urlopen(server_url(server) + name, timeout=10) as answer:
                self.assertEqual(answer.headers["Content-Type"].split(";")[0], kind)
                if side:
                    self.assertEqual(Image.open(io.BytesIO(answer.read())).size, (side, side))

    # ---- Offline ----------------------------------------------------------------------

    def test_after_one_visit_the_page_loads_draws_and_paints_without_the_server(self):
        folder = copy_of_page("offline")
        with open(os.path.join(folder, "other.txt"), "w", encoding="utf-8") as other:
            other.write("not the page's")
        server = self.visit(folder)
        url = server_url(server)
        elsewhere = server_url(serve(folder))  # another origin
        # Requests for anything else pass through and are not kept: a same-origin file
        # that is not the page's, the same file from another origin.
        self.assertEqual(run_async(self.driver, "fetch('other.txt').then(r => r.text())"),
                         "not the page's")
        self.assertEqual(run_async(self.driver, f"fetch('{elsewhere}index.html',"
                                   " {mode: 'no-cors'}).then(r => r.type)"), "opaque")
        build = worker_build(folder)[0]
        self.assertEqual(run_async(self.driver, CACHE_CONTENTS),
                         [[cache_name(url, build), [url + name for name in CACHED]]])

        server.shutdown()
        server.server_close()
        with self.assertRaises(OSError):
            urllib.request.urlopen(url, timeout=5)
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        for address in (url, url + "index.html"):
            with self.subTest(address=address):
                load(self.driver, address)
                self.assertEqual(self.driver.title, TITLE)
                start = frames_drawn(self.driver)
                stamps = click_pixels(self.driver, [(200, 150)])
                wait_frames(self.driver, 2)
                image = canvas_cells(self.driver)
                assert_heat_centred(self, image, stamps)
                assert_far_is_cold(self, image, stamps, frames_drawn(self.driver) - start)
        self.driver.get(url + "numerics.html")
        shown = self.driver.execute_script(
            "const img = document.querySelector('main img');"
            "return [document.querySelector('h1').textContent, img.complete && img.naturalWidth > 0];")
        self.assertTrue(shown[0], "How it works has no heading offline")
        self.assertTrue(shown[1], "How it works has no figure offline")

    def test_a_rebuilt_page_is_shown_within_two_reloads_and_the_old_cache_goes(self):
        # Rebuilds that change index.html: by a line added, and by letters changed in
        # place, which keeps its length, so that only its contents tell the builds apart.
        for name, old, new in (
                ("a line added", "<head>", '<head>\n<meta name="rebuilt" content="yes">'),
                ("the same length", "The square shows heat", "The SQUARE shows heat")):
            with self.subTest(rebuild=name):
                self.check_rebuild(name.replace(" ", "-"), old, new)

    def check_rebuild(self, name, old, new):
        """Visits a copy of the page, rebuilds it with old replaced by new in index.html
        and the service worker made again, and finds the rebuilt page shown by the second
        reload, with only the new build's cache left."""
        folder = copy_of_page(name)
        server = self.visit(folder)
        url = server_url(server)
        old_build, files = worker_build(folder)
        page = os.path.join(folder, "index.html")
        with open(page, encoding="utf-8") as html:
            text = html.read()
        self.assertEqual(text.count(old), 1, f"index.html holds no one {old!r}")
        with open(page, "w", encoding="utf-8") as html:
            html.write(text.replace(old, new))
        subprocess.run([sys.executable, SERVICE_WORKER_PY, SERVICE_WORKER_TEMPLATE,
                        os.path.join(folder, "sw.js"), *files], check=True)
        # A rebuild comes later than the visit. The server's Last-Modified counts whole
        # seconds, and the browser checks sw.js with If-Modified-Since, so files changed
        # within the second of the visit would be answered 304 Not Modified: they are
        # dated two seconds on, as a real rebuild would be.
        for changed in (page, os.path.join(folder, "sw.js")):
            later = os.stat(changed).st_mtime + 2
            os.utime(changed, (later, later))
        new_build = worker_build(folder)[0]
        self.assertNotEqual(new_build, old_build, "the rebuild kept the build's name")

        rebuilt = f"return document.documentElement.innerHTML.includes({json.dumps(new)});"
        self.assertFalse(self.driver.execute_script(rebuilt))
        self.driver.refresh()  # the old build's page, and the new build fetched behind it
        state = wait_for_worker(self.driver, [cache_name(url, new_build)])
        self.assertNotIn(cache_name(url, old_build), state["caches"], "the old cache stayed")
        self.driver.refresh()
        load(self.driver, url)
        self.assertTrue(self.driver.execute_script(rebuilt), "the rebuilt page is not shown")
        self.assertEqual(run_async(self.driver, CACHE_CONTENTS),
                         [[cache_name(url, new_build), [url + name for name in CACHED]]])

    # ---- Accessible -------------------------------------------------------------------

    def test_axe_finds_no_violation_on_either_page(self):
        with open(os.path.join(NPM_DIR, "node_modules", "axe-core", "axe.min.js"),
                  encoding="utf-8") as script:
            axe = script.read()
        url = server_url(serve(PAGE_DIR))
        for view, metrics in (("in the window", None), ("on a phone", PHONE)):
            if metrics:
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
            for name, focused in (("index.html", False), ("index.html", True),
                                  ("numerics.html", False)):
                with self.subTest(page=name, view=view, picture_focused=focused):
                    if name == "index.html":
                        load(self.driver, url + name)
                    else:
                        self.driver.get(url + name)
                    if focused:  # the marker shown and moved, its cell said
                        ActionChains(self.driver).send_keys(Keys.TAB, Keys.ARROW_RIGHT,
                                                            Keys.SPACE).perform()
                        self.assertEqual(self.driver.execute_script(
                            "return document.activeElement.id;"), "canvas")
                    self.driver.execute_script(axe)
                    found = run_async(self.driver, "axe.run(document).then(results =>"
                                      " results.violations.map(v => [v.id, v.nodes.length]))")
                    self.assertEqual(found, [], "axe-core's violations, and how often each")

    def test_from_disk_the_page_fetches_no_manifest_and_registers_no_worker(self):
        load(self.driver, "file://" + os.path.join(PAGE_DIR, "index.html"))
        shown = self.driver.execute_script(
            "return [document.querySelector('link[rel=manifest]') === null,"
            " !navigator.serviceWorker || navigator.serviceWorker.controller === null];")
        self.assertEqual(shown, [True, True])
        start_frames(self.driver)
        wait_frames(self.driver, 10)

    # ---- Quick to start ---------------------------------------------------------------

    def test_heat2d_js_is_requested_once_with_the_html_and_used(self):
        requested = []

        class Recording(PageHandler):
            def log_request(self, code="-", size="-"):
                requested.append(self.path)

        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        load(self.driver, server_url(serve(PAGE_DIR, Recording)))
        # Chromium warns of a preload left unused some seconds after the load; the console
        # is read at the end of the test.
        time.sleep(UNUSED_PRELOAD_WAIT)
        # The page's own requests come before sw.js; the service worker fetches only the
        # files the page has not loaded.
        page = requested[:requested.index("/sw.js")]
        self.assertEqual(page.count("/heat2d.js"), 1, f"requests: {requested}")
        initiator = self.driver.execute_script(
            "return performance.getEntriesByType('resource')"
            ".filter(e => e.name.endsWith('/heat2d.js')).map(e => e.initiatorType);")
        self.assertEqual(initiator, ["link"], "heat2d.js was not requested with the HTML")

    def test_the_time_to_the_first_frame_on_a_slow_phone_is_printed(self):
        # Reported, not judged: this machine is shared.
        without = copy_of_page("without-preload")
        page = os.path.join(without, "index.html")
        with open(page, encoding="utf-8") as html:
            lines = html.read().splitlines(keepends=True)
        kept = [line for line in lines if line.strip() != PRELOAD]
        self.assertEqual(len(kept), len(lines) - 1, "index.html has no preload line")
        with open(page, "w", encoding="utf-8") as html:
            html.writelines(kept)
        variants = {"with the preload": PAGE_DIR, "without it": without}
        urls = {}
        for name, folder in variants.items():
            urls[name] = server_url(self.visit(folder))  # its service worker, installed
        cdp = self.driver.execute_cdp_cmd
        cdp("Network.enable", {})
        cdp("Network.setCacheDisabled", {"cacheDisabled": True})
        cdp("Network.setBypassServiceWorker", {"bypass": True})
        cdp("Network.emulateNetworkConditions", SLOW_4G)
        cdp("Emulation.setCPUThrottlingRate", {"rate": CPU_SLOWDOWN})
        cdp("Page.addScriptToEvaluateOnNewDocument", {"source": """
            (function watch() {
                try {
                    if (heat2d.picturesDrawn() > 0) {
                        window.firstFrameAt = performance.now();
                        return;
                    }
                } catch (e) {}
                requestAnimationFrame(watch);
            })();"""})
        times = {name: [] for name in variants}
        for _ in range(TIMED_LOADS):
            for name, url in urls.items():
                self.driver.get(url)
                deadline = time.monotonic() + FIRST_FRAME_TIMEOUT
                while (first := self.driver.execute_script("return window.firstFrameAt;")) is None:
                    self.assertLess(time.monotonic(), deadline, f"no first frame {name}")
                    time.sleep(0.05)
                program = self.driver.execute_script(
                    "return performance.getEntriesByType('resource')"
                    ".find(e => e.name.endsWith('/heat2d.js')).startTime;")
                times[name].append((first, program))
        cdp("Emulation.setCPUThrottlingRate", {"rate": 1})
        cdp("Network.emulateNetworkConditions", {**SLOW_4G, "latency": 0,
                                                 "downloadThroughput": -1,
                                                 "uploadThroughput": -1})
        print(f"\n  first frame at {CPU_SLOWDOWN}x CPU throttling and Slow 4G, median of "
              f"{TIMED_LOADS} loads (heat2d.js requested at):", file=sys.stderr)
        for name, measured in times.items():
            first = statistics.median(m[0] for m in measured)
            program = statistics.median(m[1] for m in measured)
            every = ", ".join(f"{m[0] / 1000:.2f}" for m in measured)
            print(f"    {name}: {first / 1000:.2f} s ({program / 1000:.2f} s); each: {every} s",
                  file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    PAGE_DIR, NPM_DIR, SERVICE_WORKER_PY, SERVICE_WORKER_TEMPLATE = (
        os.path.abspath(a) for a in sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
