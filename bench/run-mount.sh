#!/bin/bash
# The native vondu's mount beside Debian's archive mounter and beside the
# extracted files: builds the native tool and the benchmark in release mode
# without sanitizers (build/perf-native, shared with bench/run-tools.sh),
# installs archivemount (for this benchmark only; the tests never use it)
# when it is missing and the system can, and prints one table. --quick runs
# fewer turns. Needs /dev/fuse; mounting needs root or fusermount3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ ! -e /dev/fuse ]; then
    echo "run-mount: this system has no /dev/fuse, so nothing can be mounted here" >&2
    exit 1
fi
if ! command -v archivemount >/dev/null && command -v apt-get >/dev/null; then
    sudo=$([ "$(id -u)" = 0 ] || echo sudo)
    $sudo apt-get install -y -q --no-install-recommends archivemount >/dev/null 2>&1 ||
        { $sudo apt-get update >/dev/null 2>&1 &&
            $sudo apt-get install -y -q --no-install-recommends archivemount >/dev/null 2>&1; } ||
        echo "run-mount: archivemount could not be installed; its column is left out" >&2
fi

native=${VONDU_BENCH_NATIVE_BUILD:-build/perf-native}
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVONDU_SANITIZE=OFF -DVONDU_TESTS=OFF \
    $(command -v ninja >/dev/null && echo -G Ninja) >/dev/null
cmake --build "$native" -j "$(nproc)" --target vondu mount_bench >/dev/null

arguments=(--vondu "$root/$native/tools/vondu/vondu")
if command -v archivemount >/dev/null; then
    arguments+=(--archivemount "$(command -v archivemount)")
    version=$(dpkg-query -W -f='archivemount ${Version}' archivemount 2>/dev/null || echo archivemount)
else
    version="no archivemount"
fi
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r), libfuse $(pkg-config --modversion fuse3), $version"
echo
"$native/bench/mount_bench" "${arguments[@]}" "$@"
