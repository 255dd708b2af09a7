#include "digest_list.h"
#include "sample_digest.h"

#include <quenvar/encode.h>

#include <gtest/gtest.h>

namespace quenvar {
namespace {

using test_support::sample_digest;

TEST(DigestList, EveryEncodingDecodesBack)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        const Digest d = sample_digest(seed, seed % 2);
        const std::string texts[] = {
            encode_hex(d.data(), d.size(), false), encode_hex(d.data(), d.size(), true),
            encode_base64(d.data(), d.size()), encode_base85(d.data(), d.size())};
        for (const std::string& text : texts) {
            const auto entry = parse_list_line(text + "  some file.txt");
            ASSERT_TRUE(entry) << text;
            EXPECT_EQ(entry->digest, d) << text;
            EXPECT_EQ(entry->name, "some file.txt");
        }
    }
    const Digest zeros{};
    EXPECT_EQ(decode_digest_text(std::string(12, 'z')), zeros);
}

TEST(DigestList, NamesKeepEveryByteAfterTheTwoBlanks)
{
    const std::string hex(96, 'a');
    struct Case { std::string line; const char* name; };
    const Case cases[] = {
        {hex + "  -", "-"},
        {hex + "   leading blank", " leading blank"},
        {hex + "  trailing blank ", "trailing blank "},
        {hex + "  tab\there", "tab\there"},
        {hex + "  \xC3\xA9t\xE9", "\xC3\xA9t\xE9"},
    };
    for (const Case& c : cases) {
        const auto entry = parse_list_line(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->name, c.name);
    }
}

// What a digest text may be is decode_digest_text's to say (tests/encode);
// here, the line around it.
TEST(DigestList, MalformedLinesAreRefused)
{
    const Digest d = sample_digest(7, false);
    const std::string hex = encode_hex(d.data(), d.size(), false);
    const std::string lines[] = {
        "",
        hex,                                   // --short output has no name
        hex + "  ",                            // an empty name
        hex + " one blank",
        hex + "\tname",
        hex.substr(1) + "  name",              // not a digest text
        hex.substr(0, 64) + "  name",          // hex cut to a Base64 length
        std::string("  ").append(hex),
        std::string("  ").append(hex) + "  name",
    };
    for (const std::string& line : lines)
        EXPECT_FALSE(parse_list_line(line)) << line;
}

} // namespace
} // namespace quenvar
