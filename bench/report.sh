#!/usr/bin/env bash
# Every speed figure of doc/performance.md in one run, each beside what it is
# measured against, the two measured in turn (A B A B ..., a warm-up of each
# first, the best of RUNS kept) on the processor CORE, so that a slow spell
# of a shared machine falls on both.
#
#   bash bench/report.sh            the table, on standard output
#   bash bench/report.sh --write    the same, and into doc/performance.md
#
# Builds what is missing: the release preset (the program, the probes), and
# where MinGW-w64 and Wine are installed the Windows programs (windows,
# windows64) and their probes (windows-bench, windows64-bench).
#
# What is measured, each row "figure | against | ratio":
# - one message: the program on a 256 MiB file in the page cache against the
#   lane limit of the lanes it runs (bench/lane_limit: 64-bit lanes, or SSE2
#   on 32-bit x86; the chain count doubled until the rate stops rising),
#   natively and for both Windows programs under Wine;
# - messages side by side: bench/many_messages, each vector path against one
#   message in the same process;
# - --jobs=2 on the one processor over 8 files of 64 MiB (4 for the 32-bit
#   program) against the serial run of the same files;
# - --jobs=4 on four processors over a copy of /usr/include against its
#   serial run on one;
# - the Python module: digest_many of 1,000,000 buffers of 10 bytes against
#   a Python loop of new(b).digest();
# - the size of each program, stripped.
#
# Environment: CORE (default 3; --jobs=4 takes CORE to CORE+3), RUNS (default
# 5). Under Wine each run starts with a cold wineserver and writes to a file,
# and Wine's start-up, timed the same way on an empty file, is taken off.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORE=${CORE:-3}
RUNS=${RUNS:-5}
WRITE=no
[[ ${1:-} == --write ]] && WRITE=yes

