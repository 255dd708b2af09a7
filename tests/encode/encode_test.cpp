/*
 * Pins the hex, Base64 and Base85 encoders to known strings, lengths and alphabets, then checks
 * the two functions that pick an encoder by format. Those later checks compare with direct encoder
 * calls, so they prove only the choice and rely on the earlier tests for the text itself. The
 * tests share no state and may run in any order.
 */
#include <quenvar/encode.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quenvar {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Encoders, EmptyInputGivesEmptyText)
{
    // A null pointer is accepted when the length is 0, and neither padding nor a zero group may
    // appear in the result.
    EXPECT_EQ(encode_hex(nullptr, 0, false), "");
    EXPECT_EQ(encode_base64(nullptr, 0), "");
    EXPECT_EQ(encode_base85(nullptr, 0), "");
}

TEST(Encoders, Rfc4648Vectors)
{
    struct Case { const char *input, *base16, *base64; };
    // The lengths cover the remainders 1, 2 and 0 modulo 3, twice each. For "f", 0x66 splits into
    // 011001 (25, Z) and 10 filled up to 100000 (32, g), and two '=' complete the group of four.
    const Case cases[] = {
        {"f", "66", "Zg=="},
        {"fo", "666F", "Zm8="},
        {"foo", "666F6F", "Zm9v"},
        {"foob", "666F6F62", "Zm9vYg=="},
        {"fooba", "666F6F6261", "Zm9vYmE="},
        {"foobar", "666F6F626172", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        const auto b = bytes_of(c.input);
        EXPECT_EQ(encode_hex(b.data(), b.size(), false), c.base16) << c.input;
        EXPECT_EQ(encode_base64(b.data(), b.size()), c.base64) << c.input;
    }
}

TEST(Encoders, HexCase)
{
    const std::uint8_t byte = 0x9F;
    EXPECT_EQ(encode_hex(&byte, 1, false), "9F");
    EXPECT_EQ(encode_hex(&byte, 1, true), "9f");
}

TEST(Encoders, Base85Cases)
{
    struct Case { std::vector<std::uint8_t> input; const char* expected; };
    // Four zero bytes shorten to "z", but a short last group is filled with zero bytes and keeps
    // its five digits, so {0} gives "!!!!!" and not "z". "Man" therefore differs from "Man " only
    // in the last digit: the final byte is 0x00 instead of 0x20, which lowers it by 32 from '^' to
    // '>'.
    const Case cases[] = {
        {{0, 0, 0, 0}, "z"},
        {{0, 0, 0, 0, 0}, "z!!!!!"},
        {{0}, "!!!!!"},
        {{0, 0, 0}, "!!!!!"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
        {bytes_of("Man "), "9jqo^"},
        {bytes_of("Man"), "9jqo>"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "z!!!!\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode_base85(c.input.data(), c.input.size()), c.expected);
}

// Bytes in a digest; the encoders know no digest, only lengths.
constexpr std::size_t DIGEST_SIZE = 48;

TEST(Encoders, DigestLengthsAndAlphabets)
{
    // 48 distinct bytes with all sixteen digits in either nibble.
    std::uint8_t digest[DIGEST_SIZE];
    // The step 0x35 is odd, so the values do not repeat within 256 steps even though the cast
    // drops the high bits.
    for (std::size_t i = 0; i < DIGEST_SIZE; ++i)
        digest[i] = static_cast<std::uint8_t>(i * 0x35 + 0x0B);
    const std::string hex = encode_hex(digest, DIGEST_SIZE, false);
    const std::string lower = encode_hex(digest, DIGEST_SIZE, true);
    const std::string b64 = encode_base64(digest, DIGEST_SIZE);
    EXPECT_EQ(hex.size(), 96u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(lower.find_first_not_of("0123456789abcdef"), std::string::npos);
    // 48 bytes are 16 full groups of three, giving 16 * 4 = 64 characters without padding, which
    // is why '=' is missing from the alphabet below.
    EXPECT_EQ(b64.size(), 64u);
    EXPECT_EQ(b64.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);

    const std::uint8_t zeros[DIGEST_SIZE] = {};
    EXPECT_EQ(encode_base85(zeros, DIGEST_SIZE), std::string(12, 'z'));
    std::uint8_t no_zero_group[DIGEST_SIZE];
    // Each group becomes 01 00 00 00, so none can shorten to "z" and the length is 12 * 5 = 60. As
    // 'z' sorts after 'u', the range check below would catch one too.
    for (std::size_t i = 0; i < DIGEST_SIZE; ++i)
        no_zero_group[i] = static_cast<std::uint8_t>(i % 4 == 0);
    const std::string b85 = encode_base85(no_zero_group, DIGEST_SIZE);
    EXPECT_EQ(b85.size(), 60u);
    for (char c : b85)
        EXPECT_TRUE(c >= '!' && c <= 'u') << c;
}

TEST(Encoders, ChoiceByFormat)
{
    const std::uint8_t data[] = {0xAB, 0xCD, 0xEF, 0x01};
    struct Case { std::int32_t format; bool lower; std::string expected; };
    // 0 selects hex, 1 Base64, and other values, here 2, 3 and -1, fall to Base85. The lower flag
    // matters only for hex.
    const Case cases[] = {
        {0, false, encode_hex(data, 4, false)},
        {0, true, encode_hex(data, 4, true)},
        {1, false, encode_base64(data, 4)},
        {1, true, encode_base64(data, 4)},
        {2, false, encode_base85(data, 4)},
        {3, false, encode_base85(data, 4)},
        {-1, true, encode_base85(data, 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_digest(c.format, c.lower, data, 4), c.expected) << c.format;
        // The enumeration takes the same rule, values outside it included.
        EXPECT_EQ(encode_digest(static_cast<OutputFormat>(c.format), c.lower, data, 4), c.expected) << c.format;
    }
    EXPECT_NE(encode_digest(0, true, data, 4), encode_digest(0, false, data, 4));
}

TEST(Encoders, DigestTextIsUpperCaseHexUnlessAskedOtherwise)
{
    std::array<std::uint8_t, DIGEST_SIZE> digest{};
    // Marking the first and last bytes makes a digest that is cut short or read backwards give
    // different text.
    digest[0] = 0xAB;
    digest[47] = 0x01;
    EXPECT_EQ(digest_text(digest), encode_hex(digest.data(), digest.size(), false));
    EXPECT_EQ(digest_text(digest, OutputFormat::Hex, true), encode_hex(digest.data(), digest.size(), true));
    EXPECT_EQ(digest_text(digest, OutputFormat::Base64, true), encode_base64(digest.data(), digest.size()));
    EXPECT_EQ(digest_text(digest, OutputFormat::Base85), encode_base85(digest.data(), digest.size()));
}

} // namespace
} // namespace quenvar
