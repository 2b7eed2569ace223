#!/bin/bash
# Renders the sample's gallery page in headless Chromium to a PNG, so that
# anyone can look at what `vondu gallery` makes of the sample without a
# desktop. Installs Debian's chromium package (and a Japanese font) when
# missing, and runs tools/demo.sh first when the gallery page has not been
# made yet.
# Usage: bash tools/gallery-screenshot.sh [PAGE.html [SHOT.png]]
# (default: build/demo/sample.html and build/demo/sample-gallery.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
page=${1:-build/demo/sample.html}
shot=${2:-${page%.html}-gallery.png}

say() { echo "gallery-screenshot: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        say "need root to run: $*"
        exit 1
    fi
}

# Chromium, and a Japanese font so that Shift-JIS names show as characters.
missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
dpkg-query -W -f='${Status}' fonts-ipafont-gothic 2>/dev/null | grep -q "install ok installed" ||
    missing+=(fonts-ipafont-gothic)
if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

if [ ! -f "$page" ]; then
    if [ "$page" != build/demo/sample.html ]; then
        say "there is no page $page; make one with: ./vondu gallery ARCHIVE -o $page"
        exit 1
    fi
    say "no gallery yet: running tools/demo.sh to make the sample and its page"
    bash tools/demo.sh >/dev/null
fi

# A profile of its own, thrown away afterwards, so that nothing of a
# user's browser is read or changed. Chromium's sandbox does not run as
# root, so only then is it turned off.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --hide-scrollbars
    "--user-data-dir=$profile" --window-size=1100,900 "--screenshot=$root/$shot")
if [ "$(id -u)" -eq 0 ]; then
    flags+=(--no-sandbox)
fi
chromium "${flags[@]}" "file://$(readlink -f "$page")" >/dev/null 2>&1
if [ ! -s "$shot" ]; then
    say "chromium wrote no screenshot; run it by hand to see why:"
    say "  chromium ${flags[*]} file://$(readlink -f "$page")"
    exit 1
fi
echo "screenshot of $page: $root/$shot"
