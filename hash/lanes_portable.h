// The six lanes as six 64-bit integers, for machines with 64-bit registers
// (and, slowly, for any other): the lanes of one message, which the fast path
// (fast_path.cpp) and the one-message steps of several messages (many.cpp)
// take through lanes.h.
//
// Why it is fast: the lanes live in local variables, which the compiler keeps
// in registers; in step_fixed<R> the lane each lane is mixed with is known at
// compile time, so selecting it is only a choice of register. The table words
// of a step are read from a column-major copy of the tables, so that the row
// (the data byte) times 8 plus a constant column offset addresses every word
// and no row-offset arithmetic competes with the lane arithmetic.
#pragma once

#include "quenvar/hash.h"
#include "tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quenvar::fast_path {

inline constexpr std::size_t ROW_COUNT = tables::TABLE_ROWS;

// The name by which QUENVAR_ENGINE chooses these lanes (engine_path.h).
inline constexpr const char* LANES_NAME = "portable";

// How many messages side by side run fastest with these lanes: one. The
// one-message fast path keeps its lanes in registers, their selection fixed
// when compiling; side by side they would be chosen at run time, through
// memory, and no count pays for that (bench/many_messages on x86-64: 2 to 4
// side by side, long messages at 0.77 to 0.82 of one at a time, 10-byte lines
// at 0.94 to 1.04).
inline constexpr std::size_t BEST_MESSAGE_COUNT = 1;
#define QUENVAR_LANES_SIDE_BY_SIDE 0

// COLUMNS[k][t] is ADDEND_TABLE[t][k]; COLUMNS[6 + k][t] is MASK_TABLE[t][k].
// The same constants, rearranged when compiling.
using ColumnTable = std::array<std::array<std::uint64_t, ROW_COUNT>, 2 * LANE_COUNT>;

constexpr ColumnTable make_column_table()
{
    ColumnTable columns{};
    for (std::size_t t = 0; t < ROW_COUNT; ++t) {
        for (std::size_t k = 0; k < LANE_COUNT; ++k) {
            columns[k][t] = tables::ADDEND_TABLE[t][k];
            columns[LANE_COUNT + k][t] = tables::MASK_TABLE[t][k];
        }
    }
    return columns;
}

alignas(64) inline constexpr ColumnTable COLUMNS = make_column_table();

struct Lanes {
    std::array<std::uint64_t, LANE_COUNT> word;
};

inline Lanes load_lanes(const std::uint64_t* lanes) noexcept
{
    Lanes l;
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        l.word[k] = lanes[k];
    return l;
}

inline void store_lanes(const Lanes& l, std::uint64_t* lanes) noexcept
{
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        lanes[k] = l.word[k];
}

// mix_lanes(low, lane + addend) ^ mask for lane K of row `row`. `a` is xored
// with `high` before its shifted copy is, so that the shift and that xor can
// run side by side: the same value as mix_lanes, a shorter chain.
template <std::size_t K>
[[gnu::always_inline]] inline std::uint64_t mixed_lane(std::uint64_t lane, std::uint64_t low, unsigned row) noexcept
{
    const std::uint64_t high = lane + COLUMNS[K][row];
    const std::uint64_t a = (low ^ high) * MIX_MULTIPLIER;
    std::uint64_t b = ((a ^ high) ^ (a >> 47)) * MIX_MULTIPLIER;
    b ^= b >> 47;
    return (b * MIX_MULTIPLIER) ^ COLUMNS[LANE_COUNT + K][row];
}

template <unsigned R, std::size_t... K>
[[gnu::always_inline]] inline void step_fixed(Lanes& l, unsigned row, std::index_sequence<K...>) noexcept
{
    l = Lanes{{mixed_lane<K>(l.word[K], l.word[tables::PICK_TABLE[R][K]], row)...}};
}

// One step at counter position R (known when compiling) with table row `row`.
template <unsigned R>
[[gnu::always_inline]] inline void step_fixed(Lanes& l, unsigned row) noexcept
{
    step_fixed<R>(l, row, std::make_index_sequence<LANE_COUNT>{});
}

// Lane J of the order that computes lane FIRST before the others.
constexpr std::size_t lane_in_order(std::size_t first, std::size_t j)
{
    return j == 0 ? first : (j <= first ? j - 1 : j);
}

template <unsigned R, std::size_t FIRST, std::size_t... J>
[[gnu::always_inline]] inline void step_fixed_first(Lanes& l, unsigned row, std::index_sequence<J...>) noexcept
{
    std::uint64_t next[LANE_COUNT];
    ((next[lane_in_order(FIRST, J)] = mixed_lane<lane_in_order(FIRST, J)>(
          l.word[lane_in_order(FIRST, J)], l.word[tables::PICK_TABLE[R][lane_in_order(FIRST, J)]], row)),
     ...);
    l = Lanes{{next[J]...}};
}

// step_fixed<R> with lane FIRST written, and so scheduled, before the others:
// in the finalisation the next step waits for the digest byte in that lane.
template <unsigned R, std::size_t FIRST>
[[gnu::always_inline]] inline void step_fixed_first(Lanes& l, unsigned row) noexcept
{
    step_fixed_first<R, FIRST>(l, row, std::make_index_sequence<LANE_COUNT>{});
}


template <std::size_t FIRST, std::size_t... J>
[[gnu::always_inline]] inline void step_any(Lanes& l, unsigned position, unsigned row, std::index_sequence<J...>) noexcept
{
    // The lanes cannot be indexed by a run-time value while they sit in
    // registers, so the mixed-in lanes are read from a copy in memory.
    std::uint64_t copy[LANE_COUNT];
    ((copy[J] = l.word[J]), ...);
    const std::uint8_t* pick = tables::PICK_TABLE[position];
    const std::uint64_t low[LANE_COUNT] = {copy[pick[J]]...};
    std::uint64_t next[LANE_COUNT];
    ((next[lane_in_order(FIRST, J)] =
          mixed_lane<lane_in_order(FIRST, J)>(l.word[lane_in_order(FIRST, J)], low[lane_in_order(FIRST, J)], row)),
     ...);
    l = Lanes{{next[J]...}};
}

// One step at counter position `position` (0..255, known only at run time).
// Lane FIRST is written, and so scheduled, before the others: in the
// finalisation the next step waits for the digest byte in that lane, and the
// other lanes can take the multiplier while the byte is turned into a row.
template <std::size_t FIRST = 0>
[[gnu::always_inline]] inline void step_any(Lanes& l, unsigned position, unsigned row) noexcept
{
    step_any<FIRST>(l, position, row, std::make_index_sequence<LANE_COUNT>{});
}

// Byte E of the state (byte E % 8 of lane E / 8).
template <unsigned E>
[[gnu::always_inline]] inline std::uint8_t state_byte(const Lanes& l) noexcept
{
    return static_cast<std::uint8_t>(l.word[E >> 3] >> (8 * (E & 7)));
}

} // namespace quenvar::fast_path
