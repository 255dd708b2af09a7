#include "digest_list.h"

namespace quenvar {
namespace {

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

std::optional<Digest> decode_hex(std::string_view text)
{
    Digest d;
    for (std::size_t i = 0; i < DIGEST_SIZE; ++i) {
        const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        d[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return d;
}

std::optional<Digest> decode_base64(std::string_view text)
{
    // 48 bytes are 16 whole groups of three: no padding ever appears.
    Digest d;
    for (std::size_t g = 0; g < DIGEST_SIZE / 3; ++g) {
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

std::optional<Digest> decode_base85(std::string_view text)
{
    Digest d;
    std::size_t out = 0, p = 0;
    while (p < text.size()) {
        if (out == DIGEST_SIZE)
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
    if (out != DIGEST_SIZE)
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

std::optional<Digest> decode_digest_text(std::string_view text)
{
    if (text.size() == 2 * DIGEST_SIZE)
        return decode_hex(text);
    // Hex digits are Base64 and Base85 digits too, but a text of nothing
    // else is a hex digest cut short or padded, not a digest in another form
    // (for a real one the odds are below 1 in 10^29).
    if (is_hex_only(text))
        return std::nullopt;
    if (text.size() == 4 * DIGEST_SIZE / 3)
        return decode_base64(text);
    if (text.size() >= DIGEST_SIZE / 4 && text.size() <= 5 * DIGEST_SIZE / 4)
        return decode_base85(text);
    return std::nullopt;
}

std::optional<ListEntry> parse_list_line(std::string_view line)
{
    // No digest text holds a blank, so the first blank ends it.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.substr(blank, 2) != "  " ||
        line.size() <= blank + 2)
        return std::nullopt;
    const auto digest = decode_digest_text(line.substr(0, blank));
    if (!digest)
        return std::nullopt;
    return ListEntry{*digest, std::string(line.substr(blank + 2))};
}

} // namespace quenvar
