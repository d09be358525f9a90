# Shared by the project's scripts: installing missing Debian packages, building,
# and a private virtual X server. Sourced, not run.
# shellcheck shell=bash disable=SC2034  # what it sets is for the scripts that source it

HEAT2D_TITLE="partielle Differentialgleichungen"
# Building the program; its tests and benchmarks in build/ need TEST_BUILD_PACKAGES too
# (GoogleTest, Google Benchmark, and Xlib for the real-display tests).
BUILD_PACKAGES=(cmake make g++ pkg-config freeglut3-dev libgl-dev libgl1-mesa-dri libhwy-dev)
TEST_BUILD_PACKAGES=(libgtest-dev libbenchmark-dev libx11-dev)
DISPLAY_PACKAGES=(xvfb xdotool x11-utils imagemagick)
WEB_PACKAGES=(cmake make emscripten libhwy-dev python3 python3-markdown python3-pil googletest)
# The page's tests: Chromium, Firefox ESR (driven by puppeteer-core under node) and
# WebKit (MiniBrowser and WebKitWebDriver, on Xvfb), all with Mesa's software GL; and
# the page heard through Orca, with its own session and accessibility buses, the
# desktop's settings (dconf), speech-dispatcher and real keys from xdotool.
WEB_TEST_PACKAGES=(chromium chromium-driver python3-selenium python3-pil
    firefox-esr nodejs webkit2gtk-driver xvfb libegl1 libgl1-mesa-dri
    orca speech-dispatcher dbus-daemon dbus-bin at-spi2-core dconf-service
    dconf-gsettings-backend libglib2.0-bin xdotool)
# node and npm, which installs the npm packages (the page's tests' puppeteer-core, the
# lint's eslint): Debian's npm, unless node came with one of its own (as NodeSource's
# nodejs does, which refuses Debian's npm package beside it).
# Listed (HEAT2D_LIST_PACKAGES=1), npm is named as a fresh Debian 12 needs it.
NODE_PACKAGES=(nodejs)
if [ "${HEAT2D_LIST_PACKAGES:-0}" = 1 ] || ! command -v npm >/dev/null; then
    NODE_PACKAGES+=(npm)
fi
WEB_TEST_PACKAGES+=("${NODE_PACKAGES[@]}")
# Building and checking the Debian package: cpack's dependency scan needs dpkg-dev and
# file; the checks need lintian, appstream, desktop-file-utils and man-db, and python3
# runs the build comparison and the checkers' own tests.
PACKAGE_PACKAGES=(dpkg-dev file lintian appstream desktop-file-utils man-db python3)

# Put before a command started in the background so that it ends when this script's
# process ends, however it ends: the kernel sends it SIGKILL then.
TIED_TO_THIS_SHELL=(setpriv --pdeathsig KILL --)

# Installs those of the named Debian packages that are not installed yet. Each command
# calls it once, before it does anything else: so with HEAT2D_LIST_PACKAGES=1 it prints
# them all instead, one a line, and ends the command there (scripts/packages asks so).
ensure_packages() {
    local missing=() package
    if [ "${HEAT2D_LIST_PACKAGES:-0}" = 1 ]; then
        printf '%s\n' "$@"
        exit 0
    fi
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    # Wait for another apt or dpkg run to finish instead of failing on its lock.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    as_root apt-get "${wait_for_lock[@]}" update -q
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
}

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Prints the command given as the user running this script would run it as root: as it
# is for root, after sudo where sudo is installed, and else with a note that it needs root.
show_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "$*"
    elif command -v sudo >/dev/null; then
        echo "sudo $*"
    else
        echo "$* (as root)"
    fi
}

# Lets dpkg install packages of another architecture (for example arm64) next to the
# machine's own, once; ensure_packages then fetches its package lists.
ensure_foreign_architecture() {
    local arch=$1
    if [ "${HEAT2D_LIST_PACKAGES:-0}" = 1 ]; then
        return 0
    fi
    if dpkg --print-foreign-architectures | grep -qx "$arch"; then
        return 0
    fi
    echo "Adding the $arch architecture to dpkg"
    as_root dpkg --add-architecture "$arch"
}

