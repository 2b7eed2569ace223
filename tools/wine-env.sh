# Sourced by the scripts that run Windows programs: one Wine prefix inside
# the build tree, quiet, without a display, and a wineserver of our own that
# start_wineserver starts and stop_wineserver stops.
# Usage: source tools/wine-env.sh BUILD_DIR

export WINEPREFIX="$1/wineprefix"
export VONDU_WINEPREFIX="$WINEPREFIX"
# A 64-bit build (the windows64 preset) runs its programs under wine64 in a
# 64-bit prefix; its CMake cache says so. Every other build is 32-bit.
if grep -qx 'VONDU_WINE_ARCH:INTERNAL=win64' "$1/CMakeCache.txt" 2>/dev/null; then
    export WINEARCH=win64
    if command -v wine64 >/dev/null 2>&1; then
        VONDU_WINE=$(command -v wine64)
    else
        VONDU_WINE=/usr/lib/wine/wine64 # where Debian's wine64 puts it
    fi
else
    export WINEARCH=win32
    VONDU_WINE=wine
fi
export VONDU_WINE
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=

# The first Windows program of a session starts Wine's background services,
# which inherit its standard output; started from CTest they would hold a
# test's output pipe open and CTest would wait for them forever. So the
# services are started here, with nothing to inherit.
start_wineserver() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: creating the prefix $WINEPREFIX (first run only)" >&2
    fi
    mkdir -p "$WINEPREFIX"
    # A server left running for this prefix (by an interrupted run, say)
    # refuses a second one; it serves as well.
    if ! wineserver -p 2>/dev/null; then
        echo "wine: a wineserver for $WINEPREFIX is running already; using it" >&2
    fi
    "$VONDU_WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    export VONDU_WINE_READY=1
}

stop_wineserver() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
