#!/bin/bash
# Proves that the test command sets up a machine that has only what a fresh
# one has (g++, cmake, GoogleTest's source): builds a minimal Debian in a
# folder with debootstrap, clones this repository into it and runs the CI
# entry point there. Needs root and the Debian package mirror; takes a few
# minutes. Usage: tools/fresh-machine-check.sh [FOLDER]   (default /tmp/vondu-fresh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-/tmp/vondu-fresh}

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine-check: needs root (debootstrap, chroot, mounts)" >&2
    exit 1
fi
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap

if [ ! -x "$target/bin/bash" ]; then
    echo "== building a minimal Debian in $target"
    debootstrap --variant=minbase bookworm "$target" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$target/etc/resolv.conf"
mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" || true; done
}
trap cleanup EXIT
for dir in proc sys dev dev/pts dev/shm; do
    if ! mountpoint -q "$target/$dir"; then
        mount --bind "/$dir" "$target/$dir"
        mounted+=("$target/$dir")
    fi
done

echo "== installing what a fresh machine has"
chroot "$target" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends g++ cmake googletest make'

echo "== cloning and running .ci/run"
rm -rf "$target/root/vondu"
git clone -q "$root" "$target/root/vondu"
chroot "$target" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI=true bash -c 'cd /root/vondu && bash .ci/run </dev/null'
