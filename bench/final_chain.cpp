// What bounds the digest of a short message: the 48 finalisation steps, each
// waiting for the digest byte of the one before, which chooses its table row.
//
// Two forms of the same 48 steps, from the counter position a 10-byte line
// leaves, with every lane choice fixed when compiling (as compute_digest does
// for short lines):
//   all lanes      the real step: six lanes, the byte's lane computed first;
//   byte lane only the lane holding the next digest byte and nothing else,
//                  so the chain of latencies alone (byte, row read, the
//                  lane's arithmetic) sets the pace.
// Both are timed against hash_update on 64 KiB in the same loop, turn about,
// each keeping its best round, and reported in steps of that bulk rate per
// finalisation step. The gap between the two is what the other five lanes
// cost: they are the same six-lane work whose rate is the bulk step.
//
// Output, one "name value" pair a line:
//   bulk_ns_per_step
//   all_lanes_bulk_steps_per_final_step
//   byte_lane_only_bulk_steps_per_final_step
#include "lanes_portable.h"

#include <quenvar/hash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using namespace quenvar;
using namespace quenvar::fast_path;

constexpr unsigned START = 10; // the counter after a 10-byte line
constexpr unsigned FIRST_FINAL_ROW = 256;

template <std::size_t... I>
[[gnu::always_inline]] inline void all_lanes(Lanes& l, std::uint8_t* digest, std::index_sequence<I...>)
{
    unsigned row = FIRST_FINAL_ROW;
    ((step_fixed_first<(START + I) % 256, tables::OUTPUT_ORDER[I] / 8>(l, row),
      digest[I] = state_byte<tables::OUTPUT_ORDER[I]>(l), row = digest[I]),
     ...);
}

template <unsigned R, std::size_t LANE>
[[gnu::always_inline]] inline void byte_lane_step(Lanes& l, unsigned row)
{
    l.word[LANE] = mixed_lane<LANE>(l.word[LANE], l.word[tables::PICK_TABLE[R][LANE]], row);
}

template <std::size_t... I>
[[gnu::always_inline]] inline void byte_lane_only(Lanes& l, std::uint8_t* digest, std::index_sequence<I...>)
{
    unsigned row = FIRST_FINAL_ROW;
    ((byte_lane_step<(START + I) % 256, tables::OUTPUT_ORDER[I] / 8>(l, row),
      digest[I] = state_byte<tables::OUTPUT_ORDER[I]>(l), row = digest[I]),
     ...);
}

// Each call starts from lanes that depend on the digest before, so calls
// follow one another as the lines of the stress test do.
[[gnu::noinline]] void final_all_lanes(std::uint8_t* digest)
{
    Lanes l = load_lanes(tables::INITIAL_LANES);
    l.word[0] ^= digest[5];
    all_lanes(l, digest, std::make_index_sequence<DIGEST_SIZE>{});
}

[[gnu::noinline]] void final_byte_lane_only(std::uint8_t* digest)
{
    Lanes l = load_lanes(tables::INITIAL_LANES);
    l.word[0] ^= digest[5];
    byte_lane_only(l, digest, std::make_index_sequence<DIGEST_SIZE>{});
}

template <class Work>
double seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    constexpr int ROUNDS = 200;
    constexpr int CALLS = 2000;
    std::vector<std::uint8_t> bulk(64 * 1024);
    for (std::size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    HashState state;
    hash_init(state);
    std::uint8_t digest[DIGEST_SIZE] = {};
    double best_step = 1e9, best_all = 1e9, best_byte = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        best_step = std::min(best_step, seconds([&] { hash_update(state, bulk.data(), bulk.size()); }) / bulk.size());
        best_all = std::min(best_all, seconds([&] {
                                for (int i = 0; i < CALLS; ++i)
                                    final_all_lanes(digest);
                            }) / (CALLS * DIGEST_SIZE));
        best_byte = std::min(best_byte, seconds([&] {
                                 for (int i = 0; i < CALLS; ++i)
                                     final_byte_lane_only(digest);
                             }) / (CALLS * DIGEST_SIZE));
    }
    std::printf("bulk_ns_per_step %.3f\n", best_step * 1e9);
    std::printf("all_lanes_bulk_steps_per_final_step %.3f\n", best_all / best_step);
    std::printf("byte_lane_only_bulk_steps_per_final_step %.3f\n", best_byte / best_step);
    // The state is printed so that no round can be left out as unused.
    std::printf("check %u %u\n", static_cast<unsigned>(state.lanes[0] & 0xFF), digest[0]);
}
