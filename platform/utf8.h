// UTF-8 to and from wide strings, lossless for any byte sequence. A byte that
// does not start a valid sequence becomes U+DC80..U+DCFF (its value plus
// 0xDC00), and encoding turns those back into the very byte, so a file name
// that is not valid UTF-8 still opens and prints as it was typed. Wide strings
// hold one code point per character (32-bit wchar_t); only the POSIX build
// uses this codec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenvar::platform {

// The longest UTF-8 sequence of one code point.
inline constexpr std::size_t UTF8_MAX_BYTES = 4;

// Writes the bytes of one wide character to out and returns their count
// (1 to 4). U+DC80..U+DCFF yield their escaped byte; other surrogates and
// values past U+10FFFF, which no valid text holds, yield U+FFFD.
std::size_t encode_utf8_char(wchar_t character, char out[UTF8_MAX_BYTES]) noexcept;

std::string encode_utf8(std::wstring_view text);

std::wstring decode_utf8(std::string_view bytes);

} // namespace quenvar::platform
