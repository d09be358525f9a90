#!/usr/bin/python3
"""The heat2d page as a blind user meets it: Debian's Orca, in its default settings, in
Firefox ESR or Chromium on the display in DISPLAY (run it under run_isolated.py --xvfb,
which gives the private Xvfb, the scratch home and temporary folders, and stops whatever
is left at the end). The test starts its own D-Bus session bus, the accessibility bus,
speech-dispatcher with an output module that appends each text it is given to a file,
Orca and the browser, sends real X key events with xdotool, and asserts on what Orca
spoke after each key. Orca gives the test nothing but its speech. The browser's preferred
language is the one given, set as a reader sets it (Firefox's and Chromium's language
settings, Chromium's interface language too); Orca keeps its own settings.

Usage: orca_test.py PAGE_DIR firefox|chromium de|en
"""

import functools
import http.server
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from browsers import QuietHandler  # tools/browsers/, on PYTHONPATH
from run_isolated import end_with_parent

SPEECH_TIMEOUT = 20  # seconds to wait for Orca to say what a key should make it say
QUIET = 1.0  # seconds without new speech after which what Orca says is complete
STOP_GRACE = 5  # seconds a process is given to end on SIGTERM
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# What Orca must say in each language: the start of the picture's accessible name, the
# words of its description, the marker's cell as the keys move it and press, the first
# sentence of the summary and that of its hottest cell, and the tone turned on and off.
HEARD = {
    "en": {
        "name": "Heat field", "described": [r"arrow keys", r"\bD\b", r"\bT\b"],
        "moved": r"^column 201, row 200, cold, 0 percent$",
        "pressed": r"^column 201, row 200, at the top of the scale, 100 percent$",
        "summary": r"^(Heat in \d+ places?|Faint heat, nowhere warm)\.$",
        "hottest": r"The hottest, \d+ percent, at column 201, row 200\.",
        "tone on": r"^Tone on\.?$", "tone off": r"^Tone off\.?$",
    },
    "de": {
        "name": "Wärmefeld", "described": [r"Pfeiltasten", r"\bD\b", r"\bT\b"],
        "moved": r"^Spalte 201, Zeile 200, kalt, 0 Prozent$",
        "pressed": r"^Spalte 201, Zeile 200, am oberen Ende der Skala, 100 Prozent$",
        "summary": r"^(Wärme an (einer Stelle|\d+ Stellen)|Schwache Wärme, nirgends warm)\.$",
        "hottest": r"Am heißesten ist es mit \d+ Prozent in Spalte 201, Zeile 200\.",
        "tone on": r"^Ton an\.?$", "tone off": r"^Ton aus\.?$",
    },
}
# The browser's preferred languages, as a reader of each language sets them.
PREFERRED = {"en": "en-US,en", "de": "de-DE,de"}


class Processes:
    """The processes the test starts, each logging to a file of its own in logs, stopped
    in the reverse order with SIGTERM (SIGKILL if it is still there after STOP_GRACE);
    each is sent SIGTERM too if the test dies first."""

    def __init__(self, environment, logs):
        self.environment = environment
        self.logs = logs
        self.started = []

    def start(self, name, arguments, added=None, **options):
        """Starts arguments as name, with the environment and what added adds to it."""
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        process = subprocess.Popen(
            arguments, env={**self.environment, **(added or {})}, stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=subprocess.STDOUT,
            preexec_fn=end_with_parent(signal.SIGTERM), **options)
        log.close()
        self.started.append((name, process))
        return process

    def stop_all(self):
        for _, process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(STOP_GRACE)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.started = []


