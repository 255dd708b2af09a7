#!/usr/bin/env bash
# Several files on one core: `taskset -c 3 quenvar --jobs=2` over 8 files of
# 64 MiB, a build of before beside the build of after, natively and (when
# both Windows programs are there) under Wine. On one core two workers gain
# only what reading files side by side gains (their digests computed
# together), so this shows what that is worth in the program. The two take
# turns, each keeping its best run, and their outputs must be the same bytes.
#
#   bash bench/jobs_one_core.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR]
#
# A build folder holds app/quenvar (a release build); the Windows program is
# taken from the build folder's sibling "windows", or from BEFORE_EXE and
# AFTER_EXE. AFTER_BUILD_DIR defaults to build/release. Environment: RUNS
# (default 3), WINE_RUNS (default 2), CORE (default 3), QUENVAR_BENCH_DIR
# (default /tmp/quenvar-bench-one-core, 512 MiB made once and reused). Under
# Wine each run starts with a cold wineserver and writes to a file, and
# Wine's own start-up (the same command on an empty file) is taken off. No
# figure is checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BEFORE=${1:?usage: bench/jobs_one_core.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR]}
AFTER=${2:-$ROOT/build/release}
RUNS=${RUNS:-3}
WINE_RUNS=${WINE_RUNS:-2}
CORE=${CORE:-3}
DIR=${QUENVAR_BENCH_DIR:-/tmp/quenvar-bench-one-core}
BEFORE_EXE=${BEFORE_EXE:-$BEFORE/../windows/app/quenvar.exe}
AFTER_EXE=${AFTER_EXE:-$AFTER/../windows/app/quenvar.exe}

mkdir -p "$DIR"
files=()
for ((i = 0; i < 8; i++)); do
    file=$DIR/$i.bin
    if [[ ! -f $file || $(stat -c %s "$file") -ne $((64 << 20)) ]]; then
        echo "writing $file..." >&2
        head -c $((64 << 20)) /dev/urandom >"$file"
    fi
    files+=("$i.bin")
done
: >"$DIR/empty.bin"
cat "$DIR"/*.bin >/dev/null

OUT=$(mktemp -d)
trap 'WINEPREFIX=$OUT/wine wineserver -k 2>/dev/null || true; rm -rf "$OUT"' EXIT

# Milliseconds of one run, its output to the file named first.
run_ms() {
    local output=$1 start end
    shift
    ${COLD:-true}
    start=$(date +%s%N)
    (cd "$DIR" && taskset -c "$CORE" "$@" >"$output" 2>&1) || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# Best of `runs`, turn about, over the inputs given: prints "before after".
side_by_side() { # runs, before program, after program, inputs...
    local runs=$1 before=$2 after=$3 best_before= best_after= ms i
    shift 3
    for ((i = 0; i < runs; i++)); do
        ms=$(run_ms "$OUT/before.txt" ${LAUNCH:-} "$before" --jobs=2 "$@")
        [[ -z $best_before || $ms -lt $best_before ]] && best_before=$ms
        ms=$(run_ms "$OUT/after.txt" ${LAUNCH:-} "$after" --jobs=2 "$@")
        [[ -z $best_after || $ms -lt $best_after ]] && best_after=$ms
    done
    cmp -s "$OUT/before.txt" "$OUT/after.txt" || { echo "the outputs differ" >&2; exit 1; }
    echo "$best_before $best_after"
}

report() { # name, before ms, after ms
    awk -v n="$1" -v b="$2" -v a="$3" 'BEGIN { printf "%-36s %9d ms %9d ms %8.2fx\n", n, b, a, b / a }'
}

printf 'taskset -c %s quenvar --jobs=2 over 8 files of 64 MiB; best of %d natively, %d under Wine\n' \
    "$CORE" "$RUNS" "$WINE_RUNS"
printf '%-36s %12s %12s %9s\n' "" "before" "after" "speed-up"
read -r b a < <(side_by_side "$RUNS" "$BEFORE/app/quenvar" "$AFTER/app/quenvar" "${files[@]}")
report "x86-64" "$b" "$a"

if [[ -f $BEFORE_EXE && -f $AFTER_EXE ]] && command -v wine >/dev/null; then
    export WINEDEBUG=-all WINEPREFIX=$OUT/wine
    wine "$AFTER_EXE" --version >/dev/null 2>&1 || true # makes the prefix
    COLD="eval wineserver -k 2>/dev/null; wineserver -w"
    LAUNCH=wine
    read -r b a < <(side_by_side "$WINE_RUNS" "$BEFORE_EXE" "$AFTER_EXE" "${files[@]}")
    read -r eb ea < <(side_by_side "$WINE_RUNS" "$BEFORE_EXE" "$AFTER_EXE" empty.bin)
    report "32-bit under Wine" $((b - eb)) $((a - ea))
    unset COLD LAUNCH
else
    echo "(no Windows programs at $BEFORE_EXE and $AFTER_EXE)"
fi
