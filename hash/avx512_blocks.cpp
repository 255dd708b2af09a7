// The block loop of four messages (vector_kernel.h) with the AVX-512
// instructions on 256-bit registers (F, VL, DQ): vpmullq makes a 64-bit
// product in one instruction, where AVX2 needs six, and vpternlogq xors
// three values. This file alone is compiled for them.

#include "vector_kernel.h"

namespace quenvar::avx512 {
namespace {

using vector_blocks::Vector;

struct Arithmetic {
    [[gnu::always_inline]] static Vector times_multiplier(Vector x) noexcept
    {
        return _mm256_mullo_epi64(x, _mm256_set1_epi64x(static_cast<long long>(MIX_MULTIPLIER)));
    }

    [[gnu::always_inline]] static Vector xor3(Vector a, Vector b, Vector c) noexcept
    {
        constexpr int A_XOR_B_XOR_C = 0x96;
        return _mm256_ternarylogic_epi64(a, b, c, A_XOR_B_XOR_C);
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

} // namespace quenvar::avx512