def speech_dispatcher_config(folder, speech_file):
    """speech-dispatcher's configuration as Debian ships it (with its symbol
    pre-processing) but with one output module: sd_generic running a command that appends
    the text to speech_file, and audio to ALSA's null device (no sound card here)."""
    modules = os.path.join(folder, "modules")
    os.makedirs(modules)
    with open("/etc/speech-dispatcher/speechd.conf", encoding="utf-8") as debian:
        kept = [line for line in debian
                if re.match(r"\s*(DefaultVolume|SymbolsPreproc|SymbolsPreprocFile)\b", line)]
    with open(os.path.join(folder, "speechd.conf"), "w", encoding="utf-8") as conf:
        conf.writelines(kept)
        conf.write('LogLevel 3\nLogDir "stdout"\nAudioOutputMethod "alsa"\n'
                   'AddModule "capture" "sd_generic" "capture.conf"\n'
                   'DefaultModule capture\n')
    # sd_generic puts the text in for $DATA with its quotes escaped for the shell.
    with open(os.path.join(modules, "capture.conf"), "w", encoding="utf-8") as conf:
        conf.write(f"GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> {speech_file}\"\n"
                   'AddVoice "en" "male1" "capture"\nAddVoice "de" "male1" "capture"\n'
                   'GenericLanguage "en" "en" "utf-8"\nGenericLanguage "de" "de" "utf-8"\n')


class Speech:
    """What Orca has spoken, line by line, read from the capture file."""

    def __init__(self, path):
        self.path = path
        self.read = 0

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as spoken:
                return [line.strip() for line in spoken if line.strip()]
        except FileNotFoundError:
            return []

    def after(self, wanted, what, action):
        """Runs action (a key press), then collects what Orca speaks until it has said a
        line matching the pattern wanted and then been quiet for QUIET seconds; fails if
        it never says it. Returns the lines spoken."""
        action()
        deadline = time.monotonic() + SPEECH_TIMEOUT
        found_at = None
        seen = self.read
        while time.monotonic() < deadline:
            lines = self.lines()
            if len(lines) > seen:
                seen = len(lines)
                last_change = time.monotonic()
                if found_at is None and any(re.search(wanted, line) for line in lines[self.read:]):
                    found_at = last_change
            if found_at is not None and time.monotonic() - last_change >= QUIET:
                break
            time.sleep(0.1)
        said = self.lines()[self.read:]
        self.read += len(said)
        print(f"{what}: {said}", flush=True)
        if found_at is None:
            raise AssertionError(f"{what}: Orca never said /{wanted}/; it said {said}")
        return said

    def settle(self):
        """Waits until Orca has been quiet for QUIET seconds and skips what it said."""
        deadline = time.monotonic() + SPEECH_TIMEOUT
        count, last_change = len(self.lines()), time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - last_change < QUIET:
            time.sleep(0.1)
            if len(self.lines()) != count:
                count, last_change = len(self.lines()), time.monotonic()
        self.read = len(self.lines())


def marked_processes():
    """The processes of this run other than this one: those that carry run_isolated.py's
    mark in their environment (its Xvfb, the test's and whatever they started)."""
    mark = f"HEAT2D_ISOLATED_RUN={os.environ['HEAT2D_ISOLATED_RUN']}".encode()
    left = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                        left.append(cmdline.read().replace(b"\0", b" ").decode().strip())
        except OSError:  # gone meanwhile
            pass
    return {command for command in left if command}


