#!/bin/bash
# Installs what Vondu's build and tests need and this machine lacks: the
# i386 architecture for Wine, the MinGW-w64 i686 and x86-64 cross
# compilers, Wine for 32-bit and for 64-bit programs (wine32, wine64),
# clang's fuzzing runtime, clang-format for the layout check, GoogleTest's
# source, zip and unzip for the release package, libfuse3's headers and
# the fuse3 tools for the native vondu's mount, netpbm, whose picture
# decoders the mount's tests run through a mounted archive, and the
# Japanese locale under which Wine uses code page 932. Does nothing when
# everything is there.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest locales
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 zip unzip
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
    pkgconf libfuse3-dev fuse3 netpbm
)

say() { echo "setup: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        say "running as root through sudo: $*"
        sudo "$@"
    else
        say "need root to run: $*"
        say "run this script as root, or install sudo, or run the command yourself"
        exit 1
    fi
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if ! command -v dpkg >/dev/null 2>&1; then
    say "this script installs Debian packages and needs dpkg and apt-get"
    exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture (32-bit Wine needs it)"
    as_root dpkg --add-architecture i386
    need_update=1
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    say "installing: ${missing[*]:-(package lists only)}"
    as_root apt-get update -q
    if [ ${#missing[@]} -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}"
    fi
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    say "generating the ja_JP.UTF-8 locale (Wine takes code page 932 from it)"
    as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
