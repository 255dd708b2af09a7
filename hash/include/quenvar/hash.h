// The 384-bit byte-wise hash engine: state, step, absorption, finalisation,
// the Digester object and the one-shot compute_digest.
//
// Every input byte is one step of the state; the digest depends on the input
// only through the bytes and their count, so input may be split anywhere.
// Nothing here allocates, does I/O or can fail (but Digester::update after
// finish, which throws std::logic_error).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenvar {

// Bytes in a digest (384 bits).
inline constexpr std::size_t DIGEST_SIZE = 48;
// 64-bit lanes in the chaining value.
inline constexpr std::size_t LANE_COUNT = 6;
// The multiplier of mix_lanes.
inline constexpr std::uint64_t MIX_MULTIPLIER = 0x9DDFEA08EB382D69ull;

// Byte i of a digest is printed at position i by every encoder.
using Digest = std::array<std::uint8_t, DIGEST_SIZE>;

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
void hash_init(HashState& state) noexcept;

// One transformation of the state with table row `row` (0..256).
void hash_step(HashState& state, unsigned row) noexcept;

// One step per byte, in order. A length of 0 does not touch `data`.
void hash_update(HashState& state, const std::uint8_t* data, std::size_t length) noexcept;

// 48 finalisation steps, one digest byte after each. The state is used up.
void hash_final(HashState& state, std::uint8_t* digest) noexcept;

// The digest of one buffer, exactly as a fresh Digester would give it.
void compute_digest(std::uint8_t* output, const void* data, std::size_t length) noexcept;

// Incremental hashing: update with the input in any number of pieces, then
// finish. A fixed-size value with no heap parts.
class Digester {
public:
    // Open and ready for input, as after reset().
    Digester() noexcept;

    // Throws std::logic_error once finished; nothing of the call is absorbed then.
    void update(const void* data, std::size_t length);

    // Finalises on the first call; every call returns the same stored bytes,
    // valid while the object lives and until reset().
    const Digest& finish() noexcept;

    // Starts a new input: the object is as after construction.
    void reset() noexcept;

private:
    HashState state;
    Digest digest;
    bool finished;
};

// True when every two rows of ADDEND_TABLE, and every two of MASK_TABLE,
// differ in at least as many of their 384 bits as the tables were generated
// to (MIN_ROW_DISTANCE, beside the tables).
bool check_tables() noexcept;

} // namespace quenvar
