// The block loop of four messages side by side, shared by the vector files
// (avx2_blocks.cpp, avx512_blocks.cpp): each includes it once, compiled for
// its own instruction set, with its own 64-bit product (Arithmetic). Every
// name here has internal linkage, so that no copy compiled for one
// instruction set can stand in for another file's; include nothing else
// that defines code.
//
// Why several messages pay here where interleaving single messages does not:
// the messages run whole blocks from counter position 0 together, so at
// every step the lane each lane is mixed with is the same for all four: one
// load from a copy of the lanes, at the offset the step's row of
// PARTNER_OFFSETS gives (a rolled loop choosing partners through memory runs
// as fast as 256 steps unrolled with the partners fixed, in a hundredth of
// the code). The table words differ, each message having its own byte: the
// four rows are loaded and transposed.
#pragma once

#include "tables.h"
#include "vector_blocks.h"

#include <immintrin.h>

// On the entries of each file: 32-bit x86 may start a thread with its stack
// aligned to 4 bytes only, and the lanes spill to 32-byte slots, so the
// entry realigns it.
#if defined(__i386__)
#define QUENVAR_VECTOR_ENTRY [[gnu::force_align_arg_pointer]]
#else
#define QUENVAR_VECTOR_ENTRY
#endif

namespace quenvar::vector_blocks {
namespace {

using Vector = __m256i;

struct PartnerOffsets {
    // offset[p][k]: where lane PICK_TABLE[p][k] lies in a copy of the lanes, in bytes
    std::uint8_t offset[BLOCK_SIZE][LANE_COUNT];
};

constexpr PartnerOffsets make_partner_offsets()
{
    PartnerOffsets partners{};
    for (std::size_t p = 0; p < BLOCK_SIZE; ++p)
        for (std::size_t k = 0; k < LANE_COUNT; ++k)
            partners.offset[p][k] = static_cast<std::uint8_t>(tables::PICK_TABLE[p][k] * sizeof(Vector));
    return partners;
}

// Constant-initialised, as everything here: nothing of these files runs
// before a caller has asked the processor.
alignas(64) constexpr PartnerOffsets PARTNER_OFFSETS = make_partner_offsets();

// mix_lanes(low, lane + addend) ^ mask, element by element; `a` is xored
// with `high` before its shifted copy is (a shorter chain, the same value).
template <typename Arithmetic>
[[gnu::always_inline]] inline Vector mixed(Vector lane, Vector low, Vector addend, Vector mask) noexcept
{
    const Vector high = _mm256_add_epi64(lane, addend);
    const Vector a = Arithmetic::times_multiplier(_mm256_xor_si256(low, high));
    const Vector b = Arithmetic::times_multiplier(Arithmetic::xor3(a, high, _mm256_srli_epi64(a, 47)));
    const Vector c = Arithmetic::times_multiplier(_mm256_xor_si256(b, _mm256_srli_epi64(b, 47)));
    return _mm256_xor_si256(c, mask);
}

// Words 2j and 2j + 1 of four table rows, transposed: `even` holds word 2j
// of rows 0 to 3, `odd` word 2j + 1.
[[gnu::always_inline]] inline void transposed_pair(const std::uint64_t* const (&rows)[GROUP], unsigned j,
                                                   Vector& even, Vector& odd) noexcept
{
    const auto half = [&](std::size_t m) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[m] + 2 * j));
    };
    const Vector rows_0_2 = _mm256_inserti128_si256(_mm256_castsi128_si256(half(0)), half(2), 1);
    const Vector rows_1_3 = _mm256_inserti128_si256(_mm256_castsi128_si256(half(1)), half(3), 1);
    even = _mm256_unpacklo_epi64(rows_0_2, rows_1_3);
    odd = _mm256_unpackhi_epi64(rows_0_2, rows_1_3);
}

// The step at counter position p, the lanes read from `current` and written
// to `next`; message m takes table row row[m].
template <typename Arithmetic>
[[gnu::always_inline]] inline void step(const Vector* current, Vector* next, unsigned p,
                                        const unsigned (&row)[GROUP]) noexcept
{
    const std::uint64_t* const addends[GROUP] = {tables::ADDEND_TABLE[row[0]], tables::ADDEND_TABLE[row[1]],
                                                 tables::ADDEND_TABLE[row[2]], tables::ADDEND_TABLE[row[3]]};
    const std::uint64_t* const masks[GROUP] = {tables::MASK_TABLE[row[0]], tables::MASK_TABLE[row[1]],
                                               tables::MASK_TABLE[row[2]], tables::MASK_TABLE[row[3]]};
    const std::uint8_t* partner = PARTNER_OFFSETS.offset[p];
    const auto* copy = reinterpret_cast<const unsigned char*>(current);
    for (unsigned j = 0; j < LANE_COUNT / 2; ++j) {
        Vector addend_even, addend_odd, mask_even, mask_odd;
        transposed_pair(addends, j, addend_even, addend_odd);
        transposed_pair(masks, j, mask_even, mask_odd);
        const Vector low_even = _mm256_load_si256(reinterpret_cast<const Vector*>(copy + partner[2 * j]));
        const Vector low_odd = _mm256_load_si256(reinterpret_cast<const Vector*>(copy + partner[2 * j + 1]));
        next[2 * j] = mixed<Arithmetic>(current[2 * j], low_even, addend_even, mask_even);
        next[2 * j + 1] = mixed<Arithmetic>(current[2 * j + 1], low_odd, addend_odd, mask_odd);
    }
}

