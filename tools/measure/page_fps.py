#!/usr/bin/python3
"""The page's frame rate in headless Chromium under CPU throttling (the DevTools
protocol's Emulation.setCPUThrottlingRate), for one or more built pages side by side:
each folder is served on the loopback, and the pages are measured in turns, rate by rate
and round by round, so that the machine's load falls on all of them alike. Frames are
counted with the page's own counter, heat2d.framesDrawn(); the time the
page's animation-frame callbacks take is measured too, by a wrapper of
requestAnimationFrame put in before the page's scripts run, so that old and new builds
are timed alike. A measuring tool, not a test: it asserts nothing about the rates.

Usage: page_fps.py [--seconds S] [--rounds N] [--rates 1,4,6,10] [--disable-webgl]
                   FOLDER [FOLDER ...]
(each FOLDER holds a built page: build-web/, or build-web/page/)
"""

import argparse
import contextlib
import functools
import http.server
import os
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browsers"))
from browsers import QuietHandler, start_chromium  # noqa: E402 (tools/browsers/)

RUN_PREFIX = "heat2d-page-fps-"  # the run folder in the temporary folder, then this process's id
LOAD_TIMEOUT = 30  # seconds for a page to draw its first frames
SETTLE_SECONDS = 1.0  # after a change of rate, before frames are counted
# The page's hooks are window.heat2d; builds before it had the program's exports on a
# global Module, read so that they can be measured beside newer ones.
FRAMES_SCRIPT = ("try { return window.heat2d ? heat2d.framesDrawn()"
                 " : Module._heat2d_frames_drawn(); } catch (e) { return -1; }")
# Whether the program runs and can be given input (its first picture is drawn then).
CANVAS_SCRIPT = ("return document.readyState === 'complete' && (window.heat2d"
                 " ? heat2d.program !== null : typeof Module === 'object'"
                 " && typeof Module._heat2d_mouse_button === 'function');")
CENTRE_SCRIPT = ("const r = document.getElementById('canvas').getBoundingClientRect();"
                 "return [r.left + r.width / 2, r.top + r.height / 2];")
# Times every animation-frame callback the page asks for: the sum and the count since the
# last reset, read by CALLBACK_SCRIPT.
CALLBACK_TIMER = """
    const request = window.requestAnimationFrame.bind(window);
    window.heat2dCallbacks = {ms: 0, calls: 0};
    window.requestAnimationFrame = callback => request(time => {
        const began = performance.now();
        callback(time);
        window.heat2dCallbacks.ms += performance.now() - began;
        window.heat2dCallbacks.calls += 1;
    });"""
CALLBACK_SCRIPT = ("const c = window.heat2dCallbacks, mean = c.ms / Math.max(c.calls, 1);"
                   "c.ms = 0; c.calls = 0; return mean;")


def serve(folder):
    """A server for the folder on the loopback, on a free port, in a thread of its own."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def remove_stale_run_folders(prefix=RUN_PREFIX):
    """Removes the run folders of earlier runs whose process is gone (killed runs)."""
    base = tempfile.gettempdir()
    for name in os.listdir(base):
        if not name.startswith(prefix):
            continue
        pid = name[len(prefix):]
        if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
            shutil.rmtree(os.path.join(base, name), ignore_errors=True)


class MeasuringRun:
    """What one run of a measuring script holds: its folder in the temporary folder (named
    after the prefix and this process), the pages' servers and the browser's driver."""

    def __init__(self, prefix):
        self.folder = os.path.join(tempfile.gettempdir(), f"{prefix}{os.getpid()}")
        self.servers = []
        self.driver = None

    def serve(self, folders):
        """Serves each folder of {name: folder}; the address of each page by its name."""
        urls = {}
        for name, folder in folders.items():
            self.servers.append(serve(folder))
            urls[name] = f"http://127.0.0.1:{self.servers[-1].server_address[1]}/index.html"
        return urls


@contextlib.contextmanager
def measuring_run(prefix=RUN_PREFIX):
    """A MeasuringRun, after the folders of killed earlier runs are removed; at its end,
    however it ends (a signal ends it as an interrupt does), the driver quits, the servers
    stop and the folder is removed."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.default_int_handler)
    remove_stale_run_folders(prefix)
    run = MeasuringRun(prefix)
    os.makedirs(run.folder)
    try:
        yield run
    finally:
        if run.driver is not None:
            run.driver.quit()
        for server in run.servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(run.folder, ignore_errors=True)


