#!/bin/bash
# Builds the plug-in and the benchmark (release, cross compiled) and runs the
# benchmark under Wine; it prints one table. Extra arguments go to the
# benchmark (--quick: fewer repetitions; --only PART, again for more parts:
# only those rows, of cold, warm, getfile, percall and memory).
# VONDU_BENCH_BUILD names the build folder (default build/perf-win);
# VONDU_BENCH_WIDTH=64 builds VONDU.SPH and the benchmark for 64-bit and
# runs them under wine64 (default build/perf-win64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/setup.sh >/dev/null
if [ "${VONDU_BENCH_WIDTH:-32}" = 64 ]; then
    build=${VONDU_BENCH_BUILD:-build/perf-win64}
    toolchain=cmake/mingw-x86_64.cmake
else
    build=${VONDU_BENCH_BUILD:-build/perf-win}
    toolchain=cmake/mingw-i686.cmake
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vondu_bench vondu_plugin >/dev/null

source tools/wine-env.sh "$root/$build"
trap stop_wineserver EXIT
start_wineserver

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $("$VONDU_WINE" --version)"
echo
"$VONDU_WINE" "$build/bin/vondu_bench.exe" "$@"
