#!/usr/bin/env bash
# The stress test over 1,000,000 distinct lines ("line 0" to "line 999999"),
# a build of before beside the build of after, natively and (when both
# Windows programs are given) under Wine; the two take turns, each keeping
# its best run, and their reports must be the same bytes. Also the sizes of
# both x86-64 programs.
#
#   bash bench/stress.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR]
#
# A build folder holds app/quenvar (a release build); the Windows program is
# taken from the build folder's sibling "windows" (BEFORE/../windows), or
# from BEFORE_EXE and AFTER_EXE. AFTER_BUILD_DIR defaults to build/release.
# Environment: RUNS (default 3), WINE_RUNS (default 2), LINES (default
# 1000000). Under Wine each run starts with a cold wineserver, writes to a
# file, and Wine's own start-up (the same program on an empty input) is taken
# off, as bench/../MEASURING says. No figure is checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BEFORE=${1:?usage: bench/stress.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR]}
AFTER=${2:-$ROOT/build/release}
RUNS=${RUNS:-3}
WINE_RUNS=${WINE_RUNS:-2}
LINES=${LINES:-1000000}
BEFORE_EXE=${BEFORE_EXE:-$BEFORE/../windows/app/quenvar.exe}
AFTER_EXE=${AFTER_EXE:-$AFTER/../windows/app/quenvar.exe}

WORK=$(mktemp -d)
trap 'WINEPREFIX=$WORK/wine wineserver -k 2>/dev/null || true; rm -rf "$WORK"' EXIT
seq -f "line %.0f" 0 $((LINES - 1)) >"$WORK/lines.txt"
: >"$WORK/empty.txt"

# Milliseconds of one run: the command, its report to the file named first.
run_ms() {
    local report=$1 start end
    shift
    start=$(date +%s%N)
    "$@" 2>"$report" >/dev/null || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# Best of RUNS, turn about: prints "before_ms after_ms".
side_by_side() { # runs, input, before command..., --, after command...
    local runs=$1 input=$2 best_before= best_after= ms i
    shift 2
    local before=() after=()
    while [[ $1 != -- ]]; do before+=("$1"); shift; done
    shift
    after=("$@")
    for ((i = 0; i < runs; i++)); do
        ${COLD:-true}
        ms=$(run_ms "$WORK/before.txt" "${before[@]}" --stress "$input")
        [[ -z $best_before || $ms -lt $best_before ]] && best_before=$ms
        ${COLD:-true}
        ms=$(run_ms "$WORK/after.txt" "${after[@]}" --stress "$input")
        [[ -z $best_after || $ms -lt $best_after ]] && best_after=$ms
    done
    cmp -s "$WORK/before.txt" "$WORK/after.txt" || { echo "the reports differ" >&2; exit 1; }
    echo "$best_before $best_after"
}

report() { # name, before ms, after ms
    awk -v n="$1" -v b="$2" -v a="$3" 'BEGIN { printf "%-34s %9d ms %9d ms %8.2fx\n", n, b, a, b / a }'
}

printf '%s lines; best of %d runs natively, %d under Wine; the reports are the same bytes\n' "$LINES" "$RUNS" "$WINE_RUNS"
printf '%-34s %12s %12s %9s\n' "" "before" "after" "speed-up"
read -r b a < <(side_by_side "$RUNS" "$WORK/lines.txt" "$BEFORE/app/quenvar" -- "$AFTER/app/quenvar")
report "stress test, x86-64" "$b" "$a"

if [[ -f $BEFORE_EXE && -f $AFTER_EXE ]] && command -v wine >/dev/null; then
    export WINEDEBUG=-all WINEPREFIX=$WORK/wine
    wine "$AFTER_EXE" --version >/dev/null 2>&1 || true # makes the prefix
    COLD="eval wineserver -k 2>/dev/null; wineserver -w"
    read -r b a < <(side_by_side "$WINE_RUNS" "$WORK/lines.txt" wine "$BEFORE_EXE" -- wine "$AFTER_EXE")
    read -r eb ea < <(side_by_side "$WINE_RUNS" "$WORK/empty.txt" wine "$BEFORE_EXE" -- wine "$AFTER_EXE")
    report "stress test, 32-bit under Wine" $((b - eb)) $((a - ea))
    unset COLD
else
    echo "(no Windows programs at $BEFORE_EXE and $AFTER_EXE)"
fi
printf '%-34s %9d B  %9d B\n' "program size, x86-64" "$(stat -c %s "$BEFORE/app/quenvar")" "$(stat -c %s "$AFTER/app/quenvar")"
