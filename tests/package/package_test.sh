#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from the build tree given as
# the first argument, checked by packaging/check-deb (lintian, files, dependencies,
# metadata, manual page), unpacked into a scratch root with dpkg-deb -x, and the
# unpacked program started on a private virtual X server.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/lib.sh"

scratch=$(mktemp -d)
trap 'stop_processes "${HEAT2D_PID:-}" "${XVFB_PID:-}"; rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/heat2d_*.deb)
"$source_dir/packaging/check-deb" "$deb"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
start_private_xvfb
"${TIED_TO_THIS_SHELL[@]}" "$root/usr/bin/heat2d" >"$scratch/output" 2>&1 &
HEAT2D_PID=$!
[ -n "$(wait_for_heat2d_window)" ] || fail "the unpacked program showed no window"
kill -0 "$HEAT2D_PID" || fail "the unpacked program ended"
[ ! -s "$scratch/output" ] || fail "the unpacked program printed: $(cat "$scratch/output")"
echo "package ok: $(basename "$deb")"