def frames_drawn(driver):
    return driver.execute_script(FRAMES_SCRIPT)


def load(driver, url):
    """Opens the page, starts its frames with a right click on the picture (they start
    with the first input; it adds no heat) and waits until it has drawn a few frames."""
    driver.get(url)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while not driver.execute_script(CANVAS_SCRIPT):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{url} shows no picture")
        time.sleep(0.05)
    x, y = driver.execute_script(CENTRE_SCRIPT)
    for kind in ("mousePressed", "mouseReleased"):
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": "right", "clickCount": 1})
    while frames_drawn(driver) < 3:
        if time.monotonic() > deadline:
            raise RuntimeError(f"{url} drew no frames")
        time.sleep(0.05)


def measure(driver, url, rate, seconds):
    """Frames a second of the page at url, freshly loaded, with the CPU slowed rate times,
    and the mean time of its animation-frame callbacks in ms."""
    load(driver, url)
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
    try:
        time.sleep(SETTLE_SECONDS)
        driver.execute_script(CALLBACK_SCRIPT)
        start, began = frames_drawn(driver), time.monotonic()
        time.sleep(seconds)
        frames, elapsed = frames_drawn(driver) - start, time.monotonic() - began
        callback_ms = driver.execute_script(CALLBACK_SCRIPT)
    finally:
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    return frames / elapsed, callback_ms


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER",
                        help="a folder holding a built page")
    parser.add_argument("--seconds", type=float, default=5.0, help="counted per measurement")
    parser.add_argument("--rounds", type=int, default=3, help="measurements per page and rate")
    parser.add_argument("--rates", default="1,4,6,10",
                        help="CPU slow-down factors, comma-separated")
    parser.add_argument("--disable-webgl", action="store_true",
                        help="Chromium without WebGL: the pages draw with the 2D canvas")
    arguments = parser.parse_args()
    arguments.rates = [float(rate) for rate in arguments.rates.split(",")]
    for folder in arguments.folders:
        if not os.path.isfile(os.path.join(folder, "index.html")):
            parser.error(f"{folder} holds no index.html: build the page first")
    return arguments


def report(arguments, results, what, column, digits):
    """One row a rate: each page's median of its rounds, then every round."""
    webgl = "without WebGL (2D canvas)" if arguments.disable_webgl else "with WebGL"
    print(f"{what} in headless Chromium {webgl}, median of {arguments.rounds} rounds of "
          f"{arguments.seconds:g} s (every round in brackets):")
    print("| CPU throttling | " + " | ".join(arguments.folders) + " |")
    print("|---|" + "---|" * len(arguments.folders))
    for rate in arguments.rates:
        cells = []
        for folder in arguments.folders:
            rounds = [result[column] for result in results[(folder, rate)]]
            cells.append(f"{statistics.median(rounds):.{digits}f} "
                         f"[{' '.join(f'{value:.{digits}f}' for value in rounds)}]")
        print(f"| {rate:g} x | " + " | ".join(cells) + " |")


def main():
    arguments = parse_arguments()
    with measuring_run() as run:
        urls = run.serve({folder: folder for folder in arguments.folders})
        driver = run.driver = start_chromium(
            run.folder, *(("--disable-webgl", "--disable-3d-apis")
                          if arguments.disable_webgl else ()))
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": CALLBACK_TIMER})
        results = {(folder, rate): [] for folder in arguments.folders
                   for rate in arguments.rates}
        for round_number in range(arguments.rounds):
            for rate in arguments.rates:
                for folder in arguments.folders:
                    results[(folder, rate)].append(measure(driver, urls[folder], rate,
                                                           arguments.seconds))
            print(f"round {round_number + 1} of {arguments.rounds} done", file=sys.stderr)
        report(arguments, results, "Frames per second", 0, 1)
        print()
        report(arguments, results, "Mean time of an animation-frame callback, ms", 1, 2)


if __name__ == "__main__":
    main()
