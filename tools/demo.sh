#!/bin/bash
# The main job: build the plug-in and show what it reports of itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/windows
echo
echo "VONDU.SPI: $root/build/windows/bin/VONDU.SPI"
i686-w64-mingw32-objdump -p build/windows/bin/VONDU.SPI | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
i686-w64-mingw32-objdump -p build/windows/bin/VONDU.SPI | grep "DLL Name"
