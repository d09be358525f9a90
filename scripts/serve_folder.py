#!/usr/bin/python3
"""Serves a folder over http on the loopback, at the first free port from FIRST_PORT on,
until interrupted; prints the address it serves at. Fails with one clear line and
status 1 when none of the ports tried is free. Used by scripts/web.

Usage: serve_folder.py FOLDER FIRST_PORT
"""

import errno
import functools
import http.server
import sys

PORTS_TRIED = 20  # FIRST_PORT and the ports after it
HOST = "127.0.0.1"


def bind(folder, first_port):
    """The server on the first free port of the range, or None if all are taken."""
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    for port in range(first_port, min(first_port + PORTS_TRIED, 65536)):
        try:
            return http.server.ThreadingHTTPServer((HOST, port), handler)
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, first_port = sys.argv[1], int(sys.argv[2])
    last_port = min(first_port + PORTS_TRIED, 65536) - 1
    try:
        server = bind(folder, first_port)
    except OSError as error:
        sys.exit(f"scripts/web: cannot serve on {HOST}: {error.strerror}")
    if server is None:
        sys.exit(f"scripts/web: ports {first_port} to {last_port} on {HOST} are all taken; "
                 "stop what uses one of them, or set HEAT2D_WEB_PORT to try others")
    port = server.server_address[1]
    print(f"Serving it at http://{HOST}:{port}/ (Ctrl-C stops).", flush=True)
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
