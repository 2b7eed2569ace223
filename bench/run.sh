#!/bin/bash
# Builds the plug-in and the benchmark (release, cross compiled) and runs the
# benchmark under Wine; it prints one table. Extra arguments go to the
# benchmark (--quick: fewer repetitions; --only PART, again for more parts:
# only those rows, of cold, warm, getfile, percall and memory).
# VONDU_BENCH_BUILD names the build folder (default build/perf-win).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/setup.sh >/dev/null
build=${VONDU_BENCH_BUILD:-build/perf-win}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build "$build" -j "$(nproc)" --target vondu_bench vondu_plugin >/dev/null

source tools/wine-env.sh "$root/$build"
trap stop_wineserver EXIT
start_wineserver

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)"
echo
wine "$build/bin/vondu_bench.exe" "$@"
