#!/bin/bash
# Proves that tools/install-native.sh needs nothing but g++, cmake and make
# (it installs libfuse3 for the mount itself), and that the test command sets up a machine that has only what a fresh
# one has (those and GoogleTest's source): builds a minimal Debian in a
# folder with debootstrap, clones this repository into it, installs the
# native vondu and uses it on the sample, then runs the CI entry point. Needs root and the Debian package mirror; takes a few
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

echo "== installing g++, cmake and make, nothing more"
chroot "$target" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends g++ cmake make'

echo "== cloning, installing the native vondu, and using it on the sample without Wine"
rm -rf "$target/root/vondu"
git clone -q "$root" "$target/root/vondu"
chroot "$target" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root bash -c 'set -e; cd /root/vondu && bash tools/install-native.sh /usr/local &&
    g++ -std=c++17 -O1 -I tests/support -I tools/make_sample tools/make_sample/make_sample.cpp \
        -o /tmp/make_sample && /tmp/make_sample /tmp/sample.lib &&
    vondu list /tmp/sample.lib && vondu check /tmp/sample.lib &&
    vondu extract /tmp/sample.lib -o /tmp/sample && ! command -v wine'

echo "== adding GoogleTest's source, and running .ci/run"
chroot "$target" bash -c 'DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends googletest'
chroot "$target" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI=true bash -c 'cd /root/vondu && bash .ci/run </dev/null'
