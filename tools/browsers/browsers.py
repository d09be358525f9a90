"""Debian's browsers as the project's browser tests and measuring tools start them: a
quiet server for a folder, headless Chromium through chromedriver, and WebKit's
MiniBrowser through WebKitWebDriver (on the display in DISPLAY), each with its profile,
home, configuration and cache folders in a run folder of the caller's, and tied to the
process that starts it so that it dies with it."""

import glob
import http.server
import os
import stat
import tempfile
import warnings

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WEBDRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER_GLOB = "/usr/lib/*/webkit2gtk-4.1/MiniBrowser"  # from libwebkit2gtk-4.1-0
WINDOW = (700, 800)  # MiniBrowser's window, in CSS pixels


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder and prints nothing."""

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        pass


def tied(program, run_dir):
    """A wrapper in run_dir that runs the program so that it is killed when the process
    that started it dies, however that ends."""
    path = os.path.join(run_dir, os.path.basename(program) + "-tied")
    with open(path, "w", encoding="utf-8") as wrapper:
        wrapper.write(f'#!/bin/sh\nexec setpriv --pdeathsig KILL -- {program} "$@"\n')
    os.chmod(path, stat.S_IRWXU)
    return path


def private_environment(run_dir):
    """The inherited environment with the temporary, home, configuration and cache
    folders in run_dir: Chromium keeps its crash reports beside the configuration, GTK its
    dconf cache in the cache folder, and Mesa finds the home in the password database, so
    each is named, not left to follow HOME."""
    environment = dict(os.environ, TMPDIR=run_dir)
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data")):
        environment[name] = os.path.join(run_dir, folder)
        os.makedirs(environment[name], exist_ok=True)
    return environment


def start_chromium(run_dir, *extra_arguments, window=(600, 700), ratio=1):
    """A headless Chromium with WebGL in software, its screen at the pixel ratio, a fresh
    profile in run_dir and its temporary files there too, quiet beyond the page itself,
    with its console log readable. It and its driver die with this process if they have
    not quit before."""
    # Imported here, so that a caller that drives no Chromium needs no more of selenium.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = tied(CHROMIUM, run_dir)
    arguments = [
        "--headless",
        "--use-angle=swiftshader",  # WebGL in software, with no GPU
        "--enable-unsafe-swiftshader",
        f"--window-size={window[0]},{window[1]}",
        f"--force-device-scale-factor={ratio}",
        f"--user-data-dir={tempfile.mkdtemp(prefix='profile-', dir=run_dir)}",
        # No traffic beyond the page itself.
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        *extra_arguments,
    ]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(tied(CHROMEDRIVER, run_dir), env=private_environment(run_dir))
    return webdriver.Chrome(service=service, options=options)


def start_minibrowser(gdk_scale=None, *arguments):
    """A MiniBrowser through WebKitWebDriver, with GTK's GDK_SCALE if given and the
    browser arguments (WebKit settings) given."""
    from selenium import webdriver
    # Debian's selenium still passes its WebKitGTK driver's options the old way.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="selenium")
    options = webdriver.WebKitGTKOptions()
    browsers = sorted(glob.glob(MINIBROWSER_GLOB))
    if not browsers:
        raise RuntimeError(f"no {MINIBROWSER_GLOB}: is libwebkit2gtk-4.1-0 installed?")
    options.binary_location = browsers[0]
    options.add_argument("--automation")
    for argument in arguments:
        options.add_argument(argument)
    if gdk_scale:
        os.environ["GDK_SCALE"] = gdk_scale  # the driver's service passes it on
    try:
        browser = webdriver.WebKitGTK(executable_path=WEBDRIVER, options=options,
                                      service_log_path=os.devnull)
    finally:
        os.environ.pop("GDK_SCALE", None)
    browser.set_window_size(*WINDOW)
    return browser
