#!/bin/bash
# Makes the package for Windows users: builds VONDU.SPI and vondu.exe in
# build/windows, and VONDU.SPH and the 64-bit vondu.exe in build/windows64
# (the release builds that the Windows tests load), and writes one zip,
# dist/vondu-VERSION-windows.zip, with the four files (the 64-bit tool as
# vondu64.exe), README.txt (CRLF line ends) and SHA256SUMS. The zip is reproducible: one commit gives the same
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
package="vondu-$version-windows.zip"
build=build/windows
build64=build/windows64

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
echo "== building VONDU.SPH and the 64-bit vondu.exe ($build64, release)"
cmake --preset windows64 >/dev/null
cmake --build "$build64" --target vondu_plugin vondu

echo "== writing dist/$package"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/files"
cp "$build/bin/VONDU.SPI" "$build/bin/vondu.exe" "$build64/bin/VONDU.SPH" "$stage/files/"
# Both tools in one folder: the 64-bit one takes its own name, and finds the
# VONDU.SPH beside it as the 32-bit one finds VONDU.SPI.
cp "$build64/bin/vondu.exe" "$stage/files/vondu64.exe"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' tools/release-readme.txt >"$stage/files/README.txt"
entries=(VONDU.SPI vondu.exe VONDU.SPH vondu64.exe README.txt)
(cd "$stage/files" && sha256sum "${entries[@]}" >SHA256SUMS)
entries+=(SHA256SUMS)
chmod 0644 "$stage/files/"*
touch -d "@$SOURCE_DATE_EPOCH" "$stage/files/"*
# zip writes local time; in UTC every machine writes the same. -X leaves out
# owners and the extra time fields.
(cd "$stage/files" && TZ=UTC zip -X -q -9 "$stage/$package" "${entries[@]}")

# The package as a user gets it: every checksum holds, and the modules in
# it are the very files the tests in $build and $build64 load.
mkdir "$stage/check"
(cd "$stage/check" && unzip -q "$stage/$package" && sha256sum -c --quiet SHA256SUMS)
for module in "$build/bin/VONDU.SPI" "$build64/bin/VONDU.SPH"; do
    if ! cmp -s "$stage/check/$(basename "$module")" "$module"; then
        say "the $(basename "$module") in the zip is not $module"
        exit 1
    fi
done

mkdir -p dist
mv "$stage/$package" "dist/$package"
echo "dist/$package: $(stat -c %s "dist/$package") bytes"
echo "sha256 $(sha256sum "dist/$package" | cut -c1-64)"
(cd "$stage/check" && cat SHA256SUMS)
echo "The tests load these very modules ($build/bin, $build64/bin): run bash tools/test.sh to test them."
