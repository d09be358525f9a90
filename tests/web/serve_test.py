#!/usr/bin/python3
"""scripts/web's server: it serves the page's folder and nothing around it; with its
first port taken it serves at the next free one and says where; with every port it tries
taken it fails with one clear line and a non-zero status. The ports are held by this
test's own sockets, in a block found free; the server it starts dies with it, however the
test ends.

Usage: serve_test.py   (the page must be built in build-web/page/)
"""

import http.client
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PORTS_TRIED = 20  # as scripts/serve_folder.py tries them
START_TIMEOUT = 120  # seconds for scripts/web to check its packages and its build


def hold(port):
    """A socket bound to the port on the loopback, or None if something else has it."""
    held = socket.socket()
    try:
        held.bind(("127.0.0.1", port))
    except OSError:
        held.close()
        return None
    held.listen()
    return held


def free_block(count):
    """Holds count consecutive free ports; returns the first port and the sockets."""
    for first in range(20000, 60000, 97):
        sockets = []
        for port in range(first, first + count):
            held = hold(port)
            if held is None:
                break
            sockets.append(held)
        if len(sockets) == count:
            return first, sockets
        for held in sockets:
            held.close()
    raise RuntimeError("no block of free ports on the loopback")


def start_web(first_port):
    """scripts/web serving, killed when this process ends (parent-death signal)."""
    environment = dict(os.environ, HEAT2D_WEB_PORT=str(first_port))
    return subprocess.Popen(
        ["setpriv", "--pdeathsig", "KILL", "--", os.path.join(ROOT, "scripts", "web")],
        env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True, start_new_session=True)


def first_line_starting(process, prefix):
    """The first line of the process's output that starts with prefix, or None if it ends
    or START_TIMEOUT passes first."""
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line)
        lines.put(None)

    process.reader = threading.Thread(target=read, daemon=True)
    process.reader.start()
    while True:
        try:
            line = lines.get(timeout=START_TIMEOUT)
        except queue.Empty:
            return None
        if line is None or line.startswith(prefix):
            return line


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    if hasattr(process, "reader"):
        process.reader.join(timeout=10)  # it ends at the end of the output
    process.stdout.close()
    process.stderr.close()


class ServeTest(unittest.TestCase):
    def test_a_taken_port_moves_the_server_to_the_next_free_one(self):
        first, sockets = free_block(2)
        sockets[1].close()  # first + 1 is the free one
        try:
            web = start_web(first)
            self.addCleanup(stop, web)
            line = first_line_starting(web, "Serving it at ")
            self.assertIsNotNone(line, "scripts/web did not say where it serves")
            announced = line.split()[3]
            self.assertEqual(announced, f"http://127.0.0.1:{first + 1}/", "the address printed")
            with urllib.request.urlopen(announced + "index.html", timeout=10) as answer:
                self.assertEqual(answer.status, 200)
                self.assertIn(b"<canvas id=\"canvas\"", answer.read())
        finally:
            sockets[0].close()

    def test_only_the_page_folder_is_served(self):
        # The build tree around the page stays private, however the path is spelt.
        first, sockets = free_block(1)
        sockets[0].close()
        web = start_web(first)
        self.addCleanup(stop, web)
        line = first_line_starting(web, "Serving it at ")
        self.assertIsNotNone(line, "scripts/web did not say where it serves")
        port = int(line.split()[3].rstrip("/").rsplit(":", 1)[1])
        for path, status in (("/index.html", 200), ("/sw.js", 200), ("/CMakeCache.txt", 404),
                             ("/../CMakeCache.txt", 404), ("/%2e%2e/CMakeCache.txt", 404),
                             ("/..%2fCMakeCache.txt", 404), ("/page/index.html", 404)):
            with self.subTest(path=path):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                self.addCleanup(connection.close)
                connection.request("GET", path)
                answer = connection.getresponse()
                answer.read()
                self.assertEqual(answer.status, status)

    def test_every_port_taken_fails_clearly_with_a_non_zero_status(self):
        first, sockets = free_block(PORTS_TRIED)
        try:
            web = start_web(first)
            self.addCleanup(stop, web)
            web.wait(timeout=START_TIMEOUT)
            errors = web.stderr.read().strip().splitlines()
        finally:
            for held in sockets:
                held.close()
        self.assertNotEqual(web.returncode, 0)
        self.assertEqual(errors[-1],
                         f"scripts/web: ports {first} to {first + PORTS_TRIED - 1} on 127.0.0.1 "
                         "are all taken; stop what uses one of them, or set HEAT2D_WEB_PORT "
                         "to try others")
        self.assertNotIn("Traceback", "\n".join(errors))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
