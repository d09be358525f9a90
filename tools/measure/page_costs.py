#!/usr/bin/python3
"""What the page costs beyond its frame rate, in headless Chromium, for one or more built
pages side by side with a minimal page that makes the same WebGL upload each frame from
one view made once and has input handlers that do nothing: the JavaScript bytes it
allocates a frame (V8's allocation sampling through the DevTools protocol, objects
already collected counted too), in frames without input after a press and under a storm
of mouse moves, both from a fresh load and once warmed up; and the CPU time a second of
Chromium's renderer and GPU processes (from /proc/PID/stat), untouched and after a press.
Each measurement has a browser of its own, started for it, so that no round finds the
page's code compiled and warmed by an earlier one (V8 shares a wasm module's compiled
code, its import wrappers too, among the loads of one process). With --webkit, instead:
the resident size of WebKit's web process (MiniBrowser through WebKitWebDriver, on a
private Xvfb under tools/browsers/run_isolated.py) before, during and after a storm of
mouse moves with the left button held. Pages are measured in turns, round by round, so
that the machine's load falls
on all of them alike. A measuring tool, not a test: it asserts nothing about the figures.

Usage: page_costs.py [--webkit] [--seconds S] [--rounds N] [--storm EVENTS] FOLDER [FOLDER ...]
(each FOLDER holds a built page: build-web/page/, or that of an older commit)
"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_fps import measuring_run  # noqa: E402 (beside this script)
BROWSERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browsers")
sys.path.insert(0, BROWSERS)
from browsers import start_chromium, start_minibrowser  # noqa: E402 (tools/browsers/)
from run_isolated import MARK  # noqa: E402 (the mark of an isolated run's processes)

RUN_ISOLATED = os.path.join(BROWSERS, "run_isolated.py")

RUN_PREFIX = "heat2d-page-costs-"  # the run folder in the temporary folder, then the pid
MINIMAL = "minimal page"  # the name the minimal page is reported under
LOAD_TIMEOUT = 30  # seconds for a page to draw its first picture
SETTLE_SECONDS = 1.0  # after a load or a press, before anything is counted
SAMPLING_INTERVAL = 32  # bytes between V8's allocation samples, on average
# Frames after which V8 calls the page's wasm imports through wrappers compiled for them:
# it compiles one after an import's first thousand calls, and a frame calls each once.
WARM_FRAMES = 1100
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")  # the unit of /proc/PID/stat's CPU times
PROCESS_TYPES = ("renderer", "gpu-process")  # Chromium's processes whose CPU time is read
STORM = 2000  # mouse moves in Chromium's storm, by default
WEBKIT_STORM = 10000  # mouse moves in WebKit's storm, by default
WEBKIT_BATCH = 500  # mouse moves a WebDriver call, and between two readings of the size
WEB_PROCESS = "WebKitWebProcess"  # WebKit's process that runs the page
WEBKIT_LIMIT_A_PAGE = 40  # seconds allowed a WebKit measurement beyond its storm...
WEBKIT_LIMIT_AN_EVENT = 0.005  # ...and a mouse move (they take about a millisecond)

# Frames drawn: the program's counter, or the minimal page's. -1 while neither is there.
# The page's hooks are window.heat2d; older builds had the program's exports on a global
# Module.
FRAMES_SCRIPT = ("try { return window.heat2d ? heat2d.framesDrawn()"
                 " : typeof Module === 'object' ? Module._heat2d_frames_drawn()"
                 " : window.minimalFrames; } catch (e) { return -1; }")
# Whether the page has drawn its first picture (before the first press the program draws
# one and no frames; older builds draw frames from the start).
SHOWN_SCRIPT = ("try { return window.heat2d ? heat2d.picturesDrawn() > 0"
                " : typeof Module === 'object' ? (Module._heat2d_pictures_drawn ?"
                " Module._heat2d_pictures_drawn() : Module._heat2d_frames_drawn()) > 0"
                " : window.minimalFrames > 0; } catch (e) { return false; }")
CENTRE_SCRIPT = ("const r = document.getElementById('canvas').getBoundingClientRect();"
                 "return [r.left + r.width / 2, r.top + r.height / 2];")

# The same upload as the program's WebGL display, through one view made once, and input
# handlers that do nothing.
MINIMAL_PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>minimal</title></head>
<body><canvas id="canvas" width="400" height="400"></canvas>
<script>
"use strict";
var SIZE = 400;
var gl = document.getElementById("canvas").getContext("webgl",
    {alpha: false, depth: false, stencil: false, antialias: false});
var pixels = new Uint8Array(SIZE * SIZE * 3);
function shader(kind, source) {
    var made = gl.createShader(kind);
    gl.shaderSource(made, source);
    gl.compileShader(made);
    return made;
}
var program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER, "attribute vec2 corner; varying vec2 t;" +
    " void main() { t = corner * 0.5 + 0.5; gl_Position = vec4(corner, 0.0, 1.0); }"));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER, "precision mediump float;" +
    " uniform sampler2D p; varying vec2 t; void main() { gl_FragColor = texture2D(p, t); }"));
gl.bindAttribLocation(program, 0, "corner");
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, SIZE, SIZE, 0, gl.RGB, gl.UNSIGNED_BYTE, pixels);
window.minimalFrames = 0;
function frame() {
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, SIZE, SIZE, gl.RGB, gl.UNSIGNED_BYTE, pixels);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    ++window.minimalFrames;
    requestAnimationFrame(frame);
}
function nothing() {}
window.addEventListener("mousedown", nothing);
window.addEventListener("mouseup", nothing);
window.addEventListener("mousemove", nothing);
requestAnimationFrame(frame);
</script></body></html>
"""


