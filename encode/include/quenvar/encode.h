// Text forms of a digest, and reading them back.
//
// Each encoder accepts any length, zero included, and returns printable ASCII
// with no separators or line breaks. digest_text is the everyday call: the
// text of a digest in the form asked for. decode_digest_text reads any of
// those forms back into the 48 bytes of a digest.
#pragma once

#include <quenvar/export.h>
#include <quenvar/version.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenvar {

// The text forms, numbered as the C interface and the program's options take them.
enum class OutputFormat : std::int32_t { Hex = 0, Base64 = 1, Base85 = 2 };

// 2 characters per byte.
QUENVAR_API std::string encode_hex(const std::uint8_t* data, std::size_t length, bool lower_case);

// RFC 4648 Base64 with "=" padding: 4 characters per started group of 3 bytes.
QUENVAR_API std::string encode_base64(const std::uint8_t* data, std::size_t length);

// Ascii85 digits without framing: 5 characters per started group of 4 bytes,
// "z" for a whole group of four zero bytes; a short last group gets all five.
QUENVAR_API std::string encode_base85(const std::uint8_t* data, std::size_t length);

// The one rule every caller uses to pick an encoder: Hex uses `lower_case`,
// which no other form depends on; a value outside the enumeration means Base85.
QUENVAR_API std::string encode_digest(OutputFormat format, bool lower_case,
                                      const std::uint8_t* data, std::size_t length);

// The same rule for a format held as a number: 0 is Hex, 1 is Base64 and any
// other value means Base85.
QUENVAR_API std::string encode_digest(std::int32_t format, bool lower_case,
                                      const std::uint8_t* data, std::size_t length);

// The text of a digest (a Digest of <quenvar/hash.h> converts to the span):
// 96 hex digits, 64 Base64 characters or 12 to 60 Base85 characters.
inline std::string digest_text(std::span<const std::uint8_t> digest,
                               OutputFormat format = OutputFormat::Hex, bool lower_case = false)
{
    return encode_digest(format, lower_case, digest.data(), digest.size());
}

// The 48 bytes (a quenvar::Digest) of a digest text in any of the forms above:
// 96 hex digits of either case, 64 Base64 characters, or 12 to 60 Base85
// characters ("z", or "!!!!!", for four zero bytes) that make exactly 48 bytes.
// A text of hex digits alone is hex or nothing, whatever its length. Any other
// text, surrounding blanks or a line end included, is not a digest: the
// result is empty.
QUENVAR_API std::optional<std::array<std::uint8_t, 48>> decode_digest_text(std::string_view text) noexcept;

} // namespace quenvar
