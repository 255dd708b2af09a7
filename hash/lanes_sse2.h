// The six lanes in three SSE2 registers, two lanes to a register, for 32-bit
// x86, taken through lanes.h by the fast path (fast_path.cpp) and the
// one-message steps of several messages (many.cpp).
//
// Why: with 32-bit registers every 64-bit multiplication is three 32-bit ones
// on the one integer multiplier, and the twelve lane halves do not fit in the
// eight registers. SSE2 multiplies two pairs of 32-bit words to two 64-bit
// products in one instruction, so a 64-bit product of two lanes takes three
// such instructions, and the multiplier units for them are separate from the
// integer ones. Lane selection by a compile-time position is a shuffle.
#pragma once

#include "quenvar/hash.h"
#include "tables.h"

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenvar::fast_path {

inline constexpr std::size_t ROW_COUNT = tables::TABLE_ROWS;
inline constexpr std::size_t PAIR_COUNT = LANE_COUNT / 2;

// The name by which QUENVAR_ENGINE chooses these lanes (engine_path.h).
inline constexpr const char* LANES_NAME = "sse2";

// How many messages side by side run fastest with these lanes (measured with
// bench/many_messages under Wine: 3 side by side, 1.17 times one at a time
// for long messages and 1.18 for 10-byte lines; 2 and 4 less), their steps
// interleaved (part_between).
inline constexpr std::size_t BEST_MESSAGE_COUNT = 3;
#define QUENVAR_LANES_SIDE_BY_SIDE 1

// One table row, addends then masks, so that the words of a lane pair are
// neighbours and one aligned load fetches them. The same constants,
// rearranged when compiling.
struct alignas(16) TableRow {
    std::uint64_t addend[LANE_COUNT];
    std::uint64_t mask[LANE_COUNT];
};

using RowTable = std::array<TableRow, ROW_COUNT>;

constexpr RowTable make_row_table()
{
    RowTable rows{};
    for (std::size_t t = 0; t < ROW_COUNT; ++t) {
        for (std::size_t k = 0; k < LANE_COUNT; ++k) {
            rows[t].addend[k] = tables::ADDEND_TABLE[t][k];
            rows[t].mask[k] = tables::MASK_TABLE[t][k];
        }
    }
    return rows;
}

alignas(64) inline constexpr RowTable ROWS = make_row_table();

struct Lanes {
    __m128i pair[PAIR_COUNT]; // pair i: lane 2i in the low half, lane 2i + 1 in the high half
};

inline Lanes load_lanes(const std::uint64_t* lanes) noexcept
{
    Lanes l;
    for (std::size_t i = 0; i < PAIR_COUNT; ++i)
        l.pair[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 2 * i));
    return l;
}

inline void store_lanes(const Lanes& l, std::uint64_t* lanes) noexcept
{
    for (std::size_t i = 0; i < PAIR_COUNT; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * i), l.pair[i]);
}

// Both halves times MIX_MULTIPLIER modulo 2^64: the low-by-low product in full
// plus the two cross products, of which only the low 32 bits count, moved up
// by 32 bits.
[[gnu::always_inline]] inline __m128i times_multiplier(__m128i x) noexcept
{
    const __m128i low_word = _mm_set1_epi64x(static_cast<long long>(MIX_MULTIPLIER & 0xFFFFFFFFu));
    const __m128i high_word = _mm_set1_epi64x(static_cast<long long>(MIX_MULTIPLIER >> 32));
    const __m128i low_by_low = _mm_mul_epu32(x, low_word);
    const __m128i low_by_high = _mm_mul_epu32(x, high_word);
    const __m128i high_by_low = _mm_mul_epu32(_mm_srli_epi64(x, 32), low_word);
    return _mm_add_epi64(low_by_low, _mm_slli_epi64(_mm_add_epi64(low_by_high, high_by_low), 32));
}

// mix_lanes(low, pair + addend) ^ mask on both halves of pair I.
template <std::size_t I>
[[gnu::always_inline]] inline __m128i mixed_pair(__m128i pair, __m128i low, const TableRow& row) noexcept
{
    const __m128i high = _mm_add_epi64(pair, _mm_load_si128(reinterpret_cast<const __m128i*>(row.addend + 2 * I)));
    const __m128i a = times_multiplier(_mm_xor_si128(low, high));
    const __m128i b = times_multiplier(_mm_xor_si128(_mm_xor_si128(a, high), _mm_srli_epi64(a, 47)));
    const __m128i c = times_multiplier(_mm_xor_si128(b, _mm_srli_epi64(b, 47)));
    return _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(row.mask + 2 * I)));
}

