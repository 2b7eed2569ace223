#!/bin/bash
# The ./vondu launcher runs the vondu.exe of the width of the module that
# --plugin names, read from the machine field of its PE header: the 64-bit
# module with the 64-bit build under wine64. A module of another machine, or
# a width whose build is not there, is refused with words that say why.
#
# usage: launcher_test.sh SOURCE MODULE SCRATCH
#   SOURCE   the tree whose ./vondu runs    MODULE   this build's VONDU.SPH
#   SCRATCH  a folder for the files the test writes
set -uo pipefail
source=$1 module=$2 scratch=$3
failures=0

# Runs the launcher; its exit code, standard output and error are kept.
launch() {
    "$source/vondu" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    code=$?
}

expect() { # ROW CODE FILE TEXT
    if [ "$code" -ne "$2" ] || ! grep -qF -- "$4" "$scratch/$3"; then
        echo "FAILED: $1: exit code $code (expected $2), expected in $3: $4" >&2
        sed 's/^/  out: /' "$scratch/out" >&2
        sed 's/^/  err: /' "$scratch/err" >&2
        failures=$((failures + 1))
    fi
}

rm -rf "$scratch"
mkdir -p "$scratch"

launch --plugin "$module" about
expect "the 64-bit module" 0 out "machine: 64-bit (x86-64), for 64-bit viewers"

# The headers of a module for ARM64, as far as the machine field.
printf 'MZ' >"$scratch/arm.sph"
head -c 58 /dev/zero >>"$scratch/arm.sph"
printf '\x40\x00\x00\x00PE\x00\x00\x64\xaa' >>"$scratch/arm.sph"
head -c 256 /dev/zero >>"$scratch/arm.sph"
launch --plugin "$scratch/arm.sph" about
expect "a module for ARM64" 3 err "neither 32-bit (x86) nor 64-bit (x86-64)"

mkdir -p "$scratch/unbuilt"
VONDU_BUILD_DIR="$scratch/unbuilt" launch --plugin "$module" about
expect "the 64-bit build missing" 3 err "is a 64-bit (x86-64) module, for 64-bit viewers; the 64-bit"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "the launcher ran the 64-bit build for VONDU.SPH and refused what it cannot run"
rm -rf "$scratch"
