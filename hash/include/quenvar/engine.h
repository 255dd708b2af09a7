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

// Several messages side by side. The steps of one message each wait for the
// step before; the steps of independent messages do not, so advancing two to
// four of them together, their steps interleaved, keeps more of the
// processor busy than one message can.

// One message of hash_advance: its state, the bytes it is still to absorb,
// and, once its input is complete, where its digest goes. Start one with
// hash_message_start; give it its next piece by setting data and length (and
// digest, with the last piece or after it).
struct HashMessage {
    HashState state;
    const std::uint8_t* data;  // the bytes still to absorb
    std::size_t length;
    std::uint8_t* digest;      // null while more input may follow; else the input ends
                               // with these bytes and its 48 digest bytes go here
    std::uint8_t final_steps;  // finalisation steps taken (48 once the digest is written)
};

// The most messages one hash_advance takes.
inline constexpr std::size_t MAX_MESSAGES_ADVANCED = 4;

// A fresh message (hash_init) with its first piece; digest as in HashMessage.
inline void hash_message_start(HashMessage& message, const std::uint8_t* data, std::size_t length,
                               std::uint8_t* digest) noexcept
{
    hash_init(message.state);
    message.data = data;
    message.length = length;
    message.digest = digest;
    message.final_steps = 0;
}

// True when the message waits for its owner: its bytes are absorbed and, if
// it has a digest pointer, its digest is written.
inline bool hash_message_waits(const HashMessage& message) noexcept
{
    return message.length == 0 && (message.digest == nullptr || message.final_steps == 48);
}

// How many messages side by side run fastest on this processor, decided
// when the program runs (measured): MAX_MESSAGES_ADVANCED where the engine's
// vector code runs (x86 processors with AVX2), messages then best handed
// over in pieces of a multiple of 256 bytes; else 1 where one message at a
// time is fastest, as on other x86-64 processors, arm64 and s390x, where
// hash_advance still gives the same results, and 3 on 32-bit x86.
QUENVAR_API std::size_t best_message_count() noexcept;

// Advances `count` messages (1 to MAX_MESSAGES_ADVANCED), their steps
// interleaved, until at least one of them waits for its owner, and returns
// the set of those (bit i for messages[i]). The others stop where they are
// and go on in the next call, with the same or other companions. Each
// message's state and digest come out exactly as hash_update and hash_final
// make them from the same bytes, however its input is split and whatever the
// other messages do.
QUENVAR_API unsigned hash_advance(HashMessage* messages, std::size_t count) noexcept;

// True when every two rows of ADDEND_TABLE, and every two of MASK_TABLE,
// differ in at least as many of their 384 bits as the tables were generated
// to (MIN_ROW_DISTANCE, beside the tables). The tables are compiled into the
// library; they are not part of its interface.
QUENVAR_API bool check_tables() noexcept;

} // namespace quenvar
