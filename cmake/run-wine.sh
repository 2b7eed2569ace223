#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix, so that
# tests never touch the user's ~/.wine and leave nothing behind.
# VONDU_WINEPREFIX overrides the prefix; otherwise it is <build>/wineprefix,
# found from the program's path.
set -e
program=$1
shift
if [ -z "$VONDU_WINEPREFIX" ]; then
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    if [ "$dir" = / ]; then
        echo "run-wine.sh: $program is not inside a build tree; set VONDU_WINEPREFIX" >&2
        exit 2
    fi
    VONDU_WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX="$VONDU_WINEPREFIX" WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# Unless the caller has started Wine already (tools/wine-env.sh), start its
# background services here with nothing to inherit: started by the program
# itself they would keep its output pipe open after it ends.
if [ -z "$VONDU_WINE_READY" ]; then
    wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$program" "$@"