def load(driver, url):
    """Opens the page and waits for its first picture, then a little more."""
    driver.get(url)
    deadline = time.monotonic() + LOAD_TIMEOUT
    while not driver.execute_script(SHOWN_SCRIPT):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{url} drew nothing")
        time.sleep(0.05)
    time.sleep(SETTLE_SECONDS)


def fresh_load(run, url):
    """The page at url in a browser of its own, started for it; the last one quits."""
    if run.driver is not None:
        run.driver.quit()
        run.driver = None
    run.driver = start_chromium(run.folder)
    load(run.driver, url)
    return run.driver


def warm_up(driver):
    """Waits until the page has drawn WARM_FRAMES frames."""
    while driver.execute_script(FRAMES_SCRIPT) < WARM_FRAMES:
        time.sleep(0.2)


def mouse(driver, kind, x, y, buttons):
    driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
        "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons, "clickCount": 1})


def press(driver):
    """A left click in the middle of the picture, and a moment for its first frames."""
    x, y = driver.execute_script(CENTRE_SCRIPT)
    mouse(driver, "mousePressed", x, y, 1)
    mouse(driver, "mouseReleased", x, y, 0)
    time.sleep(SETTLE_SECONDS)


def sampled_bytes(node):
    """The bytes allocated under a node of V8's sampling profile, as it estimates them."""
    return node["selfSize"] + sum(sampled_bytes(child) for child in node["children"])


def allocations(driver, seconds, storm):
    """(bytes a frame, frames, bytes an event) over seconds of frames, or over storm
    mouse moves with the left button held (storm 0: no input)."""
    cdp = driver.execute_cdp_cmd
    cdp("HeapProfiler.enable", {})
    cdp("HeapProfiler.collectGarbage", {})
    centre = driver.execute_script(CENTRE_SCRIPT)
    if storm:
        mouse(driver, "mousePressed", *centre, 1)
    start = driver.execute_script(FRAMES_SCRIPT)
    cdp("HeapProfiler.startSampling", {"samplingInterval": SAMPLING_INTERVAL,
                                       "includeObjectsCollectedByMajorGC": True,
                                       "includeObjectsCollectedByMinorGC": True})
    if storm:
        for i in range(storm):
            mouse(driver, "mouseMoved", centre[0] + i % 50 - 25, centre[1] + i % 40 - 20, 1)
    else:
        time.sleep(seconds)
    profile = cdp("HeapProfiler.stopSampling", {})["profile"]
    frames = driver.execute_script(FRAMES_SCRIPT) - start
    if storm:
        mouse(driver, "mouseReleased", *centre, 0)
    cdp("HeapProfiler.disable", {})
    total = sampled_bytes(profile["head"])
    return total / max(frames, 1), frames, total / storm if storm else None


def descendants(pid):
    """The process ids below pid, read from /proc."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat", encoding="utf-8") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cpu_ticks(root):
    """{process type: user and system clock ticks} of Chromium's processes below root."""
    ticks = dict.fromkeys(PROCESS_TYPES, 0)
    for pid in descendants(root):
        try:
            # Chromium's child processes rewrite their title: one line, spaces between.
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().replace(b" ", b"\0").split(b"\0")
            with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        for kind in PROCESS_TYPES:
            if f"--type={kind}".encode() in arguments:
                ticks[kind] += int(fields[11]) + int(fields[12])  # utime, stime
    return ticks


