#!/usr/bin/env bash
# Whole-program speed on one large file, next to the speed limits of the hash
# and the digest a user would pick instead, all measured in the same run: the
# Linux program, sha384sum, and the 32-bit and 64-bit Windows programs under
# Wine.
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
# build/release), QUENVAR_WINDOWS_EXE and QUENVAR_WINDOWS64_EXE (default
# build/windows/app/quenvar.exe and build/windows64/app/quenvar.exe, measured
# under Wine when present).
#
# The programs take turns, a warm-up run of each first, and every figure is
# the best of RUNS runs with the file in the page cache. Output goes to a
# file, never a pipe (Wine adds seconds at exit when it writes to a pipe).
# Each run under Wine starts with a cold wineserver. The start-up time of each
# program, measured the same way on an empty file, is taken off, so that
# Wine's start-up does not count as digesting time. No figure is checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-5}
FILE=${QUENVAR_BENCH_FILE:-/tmp/quenvar-bench-256MiB.bin}
FILE_BYTES=$((256 * 1024 * 1024))
BUILD=${QUENVAR_BUILD_DIR:-$ROOT/build/release}
QUENVAR=$BUILD/app/quenvar
MUL_RATE=$BUILD/bench/mul_rate
LANE_LIMIT=$BUILD/bench/lane_limit
WINDOWS_EXE=${QUENVAR_WINDOWS_EXE:-$ROOT/build/windows/app/quenvar.exe}
WINDOWS64_EXE=${QUENVAR_WINDOWS64_EXE:-$ROOT/build/windows64/app/quenvar.exe}

WORK=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$WORK/wine
WINE_STARTED=
cleanup() {
    if [[ -n $WINE_STARTED ]]; then
        wineserver -k 2>/dev/null || true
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

# The contenders, by name; command_of sets `command` to a contender's
# command without the file name.
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
command_of() {
    case $1 in
        linux) command=("$QUENVAR" --short) ;;
        sha384sum) command=(sha384sum) ;;
        win32) command=(wine "$WINDOWS_EXE" --short) ;;
        win64) command=("$WINE64" "$WINDOWS64_EXE" --short) ;;
    esac
}
names=(linux sha384sum)
if command -v wine >/dev/null; then
    [[ -f $WINDOWS_EXE ]] && names+=(win32)
    [[ -f $WINDOWS64_EXE && -x $WINE64 ]] && names+=(win64)
fi
if [[ ${names[*]} == *win* ]]; then
    WINE_STARTED=yes
    command_of "${names[2]}"
    "${command[@]}" --version >/dev/null 2>&1 || true   # makes the prefix
fi

# Nanoseconds of one run of contender NAME on INPUT, its output in a file.
run_ns() {
    local name=$1 input=$2 start end
    local -a command
    command_of "$name"
    if [[ $name == win* ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w
    fi
    start=$(date +%s%N)
    "${command[@]}" "$input" >"$WORK/out" 2>"$WORK/err"
    end=$(date +%s%N)
    echo $((end - start))
}

declare -A best=()
keep_best() { # key, nanoseconds
    if [[ -z ${best[$1]:-} || $2 -lt ${best[$1]} ]]; then best[$1]=$2; fi
}
for name in "${names[@]}"; do
    run_ns "$name" "$FILE" >/dev/null   # warm-up
done
for ((i = 0; i < RUNS; i++)); do
    for name in "${names[@]}"; do
        keep_best "$name full" "$(run_ns "$name" "$FILE")"
        keep_best "$name empty" "$(run_ns "$name" "$EMPTY")"
    done
done

# Bytes per second of contender NAME: FILE's size over its best time on FILE
# less its best time on the empty file.
rate() {
    awk -v bytes="$FILE_BYTES" -v ns="$((best[$1 full] - best[$1 empty]))" 'BEGIN { printf "%.4e\n", bytes / (ns / 1e9) }'
}
start_up_ms() {
    awk -v ns="${best[$1 empty]}" 'BEGIN { printf "%.0f", ns / 1e6 }'
}

probe=$("$MUL_RATE")
mul_rate=$(awk '$1 == "multiplications_per_second" { print $2 }' <<<"$probe")
limit=$(awk '$1 == "limit_bytes_per_second" { print $2 }' <<<"$probe")
probe=$("$LANE_LIMIT")
lane_works=$(awk '$1 == "lane_works_per_second" { print $2 }' <<<"$probe")
lane_limit=$(awk '$1 == "limit_bytes_per_second" { print $2 }' <<<"$probe")

native=$(rate linux)
sha=$(rate sha384sum)

model=$(lscpu 2>/dev/null | awk -F: '/Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')
printf 'machine: %s, %s cores shown\n' "${model:-unknown}" "$(nproc)"
printf 'file: %s, %d bytes in the page cache; best of %d runs, start-up time taken off\n' "$FILE" "$FILE_BYTES" "$RUNS"
awk -v m="$mul_rate" -v l="$limit" -v w="$lane_works" -v ll="$lane_limit" 'BEGIN {
    printf "64-bit multiplications: %.2f G/s, so one message cannot go faster than %.1f MB/s (mul limit)\n", m / 1e9, l / 1e6
    printf "independent lane-works: %.3f G/s, six a step: %.1f MB/s (lane limit)\n\n", w / 1e9, ll / 1e6 }'

machine=$(uname -m)
printf '%-40s %8s %13s %14s %12s %9s %11s\n' "" "MB/s" "of mul limit" "of lane limit" "of sha384sum" "of Linux" "start-up"
row() { # name, rate, start-up time
    awk -v name="$1" -v r="$2" -v t="$3" -v l="$limit" -v ll="$lane_limit" -v s="$sha" -v n="$native" 'BEGIN {
        printf "%-40s %8.1f %13.2f %14.2f %12.2f %9.2f %11s\n", name, r / 1e6, r / l, r / ll, r / s, r / n, t }'
}
row "lane limit" "$lane_limit" ""
row "quenvar --short (Linux $machine)" "$native" "$(start_up_ms linux) ms"
row "sha384sum" "$sha" "$(start_up_ms sha384sum) ms"
for name in win32 win64; do
    case $name in
        win32) label="quenvar.exe --short (32-bit, Wine)" exe=$WINDOWS_EXE preset=windows ;;
        win64) label="quenvar.exe --short (64-bit, Wine)" exe=$WINDOWS64_EXE preset=windows64 ;;
    esac
    if [[ " ${names[*]} " == *" $name "* ]]; then
        row "$label" "$(rate $name)" "$(start_up_ms $name) ms"
    else
        echo "(no Windows program at $exe: cmake --workflow --preset $preset builds it)"
    fi
done
