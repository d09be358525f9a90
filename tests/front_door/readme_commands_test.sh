#!/usr/bin/env bash
# The README's commands as a user runs them: from the top of a clean clone of this tree
# (with its uncommitted changes and new files), one stage's commands a run, each checked
# for what the README promises.
#   run      scripts/run without a display: the screenshot build/heat2d.png shows heat;
#            scripts/test desktop's build after it compiles none of what it compiled, and
#            it compiled only the program; scripts/run with a display (a private Xvfb):
#            the program's window appears with its title
#   web      scripts/web --no-serve builds the page into build-web/page/; scripts/web
#            serves that page at the address it prints
#   package  scripts/package: its last line is the command that installs the package it
#            names, which exists; the package unpacked and started (package_test.sh)
# The clone is WORK/heat2d, with the commands' temporary files and caches beside it; WORK
# is removed at the end, also when this script is killed (once all it started has ended).
# Usage: tests/front_door/readme_commands_test.sh run|web|package WORK
set -euo pipefail
stage=$1
work=$2
cd "$(dirname "$0")/../.."
source scripts/lib.sh
source_dir=$(pwd)
clone=$work/heat2d
SERVE_TIMEOUT=60  # seconds for scripts/web to print its address once the page is built

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

BACKGROUND=()  # processes started in the background, stopped at the end
rm -rf "$work"
mkdir -p "$work/tmp" "$work/cache"
trap 'stop_processes "${BACKGROUND[@]}"; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
remove_when_all_ended "$work"
clone_tree_as_it_stands "$source_dir" "$clone"
# The commands' temporary files and caches (Mesa's shader cache) in WORK, not in /tmp or
# the home folder; and no display but the test's own.
export TMPDIR=$work/tmp XDG_CACHE_HOME=$work/cache
unset DISPLAY

# Runs a README command from the top of the clone, its output in WORK/$1.log; it ends if
# this script ends. Fails with the command's last lines if it fails.
readme_command() {
    local log=$work/$1.log
    shift
    if ! (cd "$clone" && exec "${TIED_TO_THIS_SHELL[@]}" "$@") >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        fail "$* failed in a clean clone (its last lines above)"
    fi
}

# The objects a build's output says it compiled, one a line, sorted.
compiled_objects() {
    sed -n 's/.*Building CXX object \([^ ]*\)$/\1/p' "$1" | sort -u
}

check_run() {
    readme_command run scripts/run
    local screenshot=$clone/build/heat2d.png heat
    [ -f "$screenshot" ] || fail "scripts/run: no screenshot at build/heat2d.png"
    # The colour ramp runs from cold blue, which has no red, through purple to red: the
    # painted cells are those with some red.
    heat=$(convert "$screenshot" -fx 'r > 0.05 ? 1 : 0' -format '%[fx:mean]' info:) ||
        fail "scripts/run: build/heat2d.png is no picture"
    awk -v f="$heat" 'BEGIN { exit !(f >= 0.002 && f <= 0.5) }' ||
        fail "scripts/run: build/heat2d.png shows no painted stroke (a share of $heat of its" \
            "pixels is heat; a stroke with the cold field around it is 0.002 to 0.5)"
    compiled_objects "$work/run.log" >"$work/run.objects"
    [ -s "$work/run.objects" ] || fail "scripts/run's output names no object it compiled"
    if grep -v '^src/' "$work/run.objects" >"$work/run.extra"; then
        fail "scripts/run built more than the program: $(paste -sd ' ' "$work/run.extra")"
    fi

    # scripts/test desktop's build, as the stage makes it (HEAT2D_BUILD_ONLY: no test runs).
    readme_command test-build env HEAT2D_BUILD_ONLY=1 scripts/test desktop
    compiled_objects "$work/test-build.log" >"$work/test-build.objects"
    if comm -12 "$work/run.objects" "$work/test-build.objects" >"$work/twice" && [ -s "$work/twice" ]; then
        fail "scripts/test desktop compiled again what scripts/run had compiled:" \
            "$(paste -sd ' ' "$work/twice")"
    fi

    start_private_xvfb
    BACKGROUND+=("$XVFB_PID")
    (cd "$clone" && exec "${TIED_TO_THIS_SHELL[@]}" scripts/run) >"$work/run-display.log" 2>&1 &
    BACKGROUND=("$!" "${BACKGROUND[@]}")
    if [ -z "$(wait_for_heat2d_window)" ]; then
        tail -n 30 "$work/run-display.log" >&2
        fail "scripts/run with a display: no window titled \"$HEAT2D_TITLE\" appeared"
    fi
    kill -0 "${BACKGROUND[0]}" 2>/dev/null || fail "scripts/run with a display: the program ended by itself"
}

check_web() {
    local page=build-web/page
    readme_command web-no-serve scripts/web --no-serve
    [ -f "$clone/$page/index.html" ] || fail "scripts/web --no-serve: no page at $page/index.html"

    (cd "$clone" && exec "${TIED_TO_THIS_SHELL[@]}" scripts/web) >"$work/web.log" 2>&1 &
    BACKGROUND+=("$!")
    local address="" deadline=$((SECONDS + SERVE_TIMEOUT))
    while [ -z "$address" ] && [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "${BACKGROUND[0]}" 2>/dev/null || break
        address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/web.log" | head -n 1 || true)
        sleep 0.1
    done
    if [ -z "$address" ]; then
        tail -n 30 "$work/web.log" >&2
        fail "scripts/web printed no address to serve the page at"
    fi
    # Straight to the loopback, past any proxy of the environment.
    /usr/bin/python3 -c '
import sys, urllib.request
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
sys.stdout.buffer.write(opener.open(sys.argv[1], timeout=10).read())' "$address" >"$work/served.html" ||
        fail "scripts/web: nothing could be fetched from the address it printed, $address"
    cmp -s "$work/served.html" "$clone/$page/index.html" ||
        fail "scripts/web: $address serves something else than the page's $page/index.html"
}

check_package() {
    readme_command package scripts/package
    local last deb
    last=$(tail -n 1 "$work/package.log")
    deb=$(sed -n 's#^.*apt-get install \./\(build/heat2d_[^ ]*\.deb\)\( (as root)\)\{0,1\}$#\1#p' <<<"$last")
    [ -n "$deb" ] || fail "scripts/package: its last line is not the command that installs the" \
        "package (apt-get install ./build/heat2d_<version>_<arch>.deb): \"$last\""
    [ -f "$clone/$deb" ] || fail "scripts/package: no package at $deb, which its last line installs"
    tests/package/package_test.sh "$clone/$deb"
}

case $stage in
    run | web | package) "check_$stage" ;;
    *) fail "no commands \"$stage\" (run, web or package)" ;;
esac
echo "README commands ok: $stage"
