#!/usr/bin/env bash
# Whole-program speed on one large file, next to the speed limits of the hash
# and the digest a user would pick instead, all measured in the same run.
#
# Two limits: the multiplication rate divided by 18 (bench/mul_rate: no
# program can beat it), and the rate of many independent chains of one lane's
# work (bench/lane_limit: the same operations as the engine, free of the wait
# of each step for the one before, which is as fast as this machine issues
# that work).
#
#   bash bench/compare.sh            (after a release build; builds what is missing)
#
# Environment: RUNS (default 5, best of), QUENVAR_BENCH_FILE (default a 256 MiB
# file of random bytes in /tmp, made once and reused), QUENVAR_BUILD_DIR (default
# build/release), QUENVAR_WINDOWS_EXE (default build/windows/app/quenvar.exe,
# measured under Wine when present).
#
# Every figure is the best of RUNS runs with the file in the page cache. The
# start-up time of each program, measured on an empty file, is taken off, so
# that Wine's start-up does not count as digesting time. No figure is checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/bench/best_time.sh"
RUNS=${RUNS:-5}
FILE=${QUENVAR_BENCH_FILE:-/tmp/quenvar-bench-256MiB.bin}
FILE_BYTES=$((256 * 1024 * 1024))
BUILD=${QUENVAR_BUILD_DIR:-$ROOT/build/release}
QUENVAR=$BUILD/app/quenvar
MUL_RATE=$BUILD/bench/mul_rate
LANE_LIMIT=$BUILD/bench/lane_limit
WINDOWS_EXE=${QUENVAR_WINDOWS_EXE:-$ROOT/build/windows/app/quenvar.exe}

WORK=$(mktemp -d)
WINE_STARTED=
cleanup() {
    if [[ -n $WINE_STARTED ]]; then
        WINEPREFIX=$WORK/wine wineserver -k 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

if [[ ! -x $QUENVAR || ! -x $MUL_RATE || ! -x $LANE_LIMIT ]]; then
    if [[ -n ${QUENVAR_BUILD_DIR:-} ]]; then
        echo "no $QUENVAR, $MUL_RATE or $LANE_LIMIT" >&2
        exit 1
    fi
    echo "building the program and the limit probes (release preset)..." >&2
    (cd "$ROOT" && cmake --preset release >/dev/null &&
        cmake --build --preset release --target quenvar mul_rate lane_limit >/dev/null)
fi

if [[ ! -f $FILE || $(stat -c %s "$FILE") -ne $FILE_BYTES ]]; then
    echo "writing $FILE ($FILE_BYTES random bytes)..." >&2
    head -c "$FILE_BYTES" /dev/urandom >"$FILE"
fi
EMPTY=$WORK/empty
: >"$EMPTY"
# Into the page cache.
cat "$FILE" >/dev/null
cat "$FILE" >/dev/null

# Bytes per second of a digest command: FILE's size over the best time on
# FILE less the best time on an empty file. Arguments: the command, without
# the file name, which comes last.
throughput() {
    local full empty
    full=$(best_ns "$@" "$FILE")
    empty=$(best_ns "$@" "$EMPTY")
    awk -v bytes="$FILE_BYTES" -v ns="$((full - empty))" 'BEGIN { printf "%.4e\n", bytes / (ns / 1e9) }'
}

probe=$("$MUL_RATE")
mul_rate=$(awk '$1 == "multiplications_per_second" { print $2 }' <<<"$probe")
limit=$(awk '$1 == "limit_bytes_per_second" { print $2 }' <<<"$probe")
probe=$("$LANE_LIMIT")
lane_works=$(awk '$1 == "lane_works_per_second" { print $2 }' <<<"$probe")
lane_limit=$(awk '$1 == "limit_bytes_per_second" { print $2 }' <<<"$probe")

native=$(throughput "$QUENVAR" --short)
sha=$(throughput sha384sum)

wine_rate=
if [[ -f $WINDOWS_EXE ]] && command -v wine >/dev/null; then
    export WINEDEBUG=-all WINEPREFIX=$WORK/wine
    WINE_STARTED=yes
    wine "$WINDOWS_EXE" --version >/dev/null 2>&1 || true   # makes the prefix
    wine_rate=$(throughput wine "$WINDOWS_EXE" --short)
fi

model=$(lscpu 2>/dev/null | awk -F: '/Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')
printf 'machine: %s, %s cores shown\n' "${model:-unknown}" "$(nproc)"
printf 'file: %s, %d bytes in the page cache; best of %d runs, start-up time taken off\n' "$FILE" "$FILE_BYTES" "$RUNS"
awk -v m="$mul_rate" -v l="$limit" -v w="$lane_works" -v ll="$lane_limit" 'BEGIN {
    printf "64-bit multiplications: %.2f G/s, so one message cannot go faster than %.1f MB/s (mul limit)\n", m / 1e9, l / 1e6
    printf "independent lane-works: %.3f G/s, six a step: %.1f MB/s (lane limit)\n\n", w / 1e9, ll / 1e6 }'

row() { # name, rate
    awk -v name="$1" -v r="$2" -v l="$limit" -v ll="$lane_limit" -v s="$sha" -v n="$native" 'BEGIN {
        printf "%-34s %8.1f %13.2f %14.2f %12.2f %12.2f\n", name, r / 1e6, r / l, r / ll, r / s, r / n }'
}
printf '%-34s %8s %13s %14s %12s %12s\n' "" "MB/s" "of mul limit" "of lane limit" "of sha384sum" "of x86-64"
row "lane limit" "$lane_limit"
row "quenvar --short (x86-64)" "$native"
row "sha384sum" "$sha"
if [[ -n $wine_rate ]]; then
    row "quenvar.exe --short (32-bit, Wine)" "$wine_rate"
else
    echo "(no Windows program at $WINDOWS_EXE: cmake --workflow --preset windows builds it)"
fi
