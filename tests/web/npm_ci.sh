#!/bin/sh
# Installs the npm packages of the page's browser tests (package.json and its lockfile
# beside this script), or those of PACKAGE_DIR (the lint's, tests/lint/), into
# DIR/node_modules with npm ci, unless they are there already from the same files.
# Each package is checked against the lockfile's hash, and no package's install script
# runs. npm's cache and logs go into DIR/npm-cache, not the user's home.
# Usage: npm_ci.sh DIR [PACKAGE_DIR]
set -eu
here=${2:-$(dirname "$0")}
mkdir -p "${1:?usage: npm_ci.sh DIR}"
target=$(cd "$1" && pwd)
stamp=$target/node_modules/.installed-from  # the package files of the last good install

# The lockfile names packages by name, version and hash only, never a download address:
# .npmrc keeps npm from writing them.
if grep -q '"resolved"' "$here/package-lock.json"; then
    echo "$here/package-lock.json holds download addresses; remake it beside its .npmrc" >&2
    exit 1
fi
if [ -f "$stamp" ] && cat "$here/package.json" "$here/package-lock.json" | cmp -s - "$stamp"; then
    exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$here/.npmrc" "$target/"
cd "$target"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --cache "$target/npm-cache"
cat package.json package-lock.json >"$stamp"
