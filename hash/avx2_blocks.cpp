// The block loop of four messages (vector_kernel.h) for AVX2, which
// multiplies 32-bit words only: each 64-bit product is built from them.
// This file alone is compiled for AVX2.

#include "vector_kernel.h"

namespace quenvar::avx2 {
namespace {

using vector_blocks::Vector;

struct Arithmetic {
    // x * MIX_MULTIPLIER modulo 2^64 in each element: the low-by-low product
    // in full, plus the two cross products, of which only the low 32 bits
    // count. vpmulld makes both at once (the multiplier's halves swapped
    // against x's): the one in the upper half stays, the other moves up.
    [[gnu::always_inline]] static Vector times_multiplier(Vector x) noexcept
    {
        constexpr std::uint64_t LOW = MIX_MULTIPLIER & 0xFFFFFFFFu;
        constexpr std::uint64_t SWAPPED = (MIX_MULTIPLIER >> 32) | (LOW << 32);
        constexpr std::uint64_t UPPER_HALF = 0xFFFFFFFF00000000u;
        const Vector low_by_low = _mm256_mul_epu32(x, _mm256_set1_epi64x(static_cast<long long>(LOW)));
        const Vector cross = _mm256_mullo_epi32(x, _mm256_set1_epi64x(static_cast<long long>(SWAPPED)));
        const Vector upper_cross = _mm256_and_si256(cross, _mm256_set1_epi64x(static_cast<long long>(UPPER_HALF)));
        return _mm256_add_epi64(_mm256_add_epi64(low_by_low, upper_cross), _mm256_slli_epi64(cross, 32));
    }

    [[gnu::always_inline]] static Vector xor3(Vector a, Vector b, Vector c) noexcept
    {
        return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
    }
};

} // namespace

QUENVAR_VECTOR_ENTRY void absorb_blocks(vector_blocks::GroupLanes& lanes, const vector_blocks::GroupData& data,
                                        std::size_t blocks) noexcept
{
    vector_blocks::absorb_blocks<Arithmetic>(lanes, data, blocks);
}

QUENVAR_VECTOR_ENTRY void digest_together(const vector_blocks::GroupData& data,
                                          const std::size_t (&length)[vector_blocks::GROUP],
                                          std::uint8_t* const (&digest)[vector_blocks::GROUP]) noexcept
{
    vector_blocks::digest_together<Arithmetic>(data, length, digest);
}

} // namespace quenvar::avx2
