#!/usr/bin/env bash
# Tests leave the user's home and /tmp as they found them. "snapshot FILE" lists both;
# "compare FILE" lists them again and fails naming what appeared, changed or went away
# in the home since, and what appeared in /tmp (a new folder once, not everything in
# it). What /tmp held before the tests is other programs' (a shell's or a CI runner's
# files, which they may write to or remove meanwhile), or a killed earlier run's, which
# a test may clear: only what is new there is a trace of the tests. The home is $HOME
# and, where it differs, the one in the password database, which Mesa uses past HOME;
# the repository is left out where it lies inside it. Files are listed with size and
# modification time, anything else by name and type: a folder's own time changes when a
# file is made and removed in it, which leaves nothing behind. /tmp is listed at its top
# and in X's socket folder, where an X server left behind would show.
# Usage: trace_check.sh snapshot FILE | trace_check.sh compare FILE
# HEAT2D_TRACE_TMP (default /tmp) is the temporary folder listed. This script's own test
# (checkers_test.py) points it at a scratch folder, and HOME and, by a stand-in getent
# on the PATH, the password database's home at two more.
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
TMP_DIR=${HEAT2D_TRACE_TMP:-/tmp}
X_SOCKETS=$TMP_DIR/.X11-unix  # X's socket folder
SHOWN=40     # changes named at most; the rest are counted

# Every entry under $1 (down to depth $2, when given) as "path<TAB>what".
list_tree() {
    local depth=()
    [ -z "${2:-}" ] || depth=(-maxdepth "$2")
    # Entries may vanish while find walks (other programs' files): that is no error here.
    find "$1" -mindepth 1 "${depth[@]}" -path "$repository" -prune -o \
        -type f -printf '%p\tfile %s bytes, modified %T@\n' -o \
        -type l -printf '%p\tlink to %l\n' -o -printf '%p\t%y\n' 2>/dev/null || true
}

# Both homes (once, when they are one) and the temporary folder, sorted. sort keeps its
# temporary files beside the listing, not in /tmp.
list_all() {
    local homes=() home
    for home in "$HOME" "$(getent passwd "$(id -u)" | cut -d: -f6)"; do
        if [ -n "$home" ] && [ -d "$home" ]; then
            home=$(cd "$home" && pwd -P)
            [ "$home" = / ] || [ "${homes[0]:-}" = "$home" ] || homes+=("$home")
        fi
    done
    for home in "${homes[@]}"; do
        list_tree "$home"
    done
    # X's socket folder is made by the first X server and kept for every later one, as
    # at a system's start: only what is in it counts.
    list_tree "$TMP_DIR" 1 | grep -v -x -F "$(printf '%s\td' "$X_SOCKETS")" || true
    [ ! -d "$X_SOCKETS" ] || list_tree "$X_SOCKETS" 1
}

sorted() {
    LC_ALL=C sort -T "$sort_dir"
}

sort_dir=$(dirname "${2:-.}")
case "${1:-} ${2:+file}" in
    "snapshot file")
        list_all | sorted >"$2"
        ;;
    "compare file")
        changes=$(list_all | sorted | LC_ALL=C awk -F'\t' -v tmp="$TMP_DIR/" '
            NR == FNR { before[$1] = $2; next }
            !($1 in before) { print $1 "\tappeared"; next }
            index($1, tmp) == 1 { delete before[$1]; next }
            before[$1] != $2 { print $1 "\tchanged (" before[$1] " before, " $2 " now)" }
            { delete before[$1] }
            END { for (path in before) if (index(path, tmp) != 1) print path "\twent away" }' "$2" - |
            sorted | LC_ALL=C awk -F'\t' '
            # A path inside one already named is left out.
            top != "" && index($1, top "/") == 1 { next }
            { top = $1; print "  " $1 ": " $2 }')
        if [ -n "$changes" ]; then
            echo "FAIL: the tests changed the home folder or $TMP_DIR:" >&2
            head -n "$SHOWN" <<<"$changes" >&2
            count=$(wc -l <<<"$changes")
            [ "$count" -le "$SHOWN" ] || echo "  and $((count - SHOWN)) more" >&2
            exit 1
        fi
        echo "The home folder and $TMP_DIR are as they were."
        ;;
    *)
        echo "usage: trace_check.sh snapshot FILE | trace_check.sh compare FILE" >&2
        exit 2
        ;;
esac