def cpu_per_second(driver, seconds):
    """{process type: CPU milliseconds a second} over seconds of wall time."""
    root = driver.service.process.pid
    before, began = cpu_ticks(root), time.monotonic()
    time.sleep(seconds)
    after, elapsed = cpu_ticks(root), time.monotonic() - began
    return {kind: (after[kind] - before[kind]) * 1000 / CLOCK_TICKS / elapsed
            for kind in PROCESS_TYPES}


def web_process_megabytes(root):
    """The resident size (VmRSS) in MB of WebKit's web processes below root, summed."""
    kilobytes, found = 0, False
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if os.path.basename(cmdline.read().split(b"\0")[0]) != WEB_PROCESS.encode():
                    continue
            with open(f"/proc/{pid}/status", encoding="utf-8") as status:
                kilobytes += next(int(line.split()[1]) for line in status
                                  if line.startswith("VmRSS:"))
            found = True
        except (OSError, StopIteration):
            continue  # gone meanwhile
    if not found:
        raise RuntimeError(f"no {WEB_PROCESS} below the driver")
    return kilobytes / 1024


def webkit_storm(url, storm):
    """(MB a thousand events over the whole storm, the same over its second half, MB in
    all) that WebKit's web process grows by over storm mouse moves with the left button
    held, after a press, in a fresh MiniBrowser: the growth fitted to a reading every
    WEBKIT_BATCH moves (a process that levels off grows less in the second half), and from
    before the storm to a moment after the release."""
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.mouse_button import MouseButton
    driver = start_minibrowser()
    try:
        load(driver, url)
        centre = driver.execute_script(
            "const r = document.getElementById('canvas').getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        actions = ActionBuilder(driver, duration=0)  # the press that starts painting
        actions.pointer_action.move_to_location(*centre).pointer_down(MouseButton.LEFT)
        actions.pointer_action.pointer_up(MouseButton.LEFT)
        actions.perform()
        time.sleep(SETTLE_SECONDS)
        root = driver.service.process.pid
        events, sizes = [0], [web_process_megabytes(root)]
        while events[-1] < storm:
            actions = ActionBuilder(driver, duration=0)
            if events[-1] == 0:
                actions.pointer_action.move_to_location(*centre).pointer_down(MouseButton.LEFT)
            batch = range(events[-1], min(events[-1] + WEBKIT_BATCH, storm))
            for i in batch:
                actions.pointer_action.move_to_location(centre[0] + i % 50 - 25,
                                                        centre[1] + i % 40 - 20)
            actions.perform()  # the button stays held from one call to the next
            events.append(batch.stop)
            sizes.append(web_process_megabytes(root))
        actions = ActionBuilder(driver, duration=0)
        actions.pointer_action.pointer_up(MouseButton.LEFT)
        actions.perform()
        time.sleep(SETTLE_SECONDS)
        after = web_process_megabytes(root)
    finally:
        driver.quit()
    half = len(events) // 2
    return (statistics.linear_regression(events, sizes).slope * 1000,
            statistics.linear_regression(events[half:], sizes[half:]).slope * 1000,
            after - sizes[0])


def measure_webkit(arguments, urls):
    """{page: ([MB a thousand events], [the same, second half], [MB in all])}, a value
    a round."""
    growth = {name: ([], [], []) for name in urls}
    for round_number in range(arguments.rounds):
        for name, url in urls.items():
            for values, value in zip(growth[name], webkit_storm(url, arguments.storm)):
                values.append(value)
        print(f"round {round_number + 1} of {arguments.rounds} done", file=sys.stderr)
    return growth


def isolate(arguments):
    """Runs this script again under run_isolated.py with a private Xvfb, so that neither
    the browser nor its folders outlive the run, killed or not; does not return."""
    pages = len(arguments.folders) + 1
    limit = arguments.rounds * pages * (WEBKIT_LIMIT_A_PAGE
                                        + arguments.storm * WEBKIT_LIMIT_AN_EVENT)
    os.execv(sys.executable, [sys.executable, RUN_ISOLATED, "--xvfb", "--timeout", f"{limit:g}",
                              "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]])


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER",
                        help="a folder holding a built page")
    parser.add_argument("--seconds", type=float, default=10.0, help="counted per measurement")
    parser.add_argument("--rounds", type=int, default=3, help="measurements per page")
    parser.add_argument("--storm", type=int, help=f"mouse moves in a storm (default {STORM}, "
                        f"with --webkit {WEBKIT_STORM})")
    parser.add_argument("--webkit", action="store_true",
                        help="measure WebKit's process size over a storm, not Chromium")
    arguments = parser.parse_args()
    if arguments.storm is None:
        arguments.storm = WEBKIT_STORM if arguments.webkit else STORM
    if arguments.webkit and arguments.storm < 4 * WEBKIT_BATCH:
        parser.error(f"--webkit needs a storm of {4 * WEBKIT_BATCH} moves at least")
    for folder in arguments.folders:
        if not os.path.isfile(os.path.join(folder, "index.html")):
            parser.error(f"{folder} holds no index.html: build the page first")
    return arguments


def cell(values, digits=0):
    return (f"{statistics.median(values):.{digits}f} "
            f"[{' '.join(f'{value:.{digits}f}' for value in values)}]")


def table(title, names, rows):
    print(f"\n{title}")
    print("| | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for label, cells in rows:
        print(f"| {label} | " + " | ".join(cells) + " |")


def measure(arguments, run, urls):
    pages = list(urls)
    heat2d_pages = [name for name in pages if name != MINIMAL]
    bytes_idle = {name: [] for name in pages}
    bytes_warm = {name: [] for name in pages}
    bytes_storm = {name: [] for name in pages}
    per_event = {name: [] for name in pages}
    cpu = {(name, state, kind): [] for name in heat2d_pages for state in ("idle", "painted")
           for kind in PROCESS_TYPES}
    for round_number in range(arguments.rounds):
        for name in pages:
            driver = fresh_load(run, urls[name])
            press(driver)
            bytes_idle[name].append(allocations(driver, arguments.seconds, 0)[0])
            warm_up(driver)
            bytes_warm[name].append(allocations(driver, arguments.seconds, 0)[0])
            driver = fresh_load(run, urls[name])
            press(driver)
            per_frame, _, event = allocations(driver, arguments.seconds, arguments.storm)
            bytes_storm[name].append(per_frame)
            per_event[name].append(event)
        for name in heat2d_pages:
            driver = fresh_load(run, urls[name])
            for state in ("idle", "painted"):
                if state == "painted":
                    press(driver)
                for kind, value in cpu_per_second(driver, arguments.seconds).items():
                    cpu[(name, state, kind)].append(value)
        print(f"round {round_number + 1} of {arguments.rounds} done", file=sys.stderr)
    return pages, heat2d_pages, bytes_idle, bytes_warm, bytes_storm, per_event, cpu


def report_chromium(arguments, rounds, pages, heat2d_pages, bytes_idle, bytes_warm,
                    bytes_storm, per_event, cpu):
    table(f"JavaScript bytes allocated a frame in headless Chromium, {rounds}, each from a "
          f"fresh load: {arguments.seconds:g} s of frames after a press, the same once "
          f"{WARM_FRAMES} frames are drawn, and {arguments.storm} mouse moves with the button "
          "held", pages,
          [("frames without input", [cell(bytes_idle[name]) for name in pages]),
           (f"frames without input, after {WARM_FRAMES} frames",
            [cell(bytes_warm[name]) for name in pages]),
           ("input storm, a frame", [cell(bytes_storm[name]) for name in pages]),
           ("input storm, an event", [cell(per_event[name]) for name in pages])])
    table(f"CPU milliseconds a second of Chromium's processes, {rounds} of "
          f"{arguments.seconds:g} s: untouched (idle) and after a press (painted)",
          heat2d_pages,
          [(f"{kind}, {state}", [cell(cpu[(name, state, kind)], 1) for name in heat2d_pages])
           for state in ("idle", "painted") for kind in PROCESS_TYPES])


def report_webkit(arguments, rounds, growth):
    pages = list(growth)
    table(f"Growth of WebKit's web process (VmRSS, MiniBrowser on Xvfb) over {arguments.storm} "
          f"mouse moves with the button held, after a press, {rounds}", pages,
          [("MB a thousand events", [cell(growth[name][0], 2) for name in pages]),
           ("MB a thousand events, second half", [cell(growth[name][1], 2) for name in pages]),
           ("MB in all, before to after", [cell(growth[name][2], 1) for name in pages])])


def main():
    arguments = parse_arguments()
    if arguments.webkit and MARK not in os.environ:
        isolate(arguments)
    with measuring_run(RUN_PREFIX) as run:
        minimal = os.path.join(run.folder, "minimal")
        os.makedirs(minimal)
        with open(os.path.join(minimal, "index.html"), "w", encoding="utf-8") as page:
            page.write(MINIMAL_PAGE)
        folders = {folder: folder for folder in arguments.folders}
        folders[MINIMAL] = minimal
        urls = run.serve(folders)
        if arguments.webkit:
            results = (measure_webkit(arguments, urls),)
        else:
            results = measure(arguments, run, urls)
    rounds = f"median of {arguments.rounds} rounds (every round in brackets)"
    (report_webkit if arguments.webkit else report_chromium)(arguments, rounds, *results)


if __name__ == "__main__":
    main()
