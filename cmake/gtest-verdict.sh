#!/bin/bash
# Runs one GoogleTest program and gives ctest its verdict. An exit code alone
# cannot be believed: a program that faults inside the unwinding of a fault
# under wine64 can end with 0 after printing nothing but "[ RUN ]", and a
# sanitizer's report comes after the summary. So the program passes only when
# it exits 0, its summary line says its tests passed, and no test failed.
#
#   gtest-verdict.sh [RUNNER] PROGRAM [ARG...]
#
# RUNNER is the build's emulator (run-wine.sh) when the program is for
# Windows.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Into a file, not a pipe: a process the program leaves behind (a Wine
# service, a file system it mounted) must not keep the verdict waiting.
"$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "gtest-verdict: the program exited with $status" >&2
    exit 1
fi
if grep -q '^\[  FAILED  \]' "$log"; then
    echo "gtest-verdict: the program exited with 0 but reports failed tests" >&2
    exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$log"; then
    echo "gtest-verdict: the program exited with 0 but printed no summary saying its tests" \
         "passed: it stopped before the end" >&2
    exit 1
fi
exit 0
