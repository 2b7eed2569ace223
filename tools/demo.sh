#!/bin/bash
# The main job, end to end: installs what is missing, builds VONDU.SPI and
# the vondu tool, writes the built-in sample archive, lists it as a viewer
# sees it, extracts it, and says where everything went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# VONDU_BUILD_DIR and VONDU_DEMO_DIR move the build and the demo's files.
export VONDU_BUILD_DIR=${VONDU_BUILD_DIR:-build/windows}
build=$VONDU_BUILD_DIR
demo=${VONDU_DEMO_DIR:-build/demo}

bash tools/setup.sh

echo "== building VONDU.SPI and vondu.exe ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build "$build" --target vondu_plugin vondu

echo "== writing the sample archive"
mkdir -p "$demo"
g++ -std=c++17 -O1 -Wall -Wextra -Werror -I tests/support -I tools/make_sample \
    tools/make_sample/make_sample.cpp -o "$demo/make_sample"
"$demo/make_sample" "$demo/sample.lib"

# The sample's Japanese names are Shift-JIS, which Wine reads with code
# page 932, the one it takes from a Japanese locale.
export LC_ALL=ja_JP.UTF-8

echo
echo "== ./vondu list $demo/sample.lib"
./vondu list "$demo/sample.lib"

# What an earlier run wrote goes first: vondu.exe under Wine replaces no
# file, even with --force (Wine renames by path, which a race could send
# outside the folder).
rm -rf "$demo/sample" "$demo/sample.html"

echo
echo "== ./vondu extract $demo/sample.lib -o $demo/sample"
./vondu extract "$demo/sample.lib" -o "$demo/sample"

echo
echo "== ./vondu gallery $demo/sample.lib -o $demo/sample.html"
./vondu gallery "$demo/sample.lib" -o "$demo/sample.html"

echo
echo "The plug-in:         $root/$build/bin/VONDU.SPI"
echo "The tool:            $root/vondu (runs $build/bin/vondu.exe under Wine)"
echo "The sample archive:  $root/$demo/sample.lib"
echo "Its members:         $root/$demo/sample/"
echo "Its pictures:        $root/$demo/sample.html (open it in a browser)"
