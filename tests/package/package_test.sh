#!/usr/bin/env bash
# The Debian package as a user gets it, the one scripts/package made and checked (the
# package stage's run of the README's commands hands it over): unpacked into a scratch
# root with dpkg-deb -x, and the unpacked program started on a private virtual X server,
# where it must show its window and print nothing.
# Usage: tests/package/package_test.sh PACKAGE.deb
set -euo pipefail
deb=$1
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"

scratch=$(mktemp -d)
trap 'stop_processes "${HEAT2D_PID:-}" "${XVFB_PID:-}"; rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
start_private_xvfb
"${TIED_TO_THIS_SHELL[@]}" "$root/usr/bin/heat2d" >"$scratch/output" 2>&1 &
HEAT2D_PID=$!
[ -n "$(wait_for_heat2d_window)" ] || fail "the unpacked program showed no window"
kill -0 "$HEAT2D_PID" || fail "the unpacked program ended"
[ ! -s "$scratch/output" ] || fail "the unpacked program printed: $(cat "$scratch/output")"
echo "package ok: $(basename "$deb")"
