// UTF-8 to and from wide strings, lossless for any byte sequence. A byte that
// does not start a valid sequence becomes U+DC80..U+DCFF (its value plus
// 0xDC00), and encoding turns those back into the very byte, so a file name
// that is not valid UTF-8 still opens and prints as it was typed. Wide strings
// hold one code point per character (32-bit wchar_t); only the POSIX build
// uses this codec.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A byte of a name that is no UTF-8 comes as U+DC80..U+DCFF and reaches a
// stream as that very byte; to a terminal set for an 8-bit character set,
// 0x80..0x9F are C1 controls. Any other character is its own code point.
constexpr std::uint32_t code_on_terminal(wchar_t character) noexcept
{
    const auto code = static_cast<std::uint32_t>(character);
    return code >= 0xDC80 && code <= 0xDCFF ? code - 0xDC00 : code;
}

std::wstring decode_utf8(std::string_view bytes);

} // namespace quenvar::platform
