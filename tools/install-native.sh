#!/bin/bash
# Builds the native vondu (release, no sanitizers, no tests) and installs it
# as PREFIX/bin/vondu through `cmake --install`. It needs a C++ compiler,
# CMake and a build tool that CMake drives (make or ninja), and libfuse3 for
# `vondu mount` (Debian's libfuse3-dev to build, fuse3 to mount; installed
# here when they are missing and the system can), nothing else: no i386
# architecture, no Wine, no cross compiler, no GoogleTest.
# Usage: bash tools/install-native.sh [PREFIX]     (default /usr/local)
# VONDU_INSTALL_BUILD names the build folder (default build/install-native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-/usr/local}
build=${VONDU_INSTALL_BUILD:-$root/build/install-native}

say() { echo "install-native: $*" >&2; }

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
elif ! command -v make >/dev/null 2>&1; then
    missing+=(make)
fi
if [ ${#missing[@]} -gt 0 ]; then
    say "this needs ${missing[*]}; on Debian or Ubuntu: apt-get install ${missing[*]}"
    exit 1
fi
# The mount is built on libfuse3, found through pkg-config; fusermount3
# (package fuse3) lets a user who is not root mount and unmount.
fuse_packages=()
command -v pkg-config >/dev/null 2>&1 || fuse_packages+=(pkgconf)
pkg-config --exists fuse3 2>/dev/null || fuse_packages+=(libfuse3-dev)
command -v fusermount3 >/dev/null 2>&1 || fuse_packages+=(fuse3)
if [ ${#fuse_packages[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
        say "installing ${fuse_packages[*]} (vondu mount is built on libfuse3)"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${fuse_packages[@]}" >/dev/null
    else
        say "this needs ${fuse_packages[*]} for vondu mount; on Debian or Ubuntu, as root:"
        say "apt-get install ${fuse_packages[*]}"
        exit 1
    fi
fi
# A build folder made earlier with the other build tool cannot be reused.
if [ -f "$build/CMakeCache.txt" ]; then
    made_with=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
    wanted=$([ ${#generator[@]} -gt 0 ] && echo Ninja || echo "Unix Makefiles")
    if [ "$made_with" != "$wanted" ]; then
        rm -rf "$build"
    fi
fi

say "building the native vondu in $build"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVONDU_SANITIZE=OFF \
    -DVONDU_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" --target vondu -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p "$prefix" 2>/dev/null || true
if [ ! -w "$prefix" ] && [ ! -w "$prefix/bin" ]; then
    say "cannot write to $prefix; run this as root (sudo bash $0 $prefix), or name a folder"
    say "of your own: bash $0 \$HOME/.local"
    exit 1
fi
cmake --install "$build" --strip >/dev/null
"$prefix/bin/vondu" --help >/dev/null
say "installed $prefix/bin/vondu"
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) say "$prefix/bin is not on your PATH; add it, or run $prefix/bin/vondu" ;;
esac
