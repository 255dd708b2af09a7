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
// The chains do the lane work of this build's engine: 64-bit integers, or
// on 32-bit x86 two lanes to an SSE2 register, as the program's one message
// runs there.
//
// What is measured: rounds of n lane-works, one row byte per round, for
// chain counts n from 6 lanes up, doubling while the rate still rises (with
// few chains the latency shows; with many, the compiler keeps some chains
// in memory). The counts take turns, run after run, so that a slow spell of
// the machine does not fall on one count alone; each count keeps its best
// run. The limit is the best rate over all counts.
//
// Output, one "name value" pair a line:
//   chain_lanes                "64-bit" or "sse2"
//   lane_works_per_second_<n>  chains of n lanes
//   lane_works_per_second      the best of the above
//   limit_bytes_per_second     the above divided by 6 (six lane-works a step)
#include "lane_chains.h"

#include <cstdio>

namespace {

constexpr int RUNS = 25;

} // namespace

int main()
{
    const auto rows = lane_chains::row_bytes();
    const auto counts = lane_chains::search(rows, RUNS);
    std::printf("chain_lanes %s\n", lane_chains::CHAIN_LANES);
    for (const auto& c : counts)
        std::printf("lane_works_per_second_%zu %.4e\n", c.lanes, c.best);
    const double best = lane_chains::best_of(counts);
    std::printf("lane_works_per_second %.4e\n", best);
    std::printf("limit_bytes_per_second %.4e\n", best / quenvar::LANE_COUNT);
}
