// The 384-bit byte-wise digest: the everyday C++ interface.
//
// A Digester takes an input in any number of pieces; compute_digest digests
// one buffer in one call. Both take bytes as a pointer and a length, a span
// of std::byte, or the characters of a string_view, and give the same 48
// bytes for the same input however it is split. The text forms and reading
// them back are in <quenvar/encode.h>, the C interface in <quenvar/quenvar.h>.
// The engine's own level (state, step, mixing function) is in
// <quenvar/engine.h>, included here.
//
// Nothing here allocates, does I/O or can fail, but Digester::update after
// finish, which throws std::logic_error.
#pragma once

// The interface takes spans and needs C++20: an older standard gets this one
// message, not the errors of the declarations below.
#if __cplusplus <= 201703L
#error "<quenvar/hash.h> needs C++20 or later (for example -std=c++20)"
#else

#include <quenvar/engine.h>
#include <quenvar/export.h>
#include <quenvar/version.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quenvar {

// Bytes in a digest (384 bits).
inline constexpr std::size_t DIGEST_SIZE = 48;

// Byte i of a digest is printed at position i by every encoder.
using Digest = std::array<std::uint8_t, DIGEST_SIZE>;

// The version of the library in use, "MAJOR.MINOR.PATCH"; a program built
// with other headers sees it differ from their QUENVAR_VERSION_STRING.
QUENVAR_API const char* version() noexcept;

// The digest of one buffer, exactly as a fresh Digester would give it.
QUENVAR_API void compute_digest(std::uint8_t* output, const void* data, std::size_t length) noexcept;

inline Digest compute_digest(std::span<const std::byte> data) noexcept
{
    Digest digest;
    compute_digest(digest.data(), data.data(), data.size());
    return digest;
}

// The digest of the text's characters (no terminating NUL).
inline Digest compute_digest(std::string_view text) noexcept
{
    Digest digest;
    compute_digest(digest.data(), text.data(), text.size());
    return digest;
}

// The digests of many independent buffers: digests[i] of messages[i], each
// exactly as compute_digest gives it, as many side by side as runs fastest
// on this processor (best_message_count). digests holds at least as many as
// messages.
QUENVAR_API void digest_many(std::span<const std::span<const std::byte>> messages,
                             std::span<Digest> digests) noexcept;

// The same over arrays: the `count` buffers data[i] of lengths[i] bytes (a
// null data[i] only with a length of 0), their digests one after the other
// in the count * 48 bytes at digests.
QUENVAR_API void digest_many(std::size_t count, const void* const* data, const std::size_t* lengths,
                             std::uint8_t* digests) noexcept;

// Incremental hashing: update with the input in any number of pieces, then
// finish. A fixed-size value with no heap parts.
class QUENVAR_API Digester {
public:
    // Open and ready for input, as after reset().
    Digester() noexcept;

    // Throws std::logic_error once finished; nothing of the call is absorbed then.
    void update(const void* data, std::size_t length);
    void update(std::span<const std::byte> data) { update(data.data(), data.size()); }
    void update(std::string_view text) { update(text.data(), text.size()); }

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

} // namespace quenvar

#endif // C++20
