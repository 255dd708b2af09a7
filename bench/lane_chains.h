// Independent chains of exactly the work of one lane, the yardstick of
// lane_limit and many_messages (see lane_limit.cpp for why).
#pragma once

#include "lanes_portable.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lane_chains {

using quenvar::LANE_COUNT;
using quenvar::fast_path::mixed_lane;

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
    static std::uint64_t chains[CHAINS]; // carried from run to run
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

// The chain counts measured, each keeping its best run.
inline std::vector<Count> counts()
{
    return {{6, one_run<6>, 0}, {12, one_run<12>, 0}, {24, one_run<24>, 0}, {48, one_run<48>, 0}};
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

} // namespace lane_chains
