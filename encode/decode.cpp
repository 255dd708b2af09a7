// Reading a digest text back: the reverse of the encoders, for 48 bytes.
#include "quenvar/encode.h"

namespace quenvar {
namespace {

// The bytes of a digest; this layer knows digests only by their length.
constexpr std::size_t DIGEST_BYTES = 48;
using DigestBytes = std::array<std::uint8_t, DIGEST_BYTES>;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<DigestBytes> decode_hex(std::string_view text)
{
    DigestBytes d;
    for (std::size_t i = 0; i < DIGEST_BYTES; ++i) {
        const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        d[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return d;
}

std::optional<DigestBytes> decode_base64(std::string_view text)
{
    // 48 bytes are 16 whole groups of three: no padding ever appears.
    DigestBytes d;
    for (std::size_t g = 0; g < DIGEST_BYTES / 3; ++g) {
        std::uint32_t x = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = base64_value(text[4 * g + k]);
            if (v < 0)
                return std::nullopt;
            x = x << 6 | static_cast<std::uint32_t>(v);
        }
        d[3 * g] = static_cast<std::uint8_t>(x >> 16);
        d[3 * g + 1] = static_cast<std::uint8_t>(x >> 8);
        d[3 * g + 2] = static_cast<std::uint8_t>(x);
    }
    return d;
}

std::optional<DigestBytes> decode_base85(std::string_view text)
{
    DigestBytes d;
    std::size_t out = 0, p = 0;
    while (p < text.size()) {
        if (out == DIGEST_BYTES)
            return std::nullopt;                 // more than 48 bytes
        std::uint64_t x = 0;
        if (text[p] == 'z') {
            ++p;
        } else {
            if (text.size() - p < 5)
                return std::nullopt;             // only whole groups make a digest
            for (std::size_t k = 0; k < 5; ++k, ++p) {
                if (text[p] < '!' || text[p] > 'u')
                    return std::nullopt;
                x = x * 85 + static_cast<std::uint64_t>(text[p] - '!');
            }
            if (x > 0xFFFFFFFFull)
                return std::nullopt;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            d[out++] = static_cast<std::uint8_t>(x >> shift);
    }
    if (out != DIGEST_BYTES)
        return std::nullopt;
    return d;
}

bool is_hex_only(std::string_view text)
{
    for (const char c : text)
        if (hex_value(c) < 0)
            return false;
    return true;
}

} // namespace

std::optional<DigestBytes> decode_digest_text(std::string_view text) noexcept
{
    if (text.size() == 2 * DIGEST_BYTES)
        return decode_hex(text);
    // Hex digits are Base64 and Base85 digits too, but a text of nothing
    // else is a hex digest cut short or padded, not a digest in another form
    // (for a real one the odds are below 1 in 10^29).
    if (is_hex_only(text))
        return std::nullopt;
    if (text.size() == 4 * DIGEST_BYTES / 3)
        return decode_base64(text);
    if (text.size() >= DIGEST_BYTES / 4 && text.size() <= 5 * DIGEST_BYTES / 4)
        return decode_base85(text);
    return std::nullopt;
}

} // namespace quenvar
