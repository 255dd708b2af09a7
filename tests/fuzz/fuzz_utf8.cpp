// The name codec, both ways. Bytes: decoding then encoding gives every byte
// back, and the decoded text is what a plain reading of the UTF-8 rules gives
// (a valid sequence is its code point, any other byte is U+DC00 + byte, and
// only that one byte). Wide text (the input read as 32-bit values): each
// character encodes to at most four bytes, a scalar value comes back as
// itself, an escaped byte as the byte, and anything else as U+FFFD.
#include "platform.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace platform = quenvar::platform;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;
constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_surrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

bool is_escaped_byte(char32_t c)
{
    return c >= ESCAPED_BYTE_BASE + 0x80 && c <= ESCAPED_BYTE_BASE + 0xFF;
}

// The sequence at bytes[at..]: its length and code point when it is valid
// UTF-8, else 0. Decodes first and judges the value afterwards, unlike the
// codec, which bounds the second byte.
std::size_t valid_sequence(std::string_view bytes, std::size_t at, char32_t& code_point)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length;
    if (lead < 0x80)
        length = 1, code_point = lead;
    else if ((lead & 0xE0) == 0xC0)
        length = 2, code_point = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code_point = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code_point = lead & 0x07;
    else
        return 0;
    if (bytes.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = code_point << 6 | (next & 0x3F);
    }
    static const char32_t SHORTEST_FROM[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < SHORTEST_FROM[length] || is_surrogate(code_point) || code_point > 0x10FFFF)
        return 0;
    return length;
}

std::wstring plain_decoding(std::string_view bytes)
{
    std::wstring text;
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code_point;
        const std::size_t length = valid_sequence(bytes, at, code_point);
        if (length == 0) {
            text.push_back(static_cast<wchar_t>(ESCAPED_BYTE_BASE + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            text.push_back(static_cast<wchar_t>(code_point));
            at += length;
        }
    }
    return text;
}

void check_bytes(std::string_view bytes)
{
    const std::wstring text = platform::decode_utf8(bytes);
    require(text == plain_decoding(bytes));
    require(platform::encode_utf8(text) == bytes);
    // Names read from a list come back the same way.
    require(platform::name_from_console_text(bytes) == text);
}

// A character that is no escaped byte, after encoding and decoding.
char32_t after_round_trip(char32_t c)
{
    return is_surrogate(c) || c > 0x10FFFF ? REPLACEMENT : c;
}

void check_wide(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t value;
        std::memcpy(&value, data + at, 4);
        text.push_back(static_cast<wchar_t>(value));
    }
    std::string joined;
    for (wchar_t character : text) {
        char out[platform::UTF8_MAX_BYTES + 1];
        out[platform::UTF8_MAX_BYTES] = '\x5A';
        const std::size_t count = platform::encode_utf8_char(character, out);
        require(count >= 1 && count <= platform::UTF8_MAX_BYTES && out[platform::UTF8_MAX_BYTES] == '\x5A');
        const std::string_view one(out, count);
        const auto c = static_cast<char32_t>(static_cast<std::uint32_t>(character));
        if (is_escaped_byte(c)) {
            require(count == 1 && static_cast<unsigned char>(out[0]) == c - ESCAPED_BYTE_BASE);
        } else {
            // One valid sequence of the character, or of U+FFFD.
            const std::wstring back = platform::decode_utf8(one);
            require(back.size() == 1 && static_cast<char32_t>(back[0]) == after_round_trip(c));
        }
        joined.append(one);
    }
    require(platform::encode_utf8(text) == joined);
    // Bytes from wide text are bytes like any others: they come back whole.
    require(platform::encode_utf8(platform::decode_utf8(joined)) == joined);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    check_wide(data, size);
    return 0;
}
