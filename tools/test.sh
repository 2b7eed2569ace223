#!/bin/bash
# Checks the layout of the code (tools/check-format.sh), then builds
# everything and runs every test: the parsing core and the native vondu
# under AddressSanitizer and UndefinedBehaviorSanitizer, a short
# libFuzzer run, the Windows tests, which load VONDU.SPI under Wine as a host
# does, the same tests built for 64-bit, which load VONDU.SPH under wine64,
# and the native vondu beside vondu.exe, which must answer alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/setup.sh

jobs=$(nproc)
failed_suites=()
summary=()
total_passed=0
total_failed=0

# Each suite is a preset of CMakePresets.json: configured, built and tested
# under its own name, in build/NAME.
build_suite() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

run_suite() {
    local name=$1 log
    log=$(mktemp)
    echo "== $name tests"
    if ctest --preset "$name" -j "$jobs" 2>&1 | tee "$log"; then
        :
    fi
    if ! grep -q "100% tests passed" "$log"; then
        failed_suites+=("$name")
    fi
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1 || true)
    summary+=("$name: ${line:-no summary}")
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        total_failed=$((total_failed + BASH_REMATCH[1]))
        total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    else
        total_failed=$((total_failed + 1))
    fi
    rm -f "$log"
}

echo "== the code's layout"
if bash tools/check-format.sh; then
    summary+=("format: every file formatted")
else
    failed_suites+=(format)
    summary+=("format: files not formatted (see above)")
fi

# The mount tests take away every mount they make; one stopped from outside
# (a time-out kills it) cannot, so what is left in a scratch folder of a
# test program is detached here, after the suite and on any way out.
stop_test_mounts() {
    local point
    while read -r point; do
        case $point in
        "${TMPDIR:-/tmp}"/vondu-test-*)
            echo "test: detaching the mount a test left on $point"
            umount -l "$point" 2>/dev/null || fusermount3 -u -z "$point" 2>/dev/null || true
            ;;
        esac
    done < <(awk '$0 ~ / - fuse\.vondu / { print $5 }' /proc/self/mountinfo 2>/dev/null)
}
trap stop_test_mounts EXIT

echo "== building the native core (sanitizers)"
build_suite native
run_suite native
stop_test_mounts

echo "== building the fuzz targets (clang)"
build_suite fuzz
run_suite fuzz

echo "== building the plug-in and its Windows tests"
build_suite windows
source tools/wine-env.sh "$root/build/windows"
trap 'stop_wineserver; stop_test_mounts' EXIT
start_wineserver
run_suite windows

echo "== the native vondu beside vondu.exe"
run_suite compare
stop_wineserver

echo "== building VONDU.SPH and the same Windows tests for 64-bit"
build_suite windows64
source tools/wine-env.sh "$root/build/windows64"
start_wineserver
run_suite windows64
stop_wineserver

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed_suites[@]} -gt 0 ]; then
    echo "FAILED: ${failed_suites[*]}"
fi
echo "tests: $total_passed passed, $total_failed failed"
[ ${#failed_suites[@]} -eq 0 ]
