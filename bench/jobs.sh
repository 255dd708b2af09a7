#!/usr/bin/env bash
# Many files at once: the aggregate speed of `quenvar --jobs=N` for N = 1, 2,
# 4, 8 and the number of processors, on N files of 256 MiB and on 5,000 files
# of 6 KiB, all in the page cache, next to sha384sum as users run it (one
# process over all the files) and `xargs -P N sha384sum`. All in one run.
#
#   bash bench/jobs.sh            (after a release build; builds what is missing)
#
# Environment: RUNS (default 3, best of), QUENVAR_BENCH_DIR (default
# /tmp/quenvar-bench-jobs, made once and reused: about 256 MiB per processor),
# QUENVAR_BUILD_DIR (default build/release).
#
# The single-file rate is `quenvar --short` on one 256 MiB file. The goal
# that the figures are held against: with N workers, up to one less than the
# processors, at least 0.8 x N times that rate on the large files; on the
# small files, --jobs no slower than a serial run. No figure is checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
DIR=${QUENVAR_BENCH_DIR:-/tmp/quenvar-bench-jobs}
BUILD=${QUENVAR_BUILD_DIR:-$ROOT/build/release}
QUENVAR=$BUILD/app/quenvar
PROCESSORS=$(nproc)
LARGE_BYTES=$((256 * 1024 * 1024))
SMALL_COUNT=5000
SMALL_BYTES=6144

if [[ ! -x $QUENVAR ]]; then
    echo "building the program (release preset)..." >&2
    (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release --target quenvar >/dev/null)
fi

mkdir -p "$DIR/large" "$DIR/small"
for ((i = 0; i < PROCESSORS; i++)); do
    file=$DIR/large/$i.bin
    if [[ ! -f $file || $(stat -c %s "$file") -ne $LARGE_BYTES ]]; then
        echo "writing $file..." >&2
        head -c "$LARGE_BYTES" /dev/urandom >"$file"
    fi
done
if [[ $(find "$DIR/small" -type f | wc -l) -ne $SMALL_COUNT ]]; then
    echo "writing $SMALL_COUNT files of $SMALL_BYTES bytes..." >&2
    rm -rf "$DIR/small" && mkdir -p "$DIR/small"
    head -c $((SMALL_COUNT * SMALL_BYTES)) /dev/urandom | split -a 4 -d -b "$SMALL_BYTES" - "$DIR/small/"
fi
# Into the page cache.
cat "$DIR"/large/*.bin >/dev/null
cat "$DIR"/small/* >/dev/null

# Best wall time of RUNS runs of a command, in nanoseconds.
best_ns() {
    local best= start end elapsed i
    for ((i = 0; i < RUNS; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        elapsed=$((end - start))
        if [[ -z $best || $elapsed -lt $best ]]; then best=$elapsed; fi
    done
    echo "$best"
}

mb_per_s() { # bytes, nanoseconds
    awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / (ns / 1e3) }'
}

counts=(1 2 4 8 "$PROCESSORS")
mapfile -t small_files < <(find "$DIR/small" -type f | sort)
small_total=$((SMALL_COUNT * SMALL_BYTES))

single=$(mb_per_s "$LARGE_BYTES" "$(best_ns "$QUENVAR" --short "$DIR/large/0.bin")")
small_serial=$(mb_per_s "$small_total" "$(best_ns "$QUENVAR" --short "${small_files[@]}")")
small_sha=$(mb_per_s "$small_total" "$(best_ns sha384sum "${small_files[@]}")")

model=$(lscpu 2>/dev/null | awk -F: '/Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')
printf 'machine: %s, %s processors shown; best of %d runs, files in the page cache\n' \
    "${model:-unknown}" "$PROCESSORS" "$RUNS"
printf 'single-file rate (quenvar --short, one 256 MiB file): %s MB/s\n\n' "$single"

printf 'N files of 256 MiB        %8s %8s %14s %12s %18s\n' "N" "MB/s" "x single rate" "sha384sum" "xargs -P N sha384sum"
for n in "${counts[@]}"; do
    files=()
    for ((i = 0; i < n; i++)); do files+=("$DIR/large/$i.bin"); done
    bytes=$((n * LARGE_BYTES))
    jobs=$(mb_per_s "$bytes" "$(best_ns "$QUENVAR" --short --jobs="$n" "${files[@]}")")
    sha=$(mb_per_s "$bytes" "$(best_ns sha384sum "${files[@]}")")
    xargs_sha=$(mb_per_s "$bytes" "$(best_ns xargs -P "$n" -n 1 sha384sum < <(printf '%s\n' "${files[@]}"))")
    awk -v n="$n" -v j="$jobs" -v s="$single" -v sha="$sha" -v x="$xargs_sha" 'BEGIN {
        printf "  --jobs=%-17s %8d %8.1f %14.2f %12.1f %18.1f\n", n, n, j, j / s, sha, x }'
done

printf '\n%d files of 6 KiB           %8s %8s %14s %12s %18s\n' "$SMALL_COUNT" "N" "MB/s" "x serial" "sha384sum" "xargs -P N sha384sum"
awk -v s="$small_serial" -v sha="$small_sha" 'BEGIN {
    printf "  serial (no --jobs)        %8s %8.1f %14.2f %12.1f\n", "-", s, 1, sha }'
for n in "${counts[@]}"; do
    jobs=$(mb_per_s "$small_total" "$(best_ns "$QUENVAR" --short --jobs="$n" "${small_files[@]}")")
    xargs_sha=$(mb_per_s "$small_total" "$(best_ns xargs -P "$n" sha384sum < <(printf '%s\n' "${small_files[@]}"))")
    awk -v n="$n" -v j="$jobs" -v s="$small_serial" -v sha="$small_sha" -v x="$xargs_sha" 'BEGIN {
        printf "  --jobs=%-17s %8d %8.1f %14.2f %12.1f %18.1f\n", n, n, j, j / s, sha, x }'
done