# Every build fails on a compiler warning, the program's as the tests'.
WARNINGS_AS_ERRORS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# The options of build/ that every object is compiled with, the same whichever script
# builds it, so that none of them compiles again what another compiled. Installing (and
# so packing) builds nothing first: make_deb builds what the package holds.
BUILD_OPTIONS=(-DCMAKE_BUILD_TYPE=Release "$WARNINGS_AS_ERRORS" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)
# build/ with its tests and benchmarks, as scripts/test and scripts/bench build it.
BUILD_ALL_OPTIONS=("${BUILD_OPTIONS[@]}" -DBUILD_TESTING=ON -DHEAT2D_BENCHMARKS=ON)

# Configures the build tree $1 with the cache options after it, unless it is already
# configured with each of them: then the build alone runs, and redoes nothing it need not.
# TargetDirectories.txt is written only by a configuration that succeeded. Run from the
# source folder, as every script is.
configure_tree() {
    local tree=$1 option name value
    shift
    if [ -f "$tree/CMakeFiles/TargetDirectories.txt" ]; then
        for option in "$@"; do
            name=${option#-D}
            value=${name#*=}
            name=${name%%=*}
            if [ "$(sed -n "s/^${name}:[A-Z]*=//p" "$tree/CMakeCache.txt")" != "$value" ]; then
                cmake -S . -B "$tree" "$@"
                return
            fi
        done
        return 0
    fi
    cmake -S . -B "$tree" "$@"
}

# Builds everything in build/: the program as build/heat2d, its tests and benchmarks.
build_release() {
    configure_tree build "${BUILD_ALL_OPTIONS[@]}"
    cmake --build build -j "$(nproc)"
}

# Builds only the targets named after the build tree $1 (build/, or another of the same
# options): the program is heat2d, at the top of the tree. A new tree is configured
# without the tests and benchmarks, whose libraries need not be installed then; a tree
# configured already keeps them as it has them.
build_targets() {
    local tree=$1 scope=()
    shift
    if [ ! -f "$tree/CMakeFiles/TargetDirectories.txt" ]; then
        scope=(-DBUILD_TESTING=OFF -DHEAT2D_BENCHMARKS=OFF)
    fi
    configure_tree "$tree" "${BUILD_OPTIONS[@]}" "${scope[@]}"
    cmake --build "$tree" -j "$(nproc)" --target "$@"
}

# The one set of options of build-web/, the browser build: the page and the core's unit
# tests. Debian's emscripten toolchain file is named directly rather than through
# emcmake, whose choice of test runner passes node a flag that newer node versions
# refuse; the toolchain file alone runs the tests with plain node. Every script
# configures build-web/ the same way, so none of them reconfigures it after another.
WEB_BUILD_OPTIONS=(-DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    -DCMAKE_BUILD_TYPE=Release -DHEAT2D_DESKTOP=OFF -DBUILD_TESTING=ON "$WARNINGS_AS_ERRORS")

# Configures build-web/ and builds the targets named (all of them when none is named).
build_web() {
    local targets=()
    if [ "$#" -gt 0 ]; then
        targets=(--target "$@")
    fi
    configure_tree build-web "${WEB_BUILD_OPTIONS[@]}"
    cmake --build build-web -j "$(nproc)" "${targets[@]}"
}

# Starts Xvfb on a free display number and exports DISPLAY; XVFB_PID is its process.
# The server reports its number through a pipe, so no file is made for it. It is sent
# SIGTERM, not SIGKILL, if this shell dies, so that it removes its socket as it ends.
start_private_xvfb() {
    local report number
    exec {report}< <(exec setpriv --pdeathsig TERM -- \
        Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    XVFB_PID=$!
    if ! read -r -t 10 -u "$report" number; then
        echo "Xvfb did not start" >&2
        exec {report}<&-
        stop_processes "$XVFB_PID"
        return 1
    fi
    exec {report}<&-
    export DISPLAY=":$number"
}

# Ends background processes of this shell one after another, each with SIGTERM (SIGKILL
# if it is still there after 5 seconds), and waits for each: an Xvfb has then removed
# its socket before the script goes on or ends. For the EXIT trap of the scripts.
stop_processes() {
    local pid tries
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || continue
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# The window id of the program's window, waiting up to 20 seconds for it.
wait_for_heat2d_window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^${HEAT2D_TITLE}\$" | head -n 1
}

# Paints a short stroke into the window with xdotool: a press, then a wave of drag
# positions from left to right, then the release.
paint_demo_stroke() {
    local window=$1 steps=() i x y
    for i in $(seq 0 140); do
        x=$((60 + i * 2))
        y=$(awk -v i="$i" 'BEGIN { printf "%d", 200 - 70 * sin(i / 140 * 6.2832) }')
        steps+=(mousemove --window "$window" "$x" "$y")
        if [ "$i" -eq 0 ]; then
            steps+=(mousedown 1)
        fi
    done
    xdotool "${steps[@]}" mouseup 1
}

# The drawing of the animated demo: a few presses, held a moment each, then a slow
# drag across the field. Arguments: the window id.
paint_demo_drawing() {
    local window=$1 steps=() i x y
    for point in "110 110" "290 110" "200 170"; do
        read -r x y <<<"$point"
        steps+=(mousemove --window "$window" "$x" "$y" click --repeat 12 --delay 25 1 sleep 0.3)
    done
    steps+=(mousemove --window "$window" 80 250 mousedown 1)
    for i in $(seq 0 60); do
        x=$((80 + i * 4))
        y=$(awk -v i="$i" 'BEGIN { printf "%d", 250 + 70 * sin(i / 60 * 3.1416) }')
        steps+=(mousemove --window "$window" "$x" "$y" sleep 0.02)
    done
    xdotool "${steps[@]}" mouseup 1
}

# Makes the folder $2 a clone of the git checkout $1 (a path) with the checkout's
# uncommitted changes and new files (those git does not ignore): the tree as it stands,
# without its build trees, as a clean clone of it would be.
clone_tree_as_it_stands() {
    local source=$1 target=$2
    git clone -q --shared --no-checkout "$source" "$target"
    git -C "$target" checkout -q --detach "$(git -C "$source" rev-parse HEAD)"
    if ! git -C "$source" diff --quiet HEAD; then
        git -C "$source" diff --binary HEAD | git -C "$target" apply --binary
    fi
    git -C "$source" ls-files -z --others --exclude-standard |
        tar -c -C "$source" --null -T - | tar -x --no-same-permissions -C "$target"
}

# Removes the folder $1 once this shell and every process it started have ended, however
# they end: a guard in a session of its own, deaf to the signals that end the shell,
# waits until no process holds its pipe any more. For a test's scratch folder that
# processes it started (builds, a program, a server) may still be writing into when the
# test is killed; the test's own EXIT trap removes the folder when it ends normally.
remove_when_all_ended() {
    # shellcheck disable=SC2016  # "$1" is the guard's own
    exec {REMOVAL_GUARD}> >(exec setsid sh -c 'trap "" INT TERM HUP; cat >/dev/null; rm -rf "$1"' guard "$1")
}

# Builds what the package holds in the build tree $1 (build_targets) and packs it into the
# Debian package $2/heat2d_<version>_<arch>.deb with cpack: the one way the package is made,
# by scripts/package and every check of it. Every time in it, of the archive's members and
# of the files inside, is SOURCE_DATE_EPOCH: as given, else the time of the commit checked
# out here (as Debian's tools take it), else, outside a git checkout, the date of the
# changelog's last entry. Its files' modes are Debian's whatever the caller's umask (cpack
# gives the archive's own members the mode they are written with), as dpkg-buildpackage
# sets it too. The rest of the build depends on no time, path, user, locale or time zone.
# Run from the source folder, as every script is.
PACKAGE_TARGETS=(heat2d gzipped_documents)
make_deb() {
    local tree=$1 out=$2 epoch=${SOURCE_DATE_EPOCH:-}
    build_targets "$tree" "${PACKAGE_TARGETS[@]}"
    if [ -z "$epoch" ] && [ -e .git ] && command -v git >/dev/null; then
        epoch=$(git log -1 --format=%ct)
    fi
    if [ -z "$epoch" ]; then
        epoch=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
    fi
    (umask 022 && cd "$tree" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB -B "$out" >/dev/null)
}
