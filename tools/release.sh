#!/bin/bash
# Makes the package for Windows users: builds VONDU.SPI and vondu.exe in
# build/windows (the release build that the Windows tests load) and writes
# dist/vondu-VERSION-win32.zip with the two files, README.txt (CRLF line
# ends) and SHA256SUMS. The zip is reproducible: one commit gives the same
# bytes in any clone, because the entries come in a fixed order with fixed
# permissions, carry the commit's time (or SOURCE_DATE_EPOCH), and have no
# owner, no extra time fields and no folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

say() { echo "release: $*" >&2; }

bash tools/setup.sh

version=$(sed -n 's/^project(Vondu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    say "no version in CMakeLists.txt (expected a line 'project(Vondu VERSION x.y.z.w ...')"
    exit 1
fi
package="vondu-$version-win32.zip"
build=build/windows

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || [ -z "$SOURCE_DATE_EPOCH" ]; then
        say "this is not a git checkout, so there is no commit time for the files in the zip;"
        say "set SOURCE_DATE_EPOCH to the time they are to carry (seconds since 1970)"
        exit 1
    fi
fi
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    say "warning: the tree has uncommitted changes; a clean clone of the last commit"
    say "would give a different package"
fi

echo "== building VONDU.SPI and vondu.exe ($build, release)"
cmake --preset windows >/dev/null
cmake --build "$build" --target vondu_plugin vondu

echo "== writing dist/$package"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/files"
cp "$build/bin/VONDU.SPI" "$build/bin/vondu.exe" "$stage/files/"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/release-readme.txt >"$stage/files/README.txt"
(cd "$stage/files" && sha256sum VONDU.SPI vondu.exe README.txt >SHA256SUMS)
entries=(VONDU.SPI vondu.exe README.txt SHA256SUMS)
chmod 0644 "$stage/files/"*
touch -d "@$SOURCE_DATE_EPOCH" "$stage/files/"*
# zip writes local time; in UTC every machine writes the same. -X leaves out
# owners and the extra time fields.
(cd "$stage/files" && TZ=UTC zip -X -q -9 "$stage/$package" "${entries[@]}")

# The package as a user gets it: every checksum holds, and the module in it
# is the very file the tests in $build load.
mkdir "$stage/check"
(cd "$stage/check" && unzip -q "$stage/$package" && sha256sum -c --quiet SHA256SUMS)
if ! cmp -s "$stage/check/VONDU.SPI" "$build/bin/VONDU.SPI"; then
    say "the VONDU.SPI in the zip is not $build/bin/VONDU.SPI"
    exit 1
fi

mkdir -p dist
mv "$stage/$package" "dist/$package"
echo "dist/$package: $(stat -c %s "dist/$package") bytes"
echo "sha256 $(sha256sum "dist/$package" | cut -c1-64)"
(cd "$stage/check" && cat SHA256SUMS)
echo "The tests load this very VONDU.SPI ($build/bin): run bash tools/test.sh to test it."
