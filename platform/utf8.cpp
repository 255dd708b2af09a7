#include "utf8.h"

#include <cstdint>

namespace quenvar::platform {
namespace {

constexpr char32_t ESCAPE_BASE = 0xDC00;             // escaped byte b is ESCAPE_BASE + b
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_escaped_byte(char32_t c) { return c >= ESCAPE_BASE + 0x80 && c <= ESCAPE_BASE + 0xFF; }
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at bytes[0..] when it is valid UTF-8 and returns its
// length, or 0 when the first byte has to be escaped. The bounds on the
// second byte exclude overlong forms, encoded surrogates and values past
// U+10FFFF, so a decoded character never collides with an escaped byte.
std::size_t decode_sequence(std::string_view bytes, char32_t& code_point)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length;
    unsigned char second_min = 0x80, second_max = 0xBF;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) second_min = 0xA0;
        if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) second_min = 0x90;
        if (lead == 0xF4) second_max = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < second_min || second > second_max)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!is_continuation(byte))
            return 0;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return length;
}

} // namespace

std::size_t encode_utf8_char(wchar_t character, char out[UTF8_MAX_BYTES]) noexcept
{
    // wchar_t is signed on some targets; negative values end up past U+10FFFF.
    auto c = static_cast<char32_t>(static_cast<std::uint32_t>(character));
    if (is_escaped_byte(c)) {
        out[0] = static_cast<char>(c - ESCAPE_BASE);
        return 1;
    }
    if (is_surrogate(c) || c > 0x10FFFF)
        c = REPLACEMENT_CHARACTER;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::string encode_utf8(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    char encoded[UTF8_MAX_BYTES];
    for (wchar_t character : text)
        bytes.append(encoded, encode_utf8_char(character, encoded));
    return bytes;
}

std::wstring decode_utf8(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t code_point;
        std::size_t length = decode_sequence(bytes, code_point);
        if (length == 0) {
            // Only the first byte is escaped: the rest may start a valid
            // sequence, and escaping byte by byte keeps the mapping one to one.
            code_point = ESCAPE_BASE + static_cast<unsigned char>(bytes[0]);
            length = 1;
        }
        text.push_back(static_cast<wchar_t>(code_point));
        bytes.remove_prefix(length);
    }
    return text;
}

} // namespace quenvar::platform
