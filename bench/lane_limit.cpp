// The speed limit of one message as this machine really runs the hash's
// arithmetic: many independent chains of exactly the work of one lane.
//
// Why not the multiplication rate alone (mul_rate): a step is 18 products,
// but also 48 other integer operations, and on some processors the shifts
// and part of the additions share the multiplier's pipe. The chains below do
// what a lane does, operation for operation: the table addend and mask read
// by the step's row byte, the three products and the two shifts. Each chain
// mixes its own lane with itself (the "low" input of a lane is another lane
// of the same message; here it is the chain's own value, which costs the
// same operations), so no chain waits for another, and with enough chains
// the processor is limited only by how fast it can issue the work. One
// message has only six lanes, each step waiting for the step before, so it
// cannot go faster than this.
//
// What is measured: rounds of n lane-works, one row byte per round, for
// several chain counts n (with few chains the latency shows; with many, the
// compiler keeps some chains in memory). The counts take turns, run after
// run, so that a slow spell of the machine does not fall on one count alone;
// each count keeps its best run. The limit is the best rate over all counts.
//
// Output, one "name value" pair a line:
//   lane_works_per_second_<n>  n chains
//   lane_works_per_second      the best of the above
//   limit_bytes_per_second     the above divided by 6 (six lane-works a step)
#include "lanes_portable.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using quenvar::LANE_COUNT;
using quenvar::fast_path::mixed_lane;

constexpr std::size_t ROW_BYTES = 1 << 16;
constexpr int PASSES = 8;   // over the row bytes, per run
constexpr int RUNS = 25;

std::vector<std::uint8_t> row_bytes()
{
    std::vector<std::uint8_t> rows(ROW_BYTES);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& r : rows) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        r = static_cast<std::uint8_t>(x);
    }
    return rows;
}

// One round per row byte; chain C does the work of lane C mod 6.
template <std::size_t... C>
[[gnu::noinline]] void run_chains(std::uint64_t* chains, const std::uint8_t* rows, std::size_t count,
                                  std::index_sequence<C...>) noexcept
{
    std::uint64_t x[sizeof...(C)] = {chains[C]...};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned row = rows[i];
        ((x[C] = mixed_lane<C % LANE_COUNT>(x[C], x[C], row)), ...);
    }
    ((chains[C] = x[C]), ...);
}

// Lane-works per second of one run with CHAINS chains.
template <std::size_t CHAINS>
double one_run(const std::vector<std::uint8_t>& rows)
{
    static std::uint64_t chains[CHAINS];   // carried from run to run
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
        run_chains(chains, rows.data(), rows.size(), std::make_index_sequence<CHAINS>{});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(PASSES) * static_cast<double>(rows.size()) * CHAINS / seconds;
}

struct Count {
    std::size_t chains;
    double (*run)(const std::vector<std::uint8_t>&);
    double best;
};

} // namespace

int main()
{
    const auto rows = row_bytes();
    Count counts[] = {{6, one_run<6>, 0}, {12, one_run<12>, 0}, {24, one_run<24>, 0}, {48, one_run<48>, 0}};
    for (int run = 0; run < RUNS; ++run)
        for (Count& c : counts)
            c.best = std::max(c.best, c.run(rows));
    double best = 0;
    for (const Count& c : counts) {
        std::printf("lane_works_per_second_%zu %.4e\n", c.chains, c.best);
        best = std::max(best, c.best);
    }
    std::printf("lane_works_per_second %.4e\n", best);
    std::printf("limit_bytes_per_second %.4e\n", best / LANE_COUNT);
}
