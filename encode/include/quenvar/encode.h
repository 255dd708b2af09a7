// Text forms of a digest. Each encoder accepts any length, zero included,
// and returns printable ASCII with no separators or line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenvar {

// The text forms, numbered as encode_digest's format takes them.
enum class OutputFormat : std::int32_t { Hex = 0, Base64 = 1, Base85 = 2 };

// 2 characters per byte.
std::string encode_hex(const std::uint8_t* data, std::size_t length, bool lower_case);

// RFC 4648 Base64 with "=" padding: 4 characters per started group of 3 bytes.
std::string encode_base64(const std::uint8_t* data, std::size_t length);

// Ascii85 digits without framing: 5 characters per started group of 4 bytes,
// "z" for a whole group of four zero bytes; a short last group gets all five.
std::string encode_base85(const std::uint8_t* data, std::size_t length);

// The one rule every caller uses to pick an encoder: Hex uses `lower_case`,
// Base64 is 1, and any other value means Base85.
std::string encode_digest(std::int32_t format, bool lower_case,
                          const std::uint8_t* data, std::size_t length);

} // namespace quenvar