// The register holding lanes A (low half) and B (high half) of the old state.
template <unsigned A, unsigned B>
[[gnu::always_inline]] inline __m128i lanes_pair(const Lanes& l) noexcept
{
    if constexpr (A / 2 == B / 2) {
        if constexpr (A % 2 == 0)
            return l.pair[A / 2];
        else
            return _mm_shuffle_epi32(l.pair[A / 2], 0x4E); // swap the halves
    } else {
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(l.pair[A / 2]), _mm_castsi128_pd(l.pair[B / 2]),
                                               (A % 2) | ((B % 2) << 1)));
    }
}

// One step at counter position R (known when compiling) with table row `row`.
template <unsigned R>
[[gnu::always_inline]] inline void step_fixed(Lanes& l, unsigned row) noexcept
{
    constexpr const std::uint8_t* pick = tables::PICK_TABLE[R];
    const TableRow& words = ROWS[row];
    const __m128i low0 = lanes_pair<pick[0], pick[1]>(l);
    const __m128i low1 = lanes_pair<pick[2], pick[3]>(l);
    const __m128i low2 = lanes_pair<pick[4], pick[5]>(l);
    l = Lanes{{mixed_pair<0>(l.pair[0], low0, words), mixed_pair<1>(l.pair[1], low1, words),
               mixed_pair<2>(l.pair[2], low2, words)}};
}

// The new lanes from the old ones and the mixed-in lanes `low`, the pair
// holding lane FIRST written, and so scheduled, first: in the finalisation the
// next step waits for the digest byte in that lane.
template <std::size_t FIRST>
[[gnu::always_inline]] inline void mix_pairs(Lanes& l, const __m128i (&low)[PAIR_COUNT], const TableRow& words) noexcept
{
    constexpr std::size_t P0 = FIRST / 2;
    constexpr std::size_t P1 = P0 == 0 ? 1 : 0;
    constexpr std::size_t P2 = P0 == 2 ? 1 : 2;
    Lanes next;
    next.pair[P0] = mixed_pair<P0>(l.pair[P0], low[P0], words);
    next.pair[P1] = mixed_pair<P1>(l.pair[P1], low[P1], words);
    next.pair[P2] = mixed_pair<P2>(l.pair[P2], low[P2], words);
    l = next;
}

// step_fixed<R> with the pair holding lane FIRST first (mix_pairs).
template <unsigned R, std::size_t FIRST>
[[gnu::always_inline]] inline void step_fixed_first(Lanes& l, unsigned row) noexcept
{
    constexpr const std::uint8_t* pick = tables::PICK_TABLE[R];
    const __m128i low[PAIR_COUNT] = {lanes_pair<pick[0], pick[1]>(l), lanes_pair<pick[2], pick[3]>(l),
                                     lanes_pair<pick[4], pick[5]>(l)};
    mix_pairs<FIRST>(l, low, ROWS[row]);
}

// One step at counter position `position` (0..255, known only at run time),
// the pair holding lane FIRST first (mix_pairs).
template <std::size_t FIRST = 0>
[[gnu::always_inline]] inline void step_any(Lanes& l, unsigned position, unsigned row) noexcept
{
    // Run-time selection reads the lanes back from a copy in memory.
    alignas(16) std::uint64_t copy[LANE_COUNT];
    store_lanes(l, copy);
    const std::uint8_t* pick = tables::PICK_TABLE[position];
    __m128i low[PAIR_COUNT];
    for (std::size_t i = 0; i < PAIR_COUNT; ++i) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(copy + pick[2 * i]));
        const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(copy + pick[2 * i + 1]));
        low[i] = _mm_unpacklo_epi64(first, second);
    }
    mix_pairs<FIRST>(l, low, ROWS[row]);
}

// Several messages side by side keep their lanes in memory (16-byte
// aligned; they do not fit in the registers), where a lane chosen at run time
// is one load. A step is made of PART_COUNT parts, here one pair each;
// part_between<P> writes part P of the next lanes from the current ones, with
// the step's row of PICK_TABLE and table row, so that the parts of several
// messages can be interleaved.
inline constexpr std::size_t PART_COUNT = PAIR_COUNT;

template <std::size_t P>
[[gnu::always_inline]] inline void part_between(const std::uint64_t* current, std::uint64_t* next,
                                                const std::uint8_t* pick, unsigned row) noexcept
{
    const __m128i pair = _mm_load_si128(reinterpret_cast<const __m128i*>(current + 2 * P));
    const __m128i low = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(current + pick[2 * P])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(current + pick[2 * P + 1])));
    _mm_store_si128(reinterpret_cast<__m128i*>(next + 2 * P), mixed_pair<P>(pair, low, ROWS[row]));
}

// Byte E of the state (byte E % 8 of lane E / 8).
template <unsigned E>
[[gnu::always_inline]] inline std::uint8_t state_byte(const Lanes& l) noexcept
{
    const unsigned word = static_cast<unsigned>(_mm_extract_epi16(l.pair[E >> 4], (E >> 1) & 7));
    return static_cast<std::uint8_t>(word >> (8 * (E & 1)));
}

} // namespace quenvar::fast_path
