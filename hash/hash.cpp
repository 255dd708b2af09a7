/*
 * Turns bytes into a 48-byte digest by stepping six 64-bit lanes once per input byte, then 48 more
 * times to draw the output. Initialisation must come first, then absorption in input order, then
 * finalisation, which consumes the state. The step-by-step forms here define the result, while the
 * public calls hand the work to the fast path. Digester adds a finished flag that guards this
 * order.
 */
#include "quenvar/hash.h"

#include "fast_path.h"
#include "tables.h"

#include <stdexcept>

namespace quenvar {

using tables::ADDEND_TABLE;
using tables::INITIAL_LANES;
using tables::MASK_TABLE;
using tables::OUTPUT_ORDER;
using tables::PICK_TABLE;

const char* version() noexcept
{
    // The headers' version as this library was built with them.
    return QUENVAR_VERSION_STRING;
}

void hash_init(HashState& state) noexcept
{
    state.counter = 0;
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        state.lanes[k] = INITIAL_LANES[k];
}

void hash_step(HashState& state, unsigned row) noexcept
{
    const std::uint64_t* addend = ADDEND_TABLE[row];
    const std::uint64_t* mask = MASK_TABLE[row];
    const std::uint8_t* pick = PICK_TABLE[state.counter];
    // Every lane mixes the old values: no lane sees another's new value.
    std::uint64_t next[LANE_COUNT];
    // The lane's own sum with its addend wraps modulo 2^64 and enters as the high input; the
    // picked lane is the low one.
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        next[k] = mix_lanes(state.lanes[pick[k]], state.lanes[k] + addend[k]) ^ mask[k];
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        state.lanes[k] = next[k];
    // The 8-bit counter wraps from 255 to 0, so long inputs reuse the pick rows in a cycle of 256
    // steps.
    ++state.counter;
}

void hash_update_reference(HashState& state, const std::uint8_t* data, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; ++i)
        hash_step(state, data[i]);
}

void hash_final_reference(HashState& state, std::uint8_t* digest) noexcept
{
    // Row 256 is reached only here; afterwards each digest byte picks the next row.
    unsigned row = 256;
    for (std::size_t i = 0; i < DIGEST_SIZE; ++i) {
        hash_step(state, row);
        const unsigned e = OUTPUT_ORDER[i];
        // The upper bits of e choose the lane and the low three its byte: e = 13 gives lane 1
        // shifted right by 40.
        digest[i] = static_cast<std::uint8_t>(state.lanes[e >> 3] >> (8 * (e & 7)));
        row = digest[i];
    }
}

void hash_update(HashState& state, const std::uint8_t* data, std::size_t length) noexcept
{
    fast_path::absorb(state, data, length);
}

void hash_final(HashState& state, std::uint8_t* digest) noexcept
{
    fast_path::finalise(state, digest);
}

void compute_digest(std::uint8_t* output, const void* data, std::size_t length) noexcept
{
    if (length < fast_path::SHORT_MESSAGE) {
        fast_path::digest_short(output, static_cast<const std::uint8_t*>(data), length);
        return;
    }
    HashState state;
    hash_init(state);
    hash_update(state, static_cast<const std::uint8_t*>(data), length);
    hash_final(state, output);
}

Digester::Digester() noexcept : finished(false)
{
    hash_init(state);
}

void Digester::update(const void* data, std::size_t length)
{
    if (finished)
        throw std::logic_error("Hash computation is finished. Must call reset() first!");
    hash_update(state, static_cast<const std::uint8_t*>(data), length);
}

const Digest& Digester::finish() noexcept
{
    // Finalising twice would step the used state further and change the digest, so later calls
    // return the stored one.
    if (!finished) {
        hash_final(state, digest.data());
        finished = true;
    }
    return digest;
}

void Digester::reset() noexcept
{
    hash_init(state);
    finished = false;
}

} // namespace quenvar
