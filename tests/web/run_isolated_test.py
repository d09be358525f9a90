#!/usr/bin/python3
"""run_isolated.py leaves nothing behind, however the run ends: a probe test starts a
process in a session of its own (as browsers do) and writes a file into its temporary
folder on the private Xvfb's display; after the run ends by itself, by its time limit,
or with the runner stopped or killed outright, the processes (the Xvfb's too), the
scratch folder and the Xvfb's socket and lock file are gone. The socket and lock file
checked are those this run's Xvfb made: once its display number is free, another X
server on the machine may take it and make files of the same names. With --own-pids the
test sees none of the machine's processes, and what it leaves running ends with it."""

import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from run_isolated import MARK, PR_SET_CHILD_SUBREAPER, libc, marked_processes, reap_children

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "browsers",
                      "run_isolated.py")
GONE_TIMEOUT = 20  # seconds for everything to be gone after the run ends

# Prints the display, the temporary folder, the run's mark, its own and the detached
# process's ids, then ends as the case says ("$1").
PROBE = r'''setsid sleep 300 </dev/null >/dev/null 2>&1 &
touch "$TMPDIR/left-behind"
echo "$DISPLAY $TMPDIR $MARK $$ $!"
if [ "$1" = exit ]; then exit 3; fi
sleep 300'''.replace("$MARK", f"${MARK}")

# (name, the probe's ending, the runner's time limit, signal sent to the runner, status,
# what the runner says on its error output)
CASES = [
    ("ends by itself", "exit", 60, None, 3, ""),
    ("runs out of time", "hang", 2, None, 124, "bash: stopped after 2 s\n"),
    ("runner stopped", "hang", 60, signal.SIGTERM, 128 + signal.SIGTERM, ""),
    ("runner killed", "hang", 60, signal.SIGKILL, -signal.SIGKILL, ""),
]


def made_by_this_run(display, token):
    """The Xvfb's socket as this run's Xvfb made it (its file's identity), and the
    run's processes (those that carry its mark), the Xvfb's among them."""
    socket = os.stat(f"/tmp/.X11-unix/X{display}")
    return (socket.st_dev, socket.st_ino, socket.st_ctime_ns), marked_processes(token)


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return None


def left_of_this_run(display, socket, xvfb, scratch):
    """What is still there of the files this run made: the socket only if it is the same
    file, the lock file only while it names this run's Xvfb (xvfb, its id)."""
    left = []
    try:
        now = os.stat(f"/tmp/.X11-unix/X{display}")
        if (now.st_dev, now.st_ino, now.st_ctime_ns) == socket:
            left.append(f"/tmp/.X11-unix/X{display}")
    except FileNotFoundError:
        pass
    try:
        with open(f"/tmp/.X{display}-lock") as lock:
            if lock.read().strip() == xvfb:
                left.append(f"/tmp/.X{display}-lock")
    except FileNotFoundError:
        pass
    return left + ([scratch] if os.path.exists(scratch) else [])


def alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class RunIsolatedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Orphans of a killed runner come here and are reaped, not left as zombies.
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def test_nothing_is_left_however_the_run_ends(self):
        for name, ending, limit, sig, status, said in CASES:
            with self.subTest(name):
                runner = subprocess.Popen(
                    [sys.executable, RUNNER, "--xvfb", "--timeout", str(limit), "--",
                     "bash", "-c", PROBE, "probe", ending],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True)
                display, tmpdir, token, *pids = runner.stdout.readline().split()
                display = display.lstrip(":")
                self.assertTrue(display.isdigit(), "the probe had no display")
                socket, marked = made_by_this_run(display, token)
                xvfb = [str(pid) for pid in marked if command_name(pid) == "Xvfb"]
                self.assertEqual(len(xvfb), 1, f"the run's Xvfb among its processes {marked}")
                pids = sorted({*pids, *map(str, marked)})
                if sig:
                    runner.send_signal(sig)
                self.assertEqual(runner.wait(timeout=limit + GONE_TIMEOUT), status)
                self.assertEqual(runner.stderr.read(), said)
                runner.stdout.close()
                runner.stderr.close()
                deadline = time.monotonic() + GONE_TIMEOUT
                while time.monotonic() < deadline:
                    reap_children()
                    left_files = left_of_this_run(display, socket, xvfb[0], os.path.dirname(tmpdir))
                    left_pids = [pid for pid in pids if alive(pid)]
                    if not left_files and not left_pids:
                        break
                    time.sleep(0.1)
                self.assertEqual(left_files, [], "files left behind")
                self.assertEqual(left_pids, [], "processes left behind")

    def test_own_pids_hide_the_machine_and_end_with_the_test(self):
        # A process outside by a name of its own (as another Orca of the user would be);
        # inside, the probe looks for it by that name, as Orca does, and leaves a
        # detached process behind.
        folder = tempfile.mkdtemp()
        try:
            outside_name = os.path.join(folder, "heat2d-outside")
            shutil.copy("/bin/sleep", outside_name)
            outside = subprocess.Popen([outside_name, "300"])
            detached = f"sleep 300.{os.getpid()}"  # a command line of this test only
            probe = (f'setsid {detached} </dev/null >/dev/null 2>&1 & '
                     'echo "$$ $(pgrep -x heat2d-outside | wc -l)"')
            run = subprocess.run(
                [sys.executable, RUNNER, "--own-pids", "--timeout", "60", "--",
                 "bash", "-c", probe], stdin=subprocess.DEVNULL, capture_output=True,
                text=True, timeout=GONE_TIMEOUT + 60, check=True)
            self.assertEqual(run.stdout.split(), ["1", "0"],
                             "the test is its namespace's first process and sees no other")
            self.assertTrue(alive(outside.pid), "the process outside was disturbed")
            outside.kill()
            outside.wait()
        finally:
            shutil.rmtree(folder)
        # The detached sleep ended with the namespace.
        left = subprocess.run(["pgrep", "-f", "-x", detached], capture_output=True, text=True)
        self.assertEqual(left.stdout, "", "a process of the run outlived it")


if __name__ == "__main__":
    unittest.main(verbosity=2)
