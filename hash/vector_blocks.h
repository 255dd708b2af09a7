// Four messages side by side in vector registers, whole blocks at a time:
// the same lane of the four messages in one 256-bit register, every
// instruction serving all four. Each instruction set's code is a file of its
// own, compiled for it alone (avx2_blocks.cpp, avx512_blocks.cpp); call one
// only where engine_path.h says the processor runs it.
#pragma once

#include "quenvar/engine.h"

#include <cstddef>
#include <cstdint>

namespace quenvar::vector_blocks {

inline constexpr std::size_t GROUP = 4;        // messages to one register set
inline constexpr std::size_t BLOCK_SIZE = 256; // steps from counter position 0 back to 0

using GroupLanes = std::uint64_t[GROUP][LANE_COUNT];
using GroupData = const std::uint8_t* [GROUP];

// The lanes of GROUP messages, every one at counter position 0, each advanced
// by `blocks` whole blocks: message m absorbs the blocks * BLOCK_SIZE bytes
// from data[m] into lanes[m], exactly as hash_update would.
using AbsorbBlocks = void (*)(GroupLanes& lanes, const GroupData& data, std::size_t blocks) noexcept;

// The digests of GROUP messages, all from their first byte, every step of
// them together: message m of length[m] bytes from data[m], its digest to
// digest[m].
using DigestTogether = void (*)(const GroupData& data, const std::size_t (&length)[GROUP],
                                std::uint8_t* const (&digest)[GROUP]) noexcept;

} // namespace quenvar::vector_blocks

// AVX2: each 64-bit product made of 32-bit ones.
namespace quenvar::avx2 {
void absorb_blocks(vector_blocks::GroupLanes& lanes, const vector_blocks::GroupData& data,
                   std::size_t blocks) noexcept;
void digest_together(const vector_blocks::GroupData& data, const std::size_t (&length)[vector_blocks::GROUP],
                     std::uint8_t* const (&digest)[vector_blocks::GROUP]) noexcept;
}

// AVX-512 (F, VL, DQ) on 256-bit registers: one instruction to a 64-bit product.
namespace quenvar::avx512 {
void absorb_blocks(vector_blocks::GroupLanes& lanes, const vector_blocks::GroupData& data,
                   std::size_t blocks) noexcept;
void digest_together(const vector_blocks::GroupData& data, const std::size_t (&length)[vector_blocks::GROUP],
                     std::uint8_t* const (&digest)[vector_blocks::GROUP]) noexcept;
}
