// Inside the engine: the fast absorption and finalisation behind hash_update
// and hash_final, and the plain step-by-step forms that they must match bit
// for bit on every input and every split (the tests hold one against the
// other). Not part of the public interface.
#pragma once

#include "engine_path.h"

#include "quenvar/hash.h"

#include <cstddef>
#include <cstdint>

namespace quenvar {

// One hash_step per byte, nothing else: the reference absorption.
void hash_update_reference(HashState& state, const std::uint8_t* data, std::size_t length) noexcept;

// The finalisation written with hash_step alone: the reference finalisation.
void hash_final_reference(HashState& state, std::uint8_t* digest) noexcept;

namespace fast_path {

// Same effect as hash_update_reference. Lanes stay in registers across many
// steps; runs of 64 and 256 steps that start where the counter is a multiple
// of 64 use code unrolled with each step's lane selection fixed at compile time.
void absorb(HashState& state, const std::uint8_t* data, std::size_t length) noexcept;

// Same effect as hash_final_reference.
void finalise(HashState& state, std::uint8_t* digest) noexcept;

// compute_digest for fewer than SHORT_MESSAGE bytes, with the lanes in
// registers from the first step to the last.
inline constexpr std::size_t SHORT_MESSAGE = 64;
void digest_short(std::uint8_t* digest, const std::uint8_t* data, std::size_t length) noexcept;

// digest_many with `width` messages side by side (1 to
// MAX_MESSAGES_ADVANCED), for the tests and the benchmarks to try each.
void digest_many(std::size_t width, std::size_t count, const void* const* data, const std::size_t* lengths,
                 std::uint8_t* digests) noexcept;

// For the tests: four messages digested together from their first bytes on
// a vector path (which digest_many does with short messages where that
// pays), message m of length[m] bytes from data[m] into digest[m]. False,
// and nothing done, on a path without that code.
bool digest_four_together(Path path, const std::uint8_t* const (&data)[4], const std::size_t (&length)[4],
                          std::uint8_t* const (&digest)[4]) noexcept;

} // namespace fast_path

} // namespace quenvar
