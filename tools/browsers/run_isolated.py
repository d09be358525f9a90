#!/usr/bin/python3
"""Runs one browser test so that nothing of it outlives it: a private scratch folder for
its temporary files, home and runtime folder, optionally a private Xvfb, and a hard time
limit. At the end, however the run ends, every process the test started is stopped, the
Xvfb's socket and lock file are gone and the scratch folder is removed. If this runner is
killed outright, a guard process it left behind does the same.

Usage: run_isolated.py [--xvfb] [--own-pids] [--timeout SECONDS] -- COMMAND [ARG...]

The test finds its display in DISPLAY (no display at all without --xvfb) and its
temporary folder in TMPDIR. With --own-pids it runs in a PID namespace of its own, with
its own /proc: it sees none of the machine's other processes (Orca, for one, refuses to
start when it sees another Orca of the same user), and the kernel ends whatever is left
in it when the command ends. The exit status is the command's, or 124 on a timeout.
"""

import argparse
import ctypes
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARK = "HEAT2D_ISOLATED_RUN"  # inherited by every process of a run: how they are found
DEFAULT_TIMEOUT = 180  # seconds
GRACE = 5  # seconds between asking the processes to end and killing them
XVFB_START_TIMEOUT = 10  # seconds
TIMED_OUT = 124  # the exit status on a timeout, as timeout(1) gives

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)


def end_with_parent(sig):
    """For preexec_fn: the child gets sig when this runner ends, however it ends."""
    return lambda: libc.prctl(PR_SET_PDEATHSIG, sig, 0, 0, 0)


def marked_processes(token, spare=()):
    """The processes whose environment carries this run's mark, except those in spare."""
    wanted = f"{MARK}={token}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in spare:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:  # gone meanwhile, or not ours to read
            pass
    return found


def reap_children():
    """Collects the exit status of ended children (orphans come here: a subreaper)."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def stop_processes(token, spare):
    """SIGTERM to every marked process, SIGKILL to those still there after GRACE."""
    signal_all(marked_processes(token, spare), signal.SIGTERM)
    deadline = time.monotonic() + GRACE
    while (left := marked_processes(token, spare)) and time.monotonic() < deadline:
        reap_children()
        time.sleep(0.05)
    while left:
        signal_all(left, signal.SIGKILL)
        reap_children()
        time.sleep(0.05)
        left = marked_processes(token, spare)
    reap_children()


def x_files(display):
    return [f"/tmp/.X11-unix/X{display}", f"/tmp/.X{display}-lock"]


def stop_xvfb(display, pid):
    """Ends the Xvfb with SIGTERM, so that it removes its own socket and lock file; if it
    had to be killed, removes them, but only while the lock still names that Xvfb."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + GRACE
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        reap_children()
        time.sleep(0.05)
    if os.path.exists(f"/proc/{pid}"):
        os.kill(pid, signal.SIGKILL)
    socket_path, lock_path = x_files(display)
    try:
        with open(lock_path) as lock:
            ours = lock.read().strip() == str(pid)
    except OSError:
        ours = False
    if ours:
        for path in (socket_path, lock_path):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
    reap_children()


def clean_up(token, scratch, xvfb, spare):
    """Everything the run left: its processes, then the Xvfb, then the scratch folder."""
    stop_processes(token, spare | ({xvfb[1]} if xvfb else set()))
    if xvfb:
        stop_xvfb(*xvfb)
    shutil.rmtree(scratch, ignore_errors=True)


def start_guard(token, scratch):
    """Forks the guard: in a session of its own, deaf to the signals that end the runner,
    it waits on a pipe. The runner tells it the Xvfb's display and process ("xvfb N PID")
    and, once it has cleaned up itself, "done". If the pipe closes without "done", the
    runner died: the guard cleans up. Returns the pipe's writing end."""
    reading, writing = os.pipe()
    if os.fork() > 0:
        os.close(reading)
        return os.fdopen(writing, "w", buffering=1)
    os.close(writing)
    os.setsid()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    xvfb, done = None, False
    with os.fdopen(reading) as messages:
        for line in messages:
            words = line.split()
            if words[:1] == ["xvfb"]:
                xvfb = (int(words[1]), int(words[2]))
            done = done or words == ["done"]
    if not done:
        clean_up(token, scratch, xvfb, {os.getpid()})
    os._exit(0)


def start_xvfb(environment):
    """A private Xvfb on a free display number; (display, process). It is sent SIGTERM
    if this runner dies."""
    reading, writing = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(writing), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        env=environment, pass_fds=(writing,), stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=end_with_parent(signal.SIGTERM))
    os.close(writing)
    os.set_blocking(reading, False)
    number = b""
    deadline = time.monotonic() + XVFB_START_TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline and server.poll() is None:
        try:
            number += os.read(reading, 16)
        except BlockingIOError:
            time.sleep(0.02)
    os.close(reading)
    if not number.strip().isdigit():
        raise RuntimeError("Xvfb did not start")
    return int(number), server.pid


def own_pids_prefix():
    """unshare(1)'s words for a PID namespace with its own /proc mounted, the command as
    its first process, killed if unshare dies. A user who is not root needs a user
    namespace for it too, in which the user keeps their own user and group id."""
    words = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
    if os.geteuid() != 0:
        words[1:1] = ["--user", "--map-current-user"]
    return words + ["--"]


def isolated_environment(token, scratch):
    """The inherited environment with the run's mark, its own temporary, home, runtime,
    configuration and cache folders inside the scratch folder, and no display. The
    configuration and cache folders are named, not left to follow HOME: Mesa, for one,
    finds the user's home in the password database and would write its shader cache there."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("XDG_") and name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    folders = {"TMPDIR": "tmp", "HOME": "home", "XDG_RUNTIME_DIR": "runtime",
               "XDG_CONFIG_HOME": "config", "XDG_CACHE_HOME": "cache", "XDG_DATA_HOME": "data",
               "XDG_STATE_HOME": "state"}
    for name, folder in folders.items():
        environment[name] = os.path.join(scratch, folder)
        os.mkdir(environment[name], 0o700)
    environment[MARK] = token
    return environment


class Stopped(Exception):
    pass


def on_signal(sig, _frame):
    raise Stopped(sig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xvfb", action="store_true", help="start a private Xvfb")
    parser.add_argument("--own-pids", action="store_true",
                        help="run the command in a PID namespace of its own")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, help="seconds")
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()

    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    token = secrets.token_hex(8)
    scratch = tempfile.mkdtemp(prefix="heat2d-browser-test-")
    guard = start_guard(token, scratch)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    xvfb = None
    status = 1
    try:
        environment = isolated_environment(token, scratch)
        if arguments.xvfb:
            xvfb = start_xvfb(environment)
            print(f"xvfb {xvfb[0]} {xvfb[1]}", file=guard)
            environment["DISPLAY"] = f":{xvfb[0]}"
        command = (own_pids_prefix() if arguments.own_pids else []) + arguments.command
        test = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                preexec_fn=end_with_parent(signal.SIGTERM))
        try:
            status = test.wait(timeout=arguments.timeout)
        except subprocess.TimeoutExpired:
            print(f"{arguments.command[0]}: stopped after {arguments.timeout:g} s",
                  file=sys.stderr)
            status = TIMED_OUT
    except Stopped as stop:
        status = 128 + stop.args[0]
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        clean_up(token, scratch, xvfb, {os.getpid()})
        print("done", file=guard)
        guard.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