WORK=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$WORK/wine
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
cleanup() {
    command -v wineserver >/dev/null && wineserver -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

log() { echo "$*" >&2; }

build() { # preset, targets...
    local preset=$1
    shift
    log "building $* ($preset)..."
    (cd "$ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target "$@" >/dev/null)
}

build release quenvar lane_limit many_messages quenvar_python
NATIVE=$ROOT/build/release
WINDOWS=no
if command -v i686-w64-mingw32-g++ >/dev/null && command -v x86_64-w64-mingw32-g++ >/dev/null &&
    command -v wine >/dev/null && [[ -x $WINE64 ]]; then
    WINDOWS=yes
    build windows quenvar
    build windows64 quenvar
    build windows-bench lane_limit many_messages
    build windows64-bench lane_limit many_messages
    wine "$ROOT/build/windows/app/quenvar.exe" --version >/dev/null 2>&1 || true   # makes the prefix
fi

# The inputs, in the page cache.
FILE=$WORK/256MiB.bin
head -c $((256 << 20)) /dev/urandom >"$FILE"
EMPTY=$WORK/empty
: >"$EMPTY"
FILES=()
for i in 1 2 3 4 5 6 7 8; do
    head -c $((64 << 20)) /dev/urandom >"$WORK/part$i.bin"
    FILES+=("$WORK/part$i.bin")
done
TREE=$WORK/include
cp -a /usr/include "$TREE"
cat "$FILE" "${FILES[@]}" >/dev/null
find "$TREE" -type f -exec cat {} + >/dev/null 2>&1 || true

# The command with each program of the build tree in it replaced by a fresh
# copy, in COMMAND: where a program's pages land in memory moves the speed of
# its hash loop by a fifth here, so every run gets its own copy and the best
# of the runs is the program's own speed.
FRESH=0
mkdir "$WORK/fresh"
fresh_copies() {
    COMMAND=()
    local argument copy
    for argument in "$@"; do
        if [[ $argument == "$ROOT"/build/* && -f $argument && -x $argument ]]; then
            FRESH=$((FRESH + 1))
            copy=$WORK/fresh/$FRESH-$(basename "$argument")
            cp "$argument" "$copy"
            argument=$copy
        fi
        COMMAND+=("$argument")
    done
}

# Nanoseconds of one run of a command (a Windows program: its first word is
# wine or wine64), pinned to CPUS, its output in a file.
CPUS=$CORE
run_ns() {
    if [[ $(basename "$1") == wine* ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    local start end
    fresh_copies "$@"
    start=$(date +%s%N)
    if ! taskset -c "$CPUS" "${COMMAND[@]}" >"$WORK/out" 2>"$WORK/err"; then
        log "failed: $* ($(head -c 300 "$WORK/err"))"
        exit 1
    fi
    end=$(date +%s%N)
    echo $((end - start))
}

# The best nanoseconds of each of two commands, taken in turn: sets BEST_A,
# BEST_B. Each command is one string, split as words.
in_turn() {
    local -a a b
    read -ra a <<<"$1"
    read -ra b <<<"$2"
    run_ns "${a[@]}" >/dev/null
    run_ns "${b[@]}" >/dev/null
    BEST_A= BEST_B=
    local i t
    for ((i = 0; i < RUNS; i++)); do
        t=$(run_ns "${a[@]}")
        if [[ -z $BEST_A || $t -lt $BEST_A ]]; then BEST_A=$t; fi
        t=$(run_ns "${b[@]}")
        if [[ -z $BEST_B || $t -lt $BEST_B ]]; then BEST_B=$t; fi
    done
}

ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 | $5 |"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb_s() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%.1f", bytes / (ns / 1e3) }'; }

# ---- one message against the lane limit of its lanes ------------------------

# A probe's figure from its "name value" lines.
probe_value() { awk -v name="$2" '$1 == name { print $2 }' <<<"$1"; }

one_message() { # label, program command, lane_limit command
    log "one message: $1..."
    local -a program probe
    read -ra program <<<"$2"
    read -ra probe <<<"$3"
    local full= empty= limit=0 lanes= t i output
    run_ns "${program[@]}" "$FILE" >/dev/null
    for ((i = 0; i < RUNS; i++)); do
        run_ns "${probe[@]}" >/dev/null
        output=$(cat "$WORK/out")
        lanes=$(probe_value "$output" chain_lanes)
        limit=$(awk -v a="$limit" -v b="$(probe_value "$output" limit_bytes_per_second)" 'BEGIN { print (b > a) ? b : a }')
        t=$(run_ns "${program[@]}" "$FILE")
        if [[ -z $full || $t -lt $full ]]; then full=$t; fi
        t=$(run_ns "${program[@]}" "$EMPTY")
        if [[ -z $empty || $t -lt $empty ]]; then empty=$t; fi
    done
    local rate limit_mb
    rate=$(mb_s $((256 << 20)) $((full - empty)))
    limit_mb=$(awk -v l="$limit" 'BEGIN { printf "%.1f", l / 1e6 }')
    row "$1, 256 MiB file, one message" "$rate MB/s" "lane limit, $lanes lanes" "$limit_mb MB/s" \
        "$(ratio "$rate" "$limit_mb")"
}

one_message "quenvar (Linux $(uname -m))" "$NATIVE/app/quenvar --short" "$NATIVE/bench/lane_limit"
if [[ $WINDOWS == yes ]]; then
    one_message "quenvar.exe (32-bit, Wine)" "wine $ROOT/build/windows/app/quenvar.exe --short" \
        "wine $ROOT/build/windows-bench/bench/lane_limit.exe"
    one_message "quenvar.exe (64-bit, Wine)" "$WINE64 $ROOT/build/windows64/app/quenvar.exe --short" \
        "$WINE64 $ROOT/build/windows64-bench/bench/lane_limit.exe"
fi

# ---- messages side by side, against one message in the same process --------

# The best of RUNS runs of many_messages, each from a fresh copy: for each
# row the highest rate seen.
side_by_side() { # label, many_messages command
    log "messages side by side: $1..."
    local -a command
    read -ra command <<<"$2"
    local i
    : >"$WORK/many"
    for ((i = 0; i < RUNS; i++)); do
        run_ns "${command[@]}" >/dev/null
        cat "$WORK/out" >>"$WORK/many"
    done
    # Rows by their section (long messages, then lines) and name: the best.
    best_of_rows() { # section pattern, row name, field from the end
        awk -v section="$1" -v name="$2" -v back="$3" '
            { sub(/\r$/, "") }
            $0 ~ section { inside = 1; next }
            /^$/ { inside = 0 }
            inside && index($0, name) == 1 { v = $(NF - back); if (v > best) best = v }
            END { if (best != "") print best }' "$WORK/many"
    }
    local one lines_one path rate
    one=$(best_of_rows "messages of 64 KiB" "one message at a time" 2)
    lines_one=$(best_of_rows "lines of 10 bytes" "one message at a time" 1)
    for path in sse2 avx2 avx512; do
        rate=$(best_of_rows "messages of 64 KiB" "$path, 4 side by side" 2)
        if [[ -n $rate ]]; then
            row "$1, 4 messages of 64 KiB, $path" "$rate MB/s" "one message" "$one MB/s" "$(ratio "$rate" "$one")"
        fi
        rate=$(best_of_rows "lines of 10 bytes" "$path, digest_many" 1)
        if [[ -n $rate ]]; then
            row "$1, digest_many of 10-byte lines, $path" "$rate M/s" "one at a time" "$lines_one M/s" \
                "$(ratio "$rate" "$lines_one")"
        fi
    done
}

side_by_side "Linux $(uname -m)" "$NATIVE/bench/many_messages"
if [[ $WINDOWS == yes ]]; then
    side_by_side "32-bit Windows (Wine)" "wine $ROOT/build/windows-bench/bench/many_messages.exe"
fi

# ---- --jobs ---------------------------------------------------------------------

jobs_on_one_core() { # label, program command, file count
    log "--jobs=2 on one core: $1..."
    local files=("${FILES[@]:0:$3}")
    in_turn "$2 --jobs=2 ${files[*]}" "$2 ${files[*]}"
    local bytes=$(($3 * (64 << 20)))
    row "$1 --jobs=2 on one core, $3 files of 64 MiB" "$(mb_s "$bytes" "$BEST_A") MB/s" "the serial run" \
        "$(mb_s "$bytes" "$BEST_B") MB/s" "$(ratio "$BEST_B" "$BEST_A")"
}

jobs_on_one_core "quenvar" "$NATIVE/app/quenvar" 8
if [[ $WINDOWS == yes ]]; then
    jobs_on_one_core "quenvar.exe (32-bit, Wine)" "wine $ROOT/build/windows/app/quenvar.exe" 4
fi

log "--jobs=4 over a copy of /usr/include..."
tree_bytes=$(find "$TREE" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
tree_files=$(find "$TREE" -type f | wc -l)
CPUS="$CORE-$((CORE + 3))"
in_turn "$NATIVE/app/quenvar --jobs=4 --recursive $TREE" "$NATIVE/app/quenvar --recursive $TREE"
CPUS=$CORE
serial=$(run_ns "$NATIVE/app/quenvar" --recursive "$TREE")
for ((i = 1; i < RUNS; i++)); do
    t=$(run_ns "$NATIVE/app/quenvar" --recursive "$TREE")
    if ((t < serial)); then serial=$t; fi
done
row "quenvar --jobs=4 --recursive, copy of /usr/include ($tree_files files), 4 cores" \
    "$(mb_s "$tree_bytes" "$BEST_A") MB/s" "the serial run on one core" "$(mb_s "$tree_bytes" "$serial") MB/s" \
    "$(ratio "$serial" "$BEST_A")"

# ---- the Python module ----------------------------------------------------------

log "Python: digest_many against a loop..."
python_output=$(cd "$ROOT" && PYTHONPATH=$NATIVE/python taskset -c "$CORE" /usr/bin/python3 bench/python_many.py \
    --rounds "$RUNS")
loop_rate=$(awk '/^Python loop/ { sub(/ M\/s/, ""); print $NF; exit }' <<<"$python_output")
many_rate=$(awk '/^quenvar.digest_many/ { sub(/ M\/s/, ""); print $NF; exit }' <<<"$python_output")
row "quenvar.digest_many, 1,000,000 buffers of 10 bytes" "$many_rate M/s" "a Python loop of new(b).digest()" \
    "$loop_rate M/s" "$(ratio "$many_rate" "$loop_rate")"

# ---- sizes ---------------------------------------------------------------------

stripped_size() { # program, strip command
    cp "$1" "$WORK/stripped"
    "$2" "$WORK/stripped"
    stat -c %s "$WORK/stripped"
}
SIZES="Linux $(uname -m) $(stripped_size "$NATIVE/app/quenvar" strip) bytes"
if [[ $WINDOWS == yes ]]; then
    SIZES+="; 32-bit Windows $(stripped_size "$ROOT/build/windows/app/quenvar.exe" i686-w64-mingw32-strip) bytes"
    SIZES+="; 64-bit Windows $(stripped_size "$ROOT/build/windows64/app/quenvar.exe" x86_64-w64-mingw32-strip) bytes"
fi

# ---- the table -------------------------------------------------------------------

model=$(lscpu 2>/dev/null | awk -F: '/Model name/ { sub(/^[ \t]+/, "", $2); print $2; exit }')
flags=$(grep -m1 -o -w 'avx512f\|avx2' /proc/cpuinfo | sort -u | tr '\n' ' ')
table=$(
    echo "Measured by \`bash bench/report.sh\` on ${model:-an unknown processor} ($(nproc) processors shown;" \
        "${flags:-no AVX}), processor $CORE, best of $RUNS runs each, $(date -u +%Y-%m-%d)."
    echo
    echo "| figure | | measured against | | ratio |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${ROWS[@]}"
    echo
    echo "Stripped programs: $SIZES."
)
echo "$table"

if [[ $WRITE == yes ]]; then
    page=$ROOT/doc/performance.md
    begin='<!-- bench/report.sh: begin -->'
    end='<!-- bench/report.sh: end -->'
    if ! grep -qF "$begin" "$page"; then
        echo "no '$begin' line in $page" >&2
        exit 1
    fi
    awk -v begin="$begin" -v end="$end" -v table="$table" '
        $0 == begin { print; print table; skipping = 1; next }
        $0 == end { skipping = 0 }
        !skipping { print }' "$page" >"$WORK/page"
    cp "$WORK/page" "$page"
    log "written into $page"
fi