[[gnu::always_inline]] inline void rows_at(unsigned (&row)[GROUP], const std::uint8_t* const (&bytes)[GROUP],
                                           std::size_t i) noexcept
{
    for (std::size_t m = 0; m < GROUP; ++m)
        row[m] = bytes[m][i];
}

template <typename Arithmetic>
[[gnu::always_inline]] inline void absorb_blocks(GroupLanes& lanes, const GroupData& data, std::size_t blocks) noexcept
{
    // The lanes in two copies that change places every step: a step reads
    // its partners from the copy the step before wrote.
    alignas(32) Vector copy[2][LANE_COUNT];
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        copy[0][k] = _mm256_set_epi64x(static_cast<long long>(lanes[3][k]), static_cast<long long>(lanes[2][k]),
                                       static_cast<long long>(lanes[1][k]), static_cast<long long>(lanes[0][k]));
    const std::uint8_t* bytes[GROUP] = {data[0], data[1], data[2], data[3]};
    for (; blocks != 0; --blocks) {
        for (unsigned p = 0; p < BLOCK_SIZE; p += 2) {
            unsigned row[GROUP];
            rows_at(row, bytes, p);
            step<Arithmetic>(copy[0], copy[1], p, row);
            rows_at(row, bytes, p + 1);
            step<Arithmetic>(copy[1], copy[0], p + 1, row);
        }
        for (std::size_t m = 0; m < GROUP; ++m)
            bytes[m] += BLOCK_SIZE;
    }
    alignas(32) std::uint64_t words[GROUP];
    for (std::size_t k = 0; k < LANE_COUNT; ++k) {
        _mm256_store_si256(reinterpret_cast<Vector*>(words), copy[0][k]);
        for (std::size_t m = 0; m < GROUP; ++m)
            lanes[m][k] = words[m];
    }
}

// Four messages from their first byte to their digests, every step
// together: message m absorbs length[m] bytes from data[m] and finalises
// into digest[m]; once its digest is written its place idles until the
// longest is done. A run of steps in which no message changes phase tests
// each message's phase the same way every step.
template <typename Arithmetic>
[[gnu::always_inline]] inline void digest_together(const GroupData& data, const std::size_t (&length)[GROUP],
                                                   std::uint8_t* const (&digest)[GROUP]) noexcept
{
    constexpr std::size_t FINAL_STEPS = 48;
    constexpr unsigned FIRST_FINAL_ROW = 256;
    alignas(32) Vector copy[2][LANE_COUNT];
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        copy[0][k] = _mm256_set1_epi64x(static_cast<long long>(tables::INITIAL_LANES[k]));
    Vector* current = copy[0];
    Vector* next = copy[1];
    std::size_t end = 0;
    for (std::size_t m = 0; m < GROUP; ++m)
        end = length[m] + FINAL_STEPS > end ? length[m] + FINAL_STEPS : end;
    for (std::size_t i = 0; i < end;) {
        bool absorbing[GROUP], finalising[GROUP];
        std::size_t run_end = end;
        for (std::size_t m = 0; m < GROUP; ++m) {
            absorbing[m] = i < length[m];
            finalising[m] = !absorbing[m] && i < length[m] + FINAL_STEPS;
            const std::size_t phase_end = absorbing[m] ? length[m] : length[m] + FINAL_STEPS;
            if (phase_end > i && phase_end < run_end)
                run_end = phase_end;
        }
        for (; i < run_end; ++i) {
            unsigned row[GROUP];
            for (std::size_t m = 0; m < GROUP; ++m) {
                const std::size_t j = i - length[m];
                row[m] = absorbing[m] ? data[m][i] : finalising[m] ? (j == 0 ? FIRST_FINAL_ROW : digest[m][j - 1]) : 0;
            }
            step<Arithmetic>(current, next, static_cast<unsigned>(i % BLOCK_SIZE), row);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(next);
            for (std::size_t m = 0; m < GROUP; ++m) {
                if (!finalising[m])
                    continue;
                const std::size_t j = i - length[m];
                const unsigned e = tables::OUTPUT_ORDER[j];
                digest[m][j] = bytes[(e >> 3) * sizeof(Vector) + 8 * m + (e & 7)];
            }
            Vector* const swapped = current;
            current = next;
            next = swapped;
        }
    }
}

} // namespace
} // namespace quenvar::vector_blocks
