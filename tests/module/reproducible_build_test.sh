#!/bin/bash
# Two release builds of the module from two copies of the tree, in folders
# of different names and depths, must give the same bytes: nothing of the
# build machine's folders or clock may end up in the module. When the build
# that runs this test is itself a release build, its module (VONDU.SPI, or
# VONDU.SPH in the 64-bit build: the file the other tests load and the
# package ships) must be those bytes too.
#
# usage: reproducible_build_test.sh SOURCE BINARY SCRATCH CMAKE GENERATOR CONFIG MODULE [TOOLCHAIN]
#   SOURCE     the tree to copy          BINARY  the build running this test
#   SCRATCH    a folder for the copies   CMAKE, GENERATOR  how to build them
#   CONFIG     this build's type         MODULE  this build's module
#   TOOLCHAIN  the toolchain file's name in cmake/ (mingw-i686.cmake unless given)
set -euo pipefail
source=$1 binary=$2 scratch=$3 cmake=$4 generator=$5 config=$6 module=$7
toolchain=${8:-mingw-i686.cmake}
name=$(basename "$module")

rm -rf "$scratch"
first="$scratch/one/vondu"
second="$scratch/two/a-longer-folder/vondu-copy"

# The tree as a fresh clone has it: no build folders, no package, no git.
excludes=(--exclude=./build --exclude=./dist --exclude=./.git)
inside=$(realpath --relative-to="$source" "$binary")
if [[ $inside != ..* ]]; then
    excludes+=("--exclude=./$inside")
fi

copy_and_build() {
    local tree=$1
    mkdir -p "$tree"
    tar -C "$source" "${excludes[@]}" -cf - . | tar -C "$tree" -xf -
    if ! "$cmake" -S "$tree" -B "$tree/build/module" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/$toolchain" >"$tree/build.log" 2>&1 ||
        ! "$cmake" --build "$tree/build/module" --target vondu_plugin -j 2 >>"$tree/build.log" 2>&1; then
        echo "the build in $tree failed:" >&2
        tail -n 30 "$tree/build.log" >&2
        return 1
    fi
}

copy_and_build "$first"
copy_and_build "$second"

a="$first/build/module/bin/$name"
b="$second/build/module/bin/$name"
if ! cmp -s "$a" "$b"; then
    echo "FAILED: two builds of one tree in two folders give different modules" >&2
    echo "  $a ($(stat -c %s "$a") bytes)" >&2
    echo "  $b ($(stat -c %s "$b") bytes)" >&2
    echo "first differing bytes (offset, octal values):" >&2
    cmp -l "$a" "$b" | head -n 16 >&2 || true
    echo "the builds are kept for a look; compare them with objdump -x (i686-w64-mingw32- or x86_64-w64-mingw32-)" >&2
    exit 1
fi
echo "two builds in two folders: the same $(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -c1-64)"

if [ "$config" = Release ]; then
    if ! cmp -s "$a" "$module"; then
        echo "FAILED: $module differs from what a clean release build of this tree makes" >&2
        echo "  (was this build configured with flags of its own? the tests would not run on" >&2
        echo "  the file that ships; reconfigure it without them)" >&2
        exit 1
    fi
    echo "and this build's own $module is the same file"
fi
rm -rf "$scratch"
