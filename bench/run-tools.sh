#!/bin/bash
# The native vondu beside GNU tar and bsdtar, with vondu.exe under Wine beside
# them: builds the native tool and the benchmarks in release mode without
# sanitizers (build/perf-native), and VONDU.SPI with vondu.exe in release
# mode (build/perf-win, shared with bench/run.sh), then prints two tables:
# the plug-in's code natively (cold listing against its floor, and the
# system calls of a load), and the whole programs side by side. Extra
# arguments go to the benchmark of the programs (--quick: fewer runs;
# --no-wine: the native tool, tar and bsdtar alone, with nothing but g++ and
# cmake installed). bsdtar (Debian's libarchive-tools) is installed when it
# is missing and the system can install it; without it its columns say
# "not run".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

wine=1
for argument in "$@"; do
    [ "$argument" != --no-wine ] || wine=0
done
if ! tar --version 2>/dev/null | grep -q "GNU tar"; then
    echo "run-tools: this compares with GNU tar, and $(command -v tar || echo no tar) is not it" >&2
    exit 1
fi

if ! command -v bsdtar >/dev/null && command -v apt-get >/dev/null; then
    sudo=$([ "$(id -u)" = 0 ] || echo sudo)
    $sudo apt-get install -y libarchive-tools >/dev/null 2>&1 ||
        { $sudo apt-get update >/dev/null 2>&1 && $sudo apt-get install -y libarchive-tools >/dev/null 2>&1; } ||
        echo "run-tools: bsdtar could not be installed; its columns are left out" >&2
fi

native=${VONDU_BENCH_NATIVE_BUILD:-build/perf-native}
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVONDU_SANITIZE=OFF -DVONDU_TESTS=OFF \
    $(command -v ninja >/dev/null && echo -G Ninja) >/dev/null
cmake --build "$native" -j "$(nproc)" --target vondu tools_bench listing_bench load_calls >/dev/null

arguments=(--native "$root/$native/tools/vondu/vondu")
if command -v bsdtar >/dev/null; then
    arguments+=(--bsdtar "$(command -v bsdtar)")
fi
if [ "$wine" = 1 ]; then
    bash tools/setup.sh >/dev/null
    windows=${VONDU_BENCH_BUILD:-build/perf-win}
    cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
    cmake --build "$windows" -j "$(nproc)" --target vondu vondu_plugin >/dev/null
    source tools/wine-env.sh "$root/$windows"
    trap stop_wineserver EXIT
    start_wineserver
    arguments+=(--launcher "$root/vondu" --windows-build "$root/$windows")
    echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(tar --version | head -1), $(wine --version)"
else
    echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(tar --version | head -1)"
fi
echo
echo "== the plug-in's code natively"
"$native/bench/listing_bench" "$@"
echo
"$native/bench/load_calls"
echo
echo "== the programs"
"$native/bench/tools_bench" "${arguments[@]}" "$@"
