#!/usr/bin/env bash
# Times a newcomer's first scripts/run on a fresh Debian 12: debootstraps a minimal
# system into build/first-run-debian, and there, as root without a display, follows the
# README word for word: installs git, clones this repository's commit and runs
# scripts/run, timed. Then scripts/run again from an empty build/, the build and the run
# without the downloads, so that the difference is the downloads and installs. Prints
# the times, apt's download sizes and the processor. The system is removed at the end.
# Needs root and Debian's package servers (the first of this machine's apt sources, or
# debootstrap's default); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

if [ "$(id -u)" -ne 0 ]; then
    echo "tools/measure/first_run.sh: needs root (debootstrap, chroot)" >&2
    exit 2
fi
ensure_packages debootstrap git
root=$(pwd)/build/first-run-debian
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)

mounted=()
cleanup() {
    local point
    for point in "${mounted[@]}"; do
        umount "$point" 2>/dev/null || umount -l "$point" || true
    done
    # Never into a mount that is still there: only the system's own files.
    if grep -q " $root/" /proc/mounts; then
        echo "tools/measure/first_run.sh: left $root, something is still mounted in it" >&2
        return
    fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mount_in_root() {
    mount "$@"
    mounted=("${!#}" "${mounted[@]}")
}

rm -rf "$root"
mkdir -p "$root"
echo "Debootstrapping a minimal Debian 12 into $root ..."
debootstrap --variant=minbase bookworm "$root" ${mirror:+"$mirror"} >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
mount_in_root --bind /proc "$root/proc"
mount_in_root --bind /dev "$root/dev"
mount_in_root -t tmpfs tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The repository to clone: this checkout's commit, as a bare repository inside the system.
git clone -q --bare --no-local "$(pwd)" "$root/srv/heat2d.git"
git -C "$root/srv/heat2d.git" symbolic-ref HEAD "refs/heads/$(git rev-parse --abbrev-ref HEAD)"

# Runs a shell command in the fresh system as a newcomer's root shell: no display, no
# standard input. Prints the seconds it took.
in_root() {
    local start
    start=$(date +%s%N)
    chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb sh -c "$1" </dev/null >>"$root/root/first-run.log" 2>&1 ||
        { tail -n 30 "$root/root/first-run.log" >&2; return 1; }
    awk -v start="$start" -v end="$(date +%s%N)" 'BEGIN { printf "%.1f\n", (end - start) / 1e9 }'
}
echo "The README's commands in it, timed ..."
git_seconds=$(in_root 'apt-get update && apt-get install -y git')
clone_seconds=$(in_root 'cd /root && git clone -q /srv/heat2d.git heat2d')
first_seconds=$(in_root 'cd /root/heat2d && scripts/run')
again_seconds=$(in_root 'cd /root/heat2d && rm -rf build && scripts/run')
downloads=$(grep -o 'Need to get [^ ]* [kMG]B' "$root/root/first-run.log" | sed 's/Need to get //' | paste -sd ',' | sed 's/,/, /g')

echo "On $(date -u +%Y-%m-%d), $(lscpu | sed -n 's/^Model name: *//p') (family" \
    "$(lscpu | sed -n 's/^CPU family: *//p'), model $(lscpu | sed -n 's/^Model: *//p')," \
    "$(nproc) CPUs):"
echo "  apt-get update && apt-get install -y git: ${git_seconds} s"
echo "  git clone: ${clone_seconds} s"
echo "  the first scripts/run: ${first_seconds} s"
echo "  scripts/run again from an empty build/ (build and run alone): ${again_seconds} s"
echo "  so the downloads and installs took about" \
    "$(awk -v a="$first_seconds" -v b="$again_seconds" 'BEGIN { printf "%.1f", a - b }') s"
echo "  apt downloaded: $downloads (git, then scripts/run's packages)"
