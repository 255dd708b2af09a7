# Sourced by the benchmark scripts: timing of whole commands.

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
