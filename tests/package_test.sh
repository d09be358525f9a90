#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from the build tree given as
# the first argument, unpacked into a scratch root with dpkg-deb -x, its dependencies
# and files checked, and the unpacked program started on a private virtual X server.
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../scripts/lib.sh"

scratch=$(mktemp -d)
trap 'kill "${HEAT2D_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/heat2d_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for runtime in libglut3.12 libopengl0 libglx0 libhwy1; do
    grep -q "\b$runtime\b" <<<"$depends" || fail "no dependency on $runtime"
done
grep -q -- "-dev\b" <<<"$depends" && fail "depends on a development package"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
expected=(./usr/bin/heat2d ./usr/share/applications/heat2d.desktop
    ./usr/share/icons/hicolor/128x128/apps/heat2d.png)
actual=$(cd "$root" && find . -type f | sort)
[ "$actual" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "unexpected files: $actual"
[ -x "$root/usr/bin/heat2d" ] || fail "heat2d is not executable"
desktop-file-validate "$root/usr/share/applications/heat2d.desktop" || fail "invalid desktop entry"
file "$root/usr/share/icons/hicolor/128x128/apps/heat2d.png" | grep -q "PNG image data, 128 x 128" ||
    fail "the icon is not a 128 x 128 PNG"
if ldd "$root/usr/bin/heat2d" | grep -q "not found"; then
    fail "unresolved libraries: $(ldd "$root/usr/bin/heat2d" | grep 'not found')"
fi

start_private_xvfb
"$root/usr/bin/heat2d" >"$scratch/output" 2>&1 &
HEAT2D_PID=$!
[ -n "$(wait_for_heat2d_window)" ] || fail "the unpacked program showed no window"
kill -0 "$HEAT2D_PID" || fail "the unpacked program ended"
[ ! -s "$scratch/output" ] || fail "the unpacked program printed: $(cat "$scratch/output")"
echo "package ok: $(basename "$deb")"
