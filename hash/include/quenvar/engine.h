// The engine's level, below the everyday interface of <quenvar/hash.h>
// (which includes this header): the chaining state, its one step, the mixing
// function, absorption and finalisation, and the run-time check of the
// constant tables. Digester and compute_digest are made of these; a caller
// needs them only to study or test the hash function itself.
//
// Every input byte is one step of the state; nothing here allocates, does
// I/O or can fail.
#pragma once

#include <quenvar/export.h>
#include <quenvar/version.h>

#include <cstddef>
#include <cstdint>

namespace quenvar {

// 64-bit lanes in the chaining value.
inline constexpr std::size_t LANE_COUNT = 6;
// The multiplier of mix_lanes.
inline constexpr std::uint64_t MIX_MULTIPLIER = 0x9DDFEA08EB382D69ull;

// The chaining value. Plain data owned by its user; no heap parts.
struct HashState {
    std::uint8_t counter;                  // steps taken since hash_init, mod 256
    std::uint64_t lanes[LANE_COUNT];
};

// The 128-to-64-bit mixing function of one lane.
constexpr std::uint64_t mix_lanes(std::uint64_t low, std::uint64_t high) noexcept
{
    std::uint64_t a = (low ^ high) * MIX_MULTIPLIER;
    a ^= a >> 47;
    std::uint64_t b = (high ^ a) * MIX_MULTIPLIER;
    b ^= b >> 47;
    return b * MIX_MULTIPLIER;
}

// Starts a computation: counter 0, lanes at their initial value.
QUENVAR_API void hash_init(HashState& state) noexcept;

// One transformation of the state with table row `row` (0..256).
QUENVAR_API void hash_step(HashState& state, unsigned row) noexcept;

// One step per byte, in order. A length of 0 does not touch `data`.
QUENVAR_API void hash_update(HashState& state, const std::uint8_t* data, std::size_t length) noexcept;

// 48 finalisation steps, one digest byte after each (48 bytes are written to
// `digest`). The state is used up.
QUENVAR_API void hash_final(HashState& state, std::uint8_t* digest) noexcept;

// True when every two rows of ADDEND_TABLE, and every two of MASK_TABLE,
// differ in at least as many of their 384 bits as the tables were generated
// to (MIN_ROW_DISTANCE, beside the tables). The tables are compiled into the
// library; they are not part of its interface.
QUENVAR_API bool check_tables() noexcept;

} // namespace quenvar
