// Each encoder gives exactly its length and alphabet for any input, and hex
// and Base64 text decode back to the input with the plain decoders below.
#include <quenvar/encode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Works only on text already checked for length and alphabet: stoi throws on a pair that starts
// with no hex digit, and an odd last digit would be dropped.
std::string decode_hex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Gathers 6 bits a character and emits a byte once 8 are held. "TQ==" gives 19 and 16, so bits is
// 1232 with count 12; shifting right by 4 leaves 77, "M", and the 4 spare bits are dropped at the
// padding.
std::string decode_base64(const std::string& text)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        // Bits already emitted are never cleared: the cast to char drops them, and the unsigned
        // shift lets them fall off the top.
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>(bits >> count));
        }
    }
    return bytes;
}

// Counts whole groups alone; a zero tail of 1 to 3 bytes does not count.
std::size_t zero_groups(const std::uint8_t* data, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t p = 0; p + 4 <= size; p += 4)
        n += data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 0 && data[p + 3] == 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (bool lower : {false, true}) {
        const std::string hex = quenvar::encode_hex(data, size, lower);
        require(hex.size() == 2 * size);
        require(hex.find_first_not_of(lower ? "0123456789abcdef" : "0123456789ABCDEF") ==
                std::string::npos);
        require(decode_hex(hex) == input);
    }

    const std::string b64 = quenvar::encode_base64(data, size);
    require(b64.size() == 4 * ((size + 2) / 3));
    const std::size_t pad = size % 3 ? 3 - size % 3 : 0;
    // For 4 bytes the text has 8 characters and pad is 2, so the first = must be at 6.
    require(b64.find('=') == (pad ? b64.size() - pad : std::string::npos));
    require(b64.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
            std::string::npos);
    require(decode_base64(b64) == input);

    const std::string b85 = quenvar::encode_base85(data, size);
    // A zero group takes one character instead of five, and a short tail still takes five: 5 zero
    // bytes give 5 * 2 - 4 = 6.
    require(b85.size() == 5 * ((size + 3) / 4) - 4 * zero_groups(data, size));
    for (char c : b85)
        require((c >= '!' && c <= 'u') || c == 'z');
    return 0;
}
