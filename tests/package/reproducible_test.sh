#!/usr/bin/env bash
# The same commit builds the same bytes: the Debian package and the page's folder
# build-web/page/, as scripts/package and scripts/web make them, are built a second time
# from a clone of the commit in another folder, later, in another time zone, locale and
# umask, and compared byte for byte; the first file that differs is named. Uncommitted
# changes and new files are carried into the clone, so that both builds have the same
# sources. The clone and its builds are in build/reproducible/, removed afterwards, also
# when this script is killed.
# Usage: tests/package/reproducible_test.sh   (the test reproducible_builds of build/)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
source_dir=$(pwd)
work=$source_dir/build/reproducible  # the second build: clone, build trees, package
OTHER_TZ=Pacific/Kiritimati          # UTC+14: another time zone, and mostly another date
OTHER_LOCALE=C                       # the second build's LC_ALL (the first runs in the caller's)
OTHER_UMASK=077                      # the second build's umask (the first runs with the caller's)

# Removed at the end; if this script is killed, once it and the builds have ended.
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
remove_when_all_ended "$work"

# The first build: the package and the page from this tree, by scripts/package and
# scripts/web themselves, so that what they ship is what is compared.
first_build() {
    local name=$1
    shift
    "$@" >"$work/first-$name.log" 2>&1 ||
        { echo "FAIL: $* failed:" >&2; tail -n 30 "$work/first-$name.log" >&2; return 1; }
}
first_build package scripts/package
first_build page scripts/web --no-serve
mkdir "$work/first"
cp build/heat2d_*.deb "$work/first/"

# The clone, with this tree's changes to the commit, made with the second build's umask.
if ! git diff --quiet HEAD; then
    echo "Building uncommitted changes into both builds"
fi
(umask "$OTHER_UMASK" && clone_tree_as_it_stands "$source_dir" "$work/source")

# The second build, the package and the page at once, each from the clone's own scripts.
# Only what they need is built: no tests, benchmarks or tools (make_deb builds the
# package's contents in a new tree without them).
second_build() {
    local name=$1 commands=$2
    (cd "$work/source" && umask "$OTHER_UMASK" && TZ=$OTHER_TZ LC_ALL=$OTHER_LOCALE \
        bash -c "set -euo pipefail; source scripts/lib.sh; $commands") >"$work/$name.log" 2>&1 ||
        { echo "FAIL: the second build of the $name failed:" >&2; tail -n 30 "$work/$name.log" >&2; return 1; }
}
jobs=$(nproc)
second_build package "make_deb ../build ../second" &
package_build=$!
second_build page "cmake -S . -B ../build-web \"\${WEB_BUILD_OPTIONS[@]}\"
    cmake --build ../build-web -j $jobs --target web_page" &
page_build=$!
status=0
wait "$package_build" || status=1
wait "$page_build" || status=1
[ "$status" -eq 0 ] || exit 1

deb=$(cd "$work/first" && ls heat2d_*.deb)
/usr/bin/python3 tests/package/compare_builds.py deb "$work/first/$deb" "$work/second/$deb" || status=1
/usr/bin/python3 tests/package/compare_builds.py folder build-web/page "$work/build-web/page" || status=1
exit "$status"
