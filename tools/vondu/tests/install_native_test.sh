#!/bin/bash
# tools/install-native.sh as a Linux user runs it, into a prefix of its
# own: the installed PREFIX/bin/vondu is a release build without sanitizers
# that lists, checks, reads and extracts the sample with nothing else on the
# PATH (no Wine).
# Usage: install_native_test.sh REPOSITORY MAKE_SAMPLE
set -euo pipefail
root=$1
make_sample=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "install_native_test: $*" >&2
    exit 1
}

VONDU_INSTALL_BUILD="$scratch/build" bash "$root/tools/install-native.sh" "$scratch/prefix" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "the install failed"; }
vondu="$scratch/prefix/bin/vondu"
[ -x "$vondu" ] || fail "no $vondu after the install"
if ldd "$vondu" | grep -Eq 'libasan|libubsan'; then
    fail "the installed vondu is built with sanitizers"
fi
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/build/CMakeCache.txt" ||
    fail "the installed vondu is not a release build"

"$make_sample" "$scratch/sample.lib" >/dev/null
cd "$scratch"
# Each run is held as the test programs hold theirs: stopped past 20 s or
# when it writes a file past 64 MiB (ulimit counts 512-byte blocks), and
# the test says which.
run() {
    local code=0
    (
        ulimit -f 131072
        exec timeout -s KILL 20 env -i PATH=/nonexistent LC_ALL=ja_JP.UTF-8 "$vondu" "$@"
    ) || code=$?
    case $code in
    137) echo "install_native_test: vondu $* ran past 20 s and was stopped" >&2 ;;
    153) echo "install_native_test: vondu $* wrote a file past 64 MiB and was stopped" >&2 ;;
    esac
    return $code
}

run list sample.lib >list.txt || fail "list failed"
grep -q "  $(printf '\xe7\xb5\xb5\xe8\xa1\xa8\xe7\xb4\x99').BMP\$" list.txt ||
    fail "list does not show the Shift-JIS name in UTF-8: $(cat list.txt)"
tail -1 list.txt | grep -qx '12 members, 18239 bytes' || fail "list's total: $(tail -1 list.txt)"
[ "$(run check sample.lib)" = "sample.lib: 12 members, 12 whole, 0 failed" ] || fail "check"
run cat sample.lib README.TXT >readme.txt || fail "cat failed"
grep -q 'Vondu sample archive' readme.txt || fail "cat gave: $(cat readme.txt)"
run extract sample.lib -o out >extract.txt || fail "extract failed: $(cat extract.txt)"
[ "$(find out -type f | wc -l)" = 12 ] || fail "extract wrote $(find out -type f | wc -l) files"
cmp -s out/README.TXT readme.txt || fail "extract and cat give other bytes"

# A member larger than the memory the program may take: the buffer the
# tool reads it into cannot be had. A clear message and
# exit code 1, never an uncaught std::bad_alloc (a release build, so that
# the limit is the system's, not a sanitizer's). The archive is a header,
# one entry of 40 MiB, the member's bytes and 16 of padding.
size=$((40 << 20))
# A 32-bit number as its four bytes, lowest first.
le32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
{
    printf 'LIB\0\0\0\0\0\001\0\0\0\0\0\0\0'
    printf 'HUGE.TXT'
    head -c 28 /dev/zero
    le32 $size
    le32 64
    head -c 4 /dev/zero
    head -c $((size + 16)) /dev/zero | tr '\0' 'h'
} >huge.lib
set +e
(ulimit -v 32768 && run cat huge.lib HUGE.TXT) >/dev/null 2>oom.txt
code=$?
set -e
[ "$code" = 1 ] || fail "cat of a member larger than memory: exit code $code, not 1: $(cat oom.txt)"
grep -q 'out of memory' oom.txt || fail "cat of a member larger than memory: $(cat oom.txt)"
if grep -Eq 'bad_alloc|terminate' oom.txt; then
    fail "cat of a member larger than memory ended on an uncaught exception: $(cat oom.txt)"
fi

# 2,608 bytes that flatten into 2^23 records: 23 archives, each with two
# entries that lead to the next. The records take more memory than the
# limit: the plug-in's code answers 4, and the tool says so and ends.
entry() { # NAME SIZE OFFSET
    printf '%s' "$1"
    head -c $((36 - ${#1})) /dev/zero
    le32 "$2"
    le32 "$3"
    head -c 4 /dev/zero
}
{
    for level in $(seq 1 22); do
        printf 'LIB\0\0\0\0\0\002\0\0\0\0\0\0\0'
        entry A.LIB 112 112
        entry B.LIB 112 112
    done
    printf 'LIB\0\0\0\0\0\002\0\0\0\0\0\0\0'
    entry X.BMP 16 112
    entry Y.BMP 16 128
    printf 'member X 16 bytemember Y 16 byte'
} >levels.lib
[ "$(wc -c <levels.lib)" = 2608 ] || fail "levels.lib has $(wc -c <levels.lib) bytes"
set +e
(ulimit -v 1000000 && run list levels.lib) >/dev/null 2>oom.txt
code=$?
set -e
[ "$code" = 1 ] || fail "list of 2^23 records: exit code $code, not 1: $(cat oom.txt)"
grep -q 'out of memory' oom.txt || fail "list of 2^23 records: $(cat oom.txt)"

echo "install_native_test: installed, and the installed vondu lists, checks, reads and extracts the sample, and says when memory runs out"
