#include "quenvar/encode.h"

namespace quenvar {

std::string encode_hex(const std::uint8_t* data, std::size_t length, bool lower_case)
{
    const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
    // Written in place: a result line per file spends more here than on the
    // digest of a small file's last bytes when each character is appended.
    std::string text(2 * length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return text;
}

std::string encode_base64(const std::uint8_t* data, std::size_t length)
{
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(4 * ((length + 2) / 3));
    std::size_t p = 0;
    // p never passes length, so the unsigned difference cannot wrap, whereas p + 3 could near the
    // top of the range.
    for (; length - p >= 3; p += 3) {
        const unsigned b0 = data[p], b1 = data[p + 1], b2 = data[p + 2];
        text.push_back(ALPHABET[b0 >> 2]);
        // Six-bit digits straddle the bytes: 4D 61 6E splits into 19, 22, 5, 46, giving "TWFu".
        text.push_back(ALPHABET[((b0 & 0x03) << 4) | (b1 >> 4)]);
        text.push_back(ALPHABET[((b1 & 0x0F) << 2) | (b2 >> 6)]);
        text.push_back(ALPHABET[b2 & 0x3F]);
    }
    // The unused low bits of the last digit are zero: 4D alone gives "TQ==".
    if (length - p == 1) {
        const unsigned b0 = data[p];
        text.push_back(ALPHABET[b0 >> 2]);
        text.push_back(ALPHABET[(b0 & 0x03) << 4]);
        text.append("==");
    } else if (length - p == 2) {
        const unsigned b0 = data[p], b1 = data[p + 1];
        text.push_back(ALPHABET[b0 >> 2]);
        text.push_back(ALPHABET[((b0 & 0x03) << 4) | (b1 >> 4)]);
        text.push_back(ALPHABET[(b1 & 0x0F) << 2]);
        text.push_back('=');
    }
    return text;
}

namespace {

void append_base85_group(std::string& text, std::uint32_t x)
{
    char group[5];
    // Remainders come out lowest digit first, so the group fills from the back. Five digits are
    // enough because 85^5 = 4437053125 exceeds 2^32.
    for (int i = 4; i >= 0; --i) {
        group[i] = static_cast<char>(x % 85 + 33);
        x /= 85;
    }
    text.append(group, 5);
}

} // namespace

std::string encode_base85(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    // An upper bound, since each "z" saves four characters.
    text.reserve(5 * ((length + 3) / 4));
    std::size_t p = 0;
    for (; length - p >= 4; p += 4) {
        // The first byte is the most significant, the order in which decode_base85 takes the bytes
        // out again.
        const std::uint32_t x = (std::uint32_t{data[p]} << 24) | (std::uint32_t{data[p + 1]} << 16) |
                                (std::uint32_t{data[p + 2]} << 8) | data[p + 3];
        if (x == 0)
            text.push_back('z');
        else
            append_base85_group(text, x);
    }
    if (p < length) {
        // A short last group: the bytes take the high positions, and even an
        // all-zero group is written with all five digits, never as "z".
        std::uint32_t x = 0;
        // One byte 01 becomes 01000000, digits 0, 27, 27, 9, 1, written as !<<*" in full.
        for (int shift = 24; p < length; ++p, shift -= 8)
            x |= std::uint32_t{data[p]} << shift;
        append_base85_group(text, x);
    }
    return text;
}

std::string encode_digest(OutputFormat format, bool lower_case, const std::uint8_t* data,
                          std::size_t length)
{
    switch (format) {
    case OutputFormat::Hex:
        return encode_hex(data, length, lower_case);
    case OutputFormat::Base64:
        return encode_base64(data, length);
    default:
        return encode_base85(data, length);
    }
}

std::string encode_digest(std::int32_t format, bool lower_case, const std::uint8_t* data,
                          std::size_t length)
{
    // Any value is an OutputFormat's underlying value: those outside the
    // enumeration take its default branch, Base85.
    return encode_digest(static_cast<OutputFormat>(format), lower_case, data, length);
}

} // namespace quenvar
