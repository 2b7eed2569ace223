#!/bin/bash
# Checks that every C++ file of the project is laid out as .clang-format
# says; it never rewrites a file. Lists the files that differ, with the
# command that formats them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed; bash tools/setup.sh installs it" >&2
    exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find src include tests tools bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi

# One run over all files; each difference is reported as FILE:LINE:COLUMN.
status=0
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t unformatted < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#unformatted[@]} -eq 0 ]; then
    echo "check-format: clang-format failed:" >&2
    printf '%s\n' "$report" >&2
    exit 1
fi

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not laid out as .clang-format says:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "format them with: clang-format -i ${unformatted[*]}" >&2
    exit 1
fi
echo "check-format: all ${#files[@]} C++ files formatted ($(clang-format --version | sed 's/.*version \([0-9.]*\).*/clang-format \1/'))"
