// Independent chains of exactly the work of one lane, the yardstick of
// lane_limit and many_messages (see lane_limit.cpp for why), in the lane
// code this build's engine runs: 64-bit integers, or on 32-bit x86 two
// lanes to an SSE2 register (lanes.h).
#pragma once

#include "lanes.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lane_chains {

using quenvar::LANE_COUNT;

inline constexpr std::size_t ROW_BYTES = 1 << 16;
inline constexpr int PASSES = 8; // over the row bytes, per run

inline std::vector<std::uint8_t> row_bytes()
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

#if defined(QUENVAR_LANES_SSE2) || (defined(__SSE2__) && !defined(__x86_64__))

// A chain is one register of two lanes, each mixed with itself.
using Chain = __m128i;
inline constexpr std::size_t LANES_PER_CHAIN = 2;
inline constexpr const char* CHAIN_LANES = "sse2";

template <std::size_t C>
[[gnu::always_inline]] inline Chain step(Chain x, unsigned row) noexcept
{
    using namespace quenvar::fast_path;
    return mixed_pair<C % PAIR_COUNT>(x, x, ROWS[row]);
}

#else

// A chain is one 64-bit lane, mixed with itself.
using Chain = std::uint64_t;
inline constexpr std::size_t LANES_PER_CHAIN = 1;
inline constexpr const char* CHAIN_LANES = "64-bit";

template <std::size_t C>
[[gnu::always_inline]] inline Chain step(Chain x, unsigned row) noexcept
{
    return quenvar::fast_path::mixed_lane<C % LANE_COUNT>(x, x, row);
}

#endif

// One round per row byte; chain C does the work of lane (or pair) C.
template <std::size_t... C>
[[gnu::noinline]] void run_chains(Chain* chains, const std::uint8_t* rows, std::size_t count,
                                  std::index_sequence<C...>) noexcept
{
    Chain x[sizeof...(C)] = {chains[C]...};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned row = rows[i];
        ((x[C] = step<C>(x[C], row)), ...);
    }
    ((chains[C] = x[C]), ...);
}

// Lane-works per second of one run with LANES lanes of chains.
template <std::size_t LANES>
double one_run(const std::vector<std::uint8_t>& rows)
{
    constexpr std::size_t CHAINS = LANES / LANES_PER_CHAIN;
    alignas(16) static Chain chains[CHAINS]; // carried from run to run
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
        run_chains(chains, rows.data(), rows.size(), std::make_index_sequence<CHAINS>{});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(PASSES) * static_cast<double>(rows.size()) * LANES / seconds;
}

struct Count {
    std::size_t lanes;   // lanes in chains, whatever a chain holds
    double (*run)(const std::vector<std::uint8_t>&);
    double best;
};

// The counts that may be measured, each doubling the one before: six lanes
// are what one message has.
inline std::vector<Count> counts()
{
    return {{6, one_run<6>, 0},   {12, one_run<12>, 0}, {24, one_run<24>, 0},
            {48, one_run<48>, 0}, {96, one_run<96>, 0}, {192, one_run<192>, 0}};
}

// One run of each count, in turn.
inline void run_each(std::vector<Count>& counts, const std::vector<std::uint8_t>& rows)
{
    for (Count& c : counts)
        c.best = std::max(c.best, c.run(rows));
}

inline double best_of(const std::vector<Count>& counts)
{
    double best = 0;
    for (const Count& c : counts)
        best = std::max(best, c.best);
    return best;
}

// The counts measured until the rate stops rising: `runs` runs of each
// count so far, in turn, and one count more while the last one gained more
// than a percent over the one before it.
inline std::vector<Count> search(const std::vector<std::uint8_t>& rows, int runs)
{
    std::vector<Count> all = counts();
    std::size_t measured = 2;
    for (;;) {
        std::vector<Count> now(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(measured));
        for (int run = 0; run < runs; ++run)
            run_each(now, rows);
        std::copy(now.begin(), now.end(), all.begin());
        if (measured == all.size() || all[measured - 1].best <= all[measured - 2].best * 1.01)
            break;
        ++measured;
    }
    all.resize(measured);
    return all;
}

} // namespace lane_chains