def wait_for(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def browser_command(browser, url, scratch, language):
    """The browser as a user starts it, with a fresh profile in the scratch folder and
    nothing of its own first-run pages in the way, its preferred languages set to
    language's; the command and what it adds to the environment."""
    profile = os.path.join(scratch, "profile")
    os.makedirs(profile)
    if browser == "firefox":
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as prefs:
            for name, value in (("intl.accept_languages", f'"{PREFERRED[language]}"'),
                                ("browser.aboutwelcome.enabled", "false"),
                                ("browser.shell.checkDefaultBrowser", "false"),
                                ("browser.startup.homepage_override.mstone", '"ignore"'),
                                ("datareporting.policy.dataSubmissionEnabled", "false"),
                                ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                                ("app.update.auto", "false"),
                                ("browser.startup.homepage_welcome_url", '""'),
                                ("startup.homepage_welcome_url.additional", '""'),
                                ("browser.startup.page", "0"),
                                ("browser.newtabpage.enabled", "false")):
                prefs.write(f'user_pref("{name}", {value});\n')
        return ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                "--width", "1200", "--height", "1000", url], {}
    # Chromium on Linux takes its interface language from LANGUAGE, and a new profile's
    # preferred languages from it; the profile's preference says them as its settings do.
    os.makedirs(os.path.join(profile, "Default"))
    with open(os.path.join(profile, "Default", "Preferences"), "w", encoding="utf-8") as prefs:
        json.dump({"intl": {"accept_languages": PREFERRED[language]}}, prefs)
    arguments = ["chromium", f"--user-data-dir={profile}", "--no-first-run",
                 "--no-default-browser-check", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--password-store=basic",
                 "--window-position=0,0", "--window-size=1200,1000", url]
    if os.geteuid() == 0:
        arguments.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    return arguments, {"LANGUAGE": language}


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def start_desktop(scratch, environment, processes):
    """The session bus (its services activated from Debian's files, as on a desktop), the
    screen reader turned on in the desktop's settings as a user does, the accessibility
    bus, speech-dispatcher and Orca. Returns what Orca speaks."""
    bus_path = os.path.join(scratch, "session-bus")
    environment["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus_path}"
    processes.start("dbus-session", ["dbus-daemon", "--session", "--nofork",
                                     f"--address=unix:path={bus_path}"])
    wait_for(lambda: os.path.exists(bus_path), "the session bus")
    subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.applications",
                    "screen-reader-enabled", "true"], env=environment, check=True)
    processes.start("at-spi-bus", [BUS_LAUNCHER, "--launch-immediately"])
    wait_for(lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], env=environment, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0, "the accessibility bus")

    speech_file = os.path.join(scratch, "speech.txt")
    config = os.path.join(scratch, "speech-dispatcher")
    speech_dispatcher_config(config, speech_file)
    with open(os.path.join(environment["HOME"], ".asoundrc"), "w", encoding="utf-8") as alsa:
        alsa.write("pcm.!default { type null }\n")
    processes.start("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                          "--config-dir", config])
    socket_path = os.path.join(environment["XDG_RUNTIME_DIR"], "speech-dispatcher",
                               "speechd.sock")
    wait_for(lambda: os.path.exists(socket_path), "speech-dispatcher")
    processes.start("orca", ["orca"])
    return Speech(speech_file)


def run(browser, url, language, scratch, environment, processes):
    """Orca on, the page opened, then each key as a user presses it, and what Orca says."""
    heard = HEARD[language]
    speech = start_desktop(scratch, environment, processes)
    speech.after(r"Screen reader on", "Orca starts", lambda: None)
    command, added = browser_command(browser, url, scratch, language)
    speech.after(r"Finished loading partielle Differentialgleichungen", "the page loads",
                 lambda: processes.start(browser, command, added))
    speech.settle()  # Orca reads the page out on load; the first key stops that

    # The picture by its name and role, how to use it, and Orca in focus mode by itself.
    said = " ".join(speech.after(r"Focus mode", "Tab", lambda: key("Tab")))
    for wanted in (heard["name"], "slider", *heard["described"]):
        assert re.search(wanted, said), f"Tab: /{wanted}/ not in {said!r}"

    # The arrows, Space, D and T reach the page, and each announcement is spoken.
    speech.after(heard["moved"], "Right", lambda: key("Right"))
    speech.after(heard["pressed"], "Space", lambda: key("space"))
    said = speech.after(heard["summary"], "D", lambda: key("d"))
    assert any(re.search(heard["hottest"], line) for line in said), \
        f"D: the hottest is not the cell heated: {said}"
    speech.after(heard["tone on"], "T", lambda: key("t"))
    speech.after(heard["tone off"], "T again", lambda: key("t"))


def main():
    page_dir, browser, language = sys.argv[1:4]
    scratch = os.environ["TMPDIR"]  # run_isolated.py's scratch folder, removed after
    logs = os.path.join(scratch, "logs")
    os.makedirs(logs)
    environment = dict(os.environ)
    processes = Processes(environment, logs)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=page_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    before = marked_processes()  # the runner's Xvfb
    failed = True
    try:
        run(browser, url, language, scratch, environment, processes)
        failed = False
    finally:
        processes.stop_all()
        server.shutdown()
        server.server_close()
        # What the buses started for the test (the registry, dconf) ends with them.
        try:
            wait_for(lambda: marked_processes() <= before, "the test's processes to end",
                     STOP_GRACE)
        except AssertionError:
            failed = True
            print(f"Processes left: {marked_processes() - before}")
        if failed:
            for name in sorted(os.listdir(logs)):
                with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as log:
                    print(f"---- {name}\n{log.read()[-4000:]}")
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
