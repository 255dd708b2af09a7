#!/usr/bin/env bash
# Many files at once: the aggregate speed of `quenvar --jobs=N` for N = 1, 2,
# 4, 8 and the number of processors, on N files of 256 MiB and on 5,000 files
# of 6 KiB, all in the page cache, next to N separate programs at once. All in
# one run.
#
#   bash bench/jobs.sh            (after a release build; builds what is missing)
#   bash bench/jobs.sh --tree     (the copy of /usr/include alone)
#
# Environment: RUNS (default 3, best of), QUENVAR_BENCH_DIR (default
# /tmp/quenvar-bench-jobs, made once and reused: about 256 MiB per processor),
# QUENVAR_BUILD_DIR (default build/release).
#
# The single-file rate is `quenvar --short` on one 256 MiB file. The goal
# that the figures are held against: with N workers, up to one less than the
# processors, at least 0.8 x N times that rate on the large files; on the
# small files, --jobs no slower than a serial run. Beside them, N separate
# programs at once, one file each: what this machine gives N processes,
# the ceiling of N workers in one.
#
# Last, a tree of many small files as users have them: a copy of
# /usr/include (made once in QUENVAR_BENCH_DIR), `quenvar --jobs=N
# --recursive` over it next to `xargs -0 -P N -n 100 quenvar` over the same
# files, in turns, best of RUNS (the goal: at least as fast). No figure is
# checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/bench/best_time.sh"
RUNS=${RUNS:-3}
DIR=${QUENVAR_BENCH_DIR:-/tmp/quenvar-bench-jobs}
BUILD=${QUENVAR_BUILD_DIR:-$ROOT/build/release}
QUENVAR=$BUILD/app/quenvar
PROCESSORS=$(nproc)
LARGE_BYTES=$((256 * 1024 * 1024))
SMALL_COUNT=5000
SMALL_BYTES=6144

TREE_ONLY=false
[[ ${1:-} == --tree ]] && TREE_ONLY=true

if [[ ! -x $QUENVAR ]]; then
    echo "building the program (release preset)..." >&2
    (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release --target quenvar >/dev/null)
fi

# The tree: each N in turn, the program walking it beside xargs handing
# the files found to programs of 100 files each.
tree_section() {
    if [[ ! -d $DIR/include ]]; then
        echo "copying /usr/include..." >&2
        cp -a /usr/include "$DIR/include"
    fi
    local list=$DIR/include.list0 files bytes n best_jobs best_xargs i start end
    (cd "$DIR" && find include -type f -print0) >"$list"
    files=$(tr -cd '\0' <"$list" | wc -c)
    bytes=$(cd "$DIR" && find include -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    printf '\n%s files, %s bytes in a copy of /usr/include; best of %d, in turns\n' "$files" "$bytes" "$RUNS"
    printf '%4s %22s %28s %8s\n' "N" "--jobs=N --recursive" "xargs -0 -P N -n 100 quenvar" "ratio"
    cat "$list" | xargs -0 cat -- >/dev/null 2>&1 || true # into the page cache
    for n in 1 2 4 8 $((PROCESSORS - 1)) "$PROCESSORS"; do
        best_jobs= best_xargs=
        for ((i = 0; i < RUNS + 1; i++)); do
            start=$(date +%s%N)
            (cd "$DIR" && "$QUENVAR" --jobs="$n" --recursive include >/dev/null 2>&1) || true
            end=$(date +%s%N)
            ((i == 0)) || [[ -n $best_jobs && $((end - start)) -ge $best_jobs ]] || best_jobs=$((end - start))
            start=$(date +%s%N)
            (cd "$DIR" && xargs -0 -a "$list" -P "$n" -n 100 "$QUENVAR" >/dev/null 2>&1) || true
            end=$(date +%s%N)
            ((i == 0)) || [[ -n $best_xargs && $((end - start)) -ge $best_xargs ]] || best_xargs=$((end - start))
        done
        awk -v n="$n" -v j="$best_jobs" -v x="$best_xargs" 'BEGIN {
            printf "%4d %19.3f s %25.3f s %7.2fx\n", n, j / 1e9, x / 1e9, x / j }'
    done
}

if $TREE_ONLY; then
    mkdir -p "$DIR"
    tree_section
    exit 0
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

# N programs at once, one file each: what the machine gives to separate
# processes, the ceiling for N workers in one.
separate_programs() {
    local file pids=()
    for file in "$@"; do
        "$QUENVAR" --short "$file" >/dev/null &
        pids+=($!)
    done
    wait "${pids[@]}"
}

# xargs reads its names from a file, so that every run gets them all.
names_file() { # file to write, names...
    local out=$1
    shift
    printf '%s\n' "$@" >"$out"
}

mb_per_s() { # bytes, nanoseconds
    awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / (ns / 1e3) }'
}

counts=(1 2 4 8 $((PROCESSORS - 1)) "$PROCESSORS")
mapfile -t small_files < <(find "$DIR/small" -type f | sort)
small_total=$((SMALL_COUNT * SMALL_BYTES))

single=$(mb_per_s "$LARGE_BYTES" "$(best_ns "$QUENVAR" --short "$DIR/large/0.bin")")
small_serial=$(mb_per_s "$small_total" "$(best_ns "$QUENVAR" --short "${small_files[@]}")")

model=$(lscpu 2>/dev/null | awk -F: '/Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')
printf 'machine: %s, %s processors shown; best of %d runs, files in the page cache\n' \
    "${model:-unknown}" "$PROCESSORS" "$RUNS"
printf 'single-file rate (quenvar --short, one 256 MiB file): %s MB/s\n\n' "$single"

LIST=$(mktemp)
trap 'rm -f "$LIST"' EXIT

printf '%-22s %4s %9s %8s %12s %9s\n' "N files of 256 MiB" "N" "--jobs=N" "x single" "N programs" "of those"
for n in "${counts[@]}"; do
    files=()
    for ((i = 0; i < n; i++)); do files+=("$DIR/large/$i.bin"); done
    names_file "$LIST" "${files[@]}"
    bytes=$((n * LARGE_BYTES))
    jobs=$(mb_per_s "$bytes" "$(best_ns "$QUENVAR" --short --jobs="$n" "${files[@]}")")
    apart=$(mb_per_s "$bytes" "$(best_ns separate_programs "${files[@]}")")
    awk -v n="$n" -v j="$jobs" -v s="$single" -v a="$apart" 'BEGIN {
        printf "%-22s %4d %9.1f %8.2f %12.1f %9.2f\n", "", n, j, j / s, a, j / a }'
done

printf '\n%-22s %4s %9s %8s\n' "$SMALL_COUNT files of 6 KiB" "N" "--jobs=N" "x serial"
awk -v s="$small_serial" 'BEGIN {
    printf "%-22s %4s %9.1f %8.2f\n", "serial (no --jobs)", "-", s, 1 }'
names_file "$LIST" "${small_files[@]}"
for n in "${counts[@]}"; do
    jobs=$(mb_per_s "$small_total" "$(best_ns "$QUENVAR" --short --jobs="$n" "${small_files[@]}")")
    awk -v n="$n" -v j="$jobs" -v s="$small_serial" 'BEGIN {
        printf "%-22s %4d %9.1f %8.2f\n", "", n, j, j / s }'
done

tree_section
