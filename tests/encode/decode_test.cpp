#include "sample_digest.h"

#include <quenvar/encode.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>

namespace quenvar {
namespace {

using Bytes = std::array<std::uint8_t, 48>;

using test_support::sample_digest;

// Upper case where i is even, lower case where it is odd.
std::string mixed_case(std::string hex)
{
    for (std::size_t i = 1; i < hex.size(); i += 2)
        hex[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
    return hex;
}

TEST(DecodeDigestText, EveryFormReadsBack)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        const Bytes d = sample_digest(seed, seed % 2);
        const std::string hex = digest_text(d);
        for (const std::string& text : {hex, digest_text(d, OutputFormat::Hex, true), mixed_case(hex),
                                        digest_text(d, OutputFormat::Base64), digest_text(d, OutputFormat::Base85)})
            EXPECT_EQ(decode_digest_text(text), d) << text;
    }
}

TEST(DecodeDigestText, Base85ZeroGroupsMayBeSpeltOut)
{
    const Bytes zeros{};
    EXPECT_EQ(decode_digest_text(std::string(12, 'z')), zeros);
    std::string spelt;
    for (int i = 0; i < 12; ++i)
        spelt += i % 3 ? "z" : "!!!!!";
    EXPECT_EQ(decode_digest_text(spelt), zeros);
}

TEST(DecodeDigestText, AnythingElseIsNotADigest)
{
    const Bytes d = sample_digest(7, false);
    const std::string hex = digest_text(d);
    const std::string b64 = digest_text(d, OutputFormat::Base64);
    const std::string b85 = digest_text(d, OutputFormat::Base85);
    const std::string texts[] = {
        "",
        hex.substr(1),                         // 95 digits
        hex + "0",                             // 97 digits
        hex.substr(1) + "G",                   // not a hex digit
        hex.substr(0, 64),                     // hex cut to a Base64 length
        hex.substr(0, 60),                     // hex cut to a Base85 length
        "3AF0",                                // hex of any other length
        std::string(" ").append(hex, 1),       // blanks and line ends are no digits
        hex.substr(1) + "\r",
        b64.substr(0, 63) + "=",               // padding never appears in a digest
        b64.substr(0, 63) + "-",               // URL-safe alphabet is not ours
        b64.substr(0, 63) + std::string(1, '\0'),
        b85.substr(0, 55),                     // 44 bytes
        b85 + "z",                             // 52 bytes
        std::string(13, 'z'),
        std::string(11, 'z'),
        std::string(5, 'v') + std::string(11, 'z'),   // 'v' is no digit
        std::string(5, 'u') + std::string(11, 'z'),   // a group above 2^32 - 1
        std::string("!!!!").append(11, 'z').append("!"),   // a group cut by a 'z'
    };
    for (const std::string& text : texts)
        EXPECT_FALSE(decode_digest_text(text)) << text;
}

} // namespace
} // namespace quenvar
