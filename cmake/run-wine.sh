#!/bin/bash
# Runs a Windows program under Wine in the build tree's own prefix, so that
# tests never touch the user's ~/.wine and leave nothing behind: 32-bit
# programs under wine with a win32 prefix, 64-bit ones (the windows64 build)
# under wine64 with a win64 prefix; tools/wine-env.sh says which.
# VONDU_WINEPREFIX overrides the prefix (tools/wine-env.sh sets it with the
# rest); otherwise it is <build>/wineprefix, found from the program's path.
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
    source "$(dirname "$0")/../tools/wine-env.sh" "$dir"
fi
export WINEPREFIX="$VONDU_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine=${VONDU_WINE:-wine}
# Unless the caller has started Wine already (tools/wine-env.sh), start its
# background services here with nothing to inherit: started by the program
# itself they would keep its output pipe open after it ends.
if [ -z "$VONDU_WINE_READY" ]; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$program" "$@"
