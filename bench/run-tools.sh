#!/bin/bash
# The native vondu beside GNU tar, with vondu.exe under Wine beside both:
# builds the native tool and the benchmark in release mode without
# sanitizers (build/perf-native), and VONDU.SPI with vondu.exe in release
# mode (build/perf-win, shared with bench/run.sh), then prints one table.
# Extra arguments go to the benchmark (--quick: fewer runs; --no-wine: the
# native tool and tar alone, with nothing but g++ and cmake installed).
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

native=${VONDU_BENCH_NATIVE_BUILD:-build/perf-native}
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVONDU_SANITIZE=OFF -DVONDU_TESTS=OFF \
    $(command -v ninja >/dev/null && echo -G Ninja) >/dev/null
cmake --build "$native" -j "$(nproc)" --target vondu tools_bench >/dev/null

arguments=(--native "$root/$native/tools/vondu/vondu")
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
"$native/bench/tools_bench" "${arguments[@]}" "$@"
