#include "digest_list.h"
#include "sample_digest.h"

#include <quenvar/encode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace quenvar {
namespace {

using test_support::sample_digest;

// A digest whose Base85 text starts with `first` and goes on with
// "!!!!*****": the first group's value picks the first digit, the second's
// spells the `*`s.
Digest digest_with_base85_start(char first)
{
    Digest d = sample_digest(11, false);
    const std::uint32_t star_group = 9u * (52200625u + 614125u + 7225u + 85u + 1u);   // '*' is digit 9
    const std::uint32_t values[] = {static_cast<std::uint32_t>(first - '!') * 52200625u, star_group};
    for (std::size_t g = 0; g < 2; ++g)
        for (std::size_t k = 0; k < 4; ++k)
            d[4 * g + k] = static_cast<std::uint8_t>(values[g] >> (24 - 8 * k));
    return d;
}

std::vector<std::string> texts_of(const Digest& d)
{
    return {encode_hex(d.data(), d.size(), false), encode_hex(d.data(), d.size(), true),
            encode_base64(d.data(), d.size()), encode_base85(d.data(), d.size())};
}

TEST(DigestList, EveryEncodingDecodesBack)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        const Digest d = sample_digest(seed, seed % 2);
        for (const std::string& text : texts_of(d)) {
            const auto entry = parse_list_line(text + "  some file.txt");
            ASSERT_TRUE(entry) << text;
            EXPECT_EQ(entry->digest, d) << text;
            EXPECT_EQ(entry->name, "some file.txt");
        }
    }
    const Digest zeros{};
    EXPECT_EQ(decode_digest_text(std::string(12, 'z')), zeros);
}

// Every form of a line, around every text form of digests whose Base85
// text starts with a marker character of some form.
TEST(DigestList, EveryFormInEveryEncoding)
{
    struct Form { std::string before, between, after; };
    const Form forms[] = {
        {"", "  ", ""},          // the program's own
        {"", " *", ""},          // a `*` before the name
        {"", " ", ""},           // one blank
        {"", "\t", ""},          // a tab
        {"", "\t*", ""},
        {"   ", "  ", ""},       // leading blanks
        {" \t", " *", ""},
    };
    for (const char first : {'\\', '#', '*', 'Q'}) {
        const Digest d = digest_with_base85_start(first);
        ASSERT_EQ(encode_base85(d.data(), d.size()).substr(0, 10), std::string(1, first) + "!!!!*****");
        for (const std::string& text : texts_of(d)) {
            std::vector<std::string> lines;
            for (const Form& form : forms)
                lines.push_back(form.before + text + form.between + "name.txt");
            lines.push_back("QUENVAR384 (name.txt) = " + text);
            lines.push_back("  QUENVAR384 (name.txt) = " + text);
            lines.push_back("\\" + text + "  name.txt");
            lines.push_back("\\QUENVAR384 (name.txt) = " + text);
            for (const std::string& line : lines) {
                const auto entry = parse_list_line(line);
                ASSERT_TRUE(entry) << line;
                EXPECT_EQ(entry->digest, d) << line;
                EXPECT_EQ(entry->name, "name.txt") << line;
                EXPECT_FALSE(is_list_comment(line)) << line;
            }
        }
    }
}

TEST(DigestList, NamesKeepEveryByteAfterTheirMarkers)
{
    const std::string hex(96, 'a');
    struct Case { std::string line; std::string name; };
    const Case cases[] = {
        {hex + "  -", "-"},
        {hex + "   leading blank", " leading blank"},
        {hex + "  trailing blank ", "trailing blank "},
        {hex + "  tab\there", "tab\there"},
        {hex + "  \xC3\xA9t\xE9", "\xC3\xA9t\xE9"},
        {hex + "  *star", "*star"},                   // two blanks: the `*` is the name's
        {hex + " **star", "*star"},
        {hex + "  back\\slash", "back\\slash"},       // not escaped: as it stands
        {hex + "  carriage\r", "carriage\r"},
        {"QUENVAR384 (a) = b) = " + hex, "a) = b"},   // the last ") = " ends the name
        {"QUENVAR384 ( (x)) = " + hex, " (x)"},
        {"QUENVAR384 (back\\slash) = " + hex, "back\\slash"},
        {"\\" + hex + "  line\\nfeed\\\\\\r", "line\nfeed\\\r"},
        {"\\QUENVAR384 (\\\\a\\n) = " + hex, "\\a\n"},
        {"\\  " + hex + " *\\n", "\n"},
    };
    for (const Case& c : cases) {
        const auto entry = parse_list_line(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->name, c.name) << c.line;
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
        hex + " ",
        hex + " *",
        hex + "\t",
        hex + "*name",                         // no blank before the `*`
        hex.substr(1) + "  name",              // not a digest text
        hex.substr(0, 64) + "  name",          // hex cut to a Base64 length
        std::string("  ").append(hex),
        "SHA384 (name) = " + hex,              // another function's digest
        "quenvar384 (name) = " + hex,
        "QUENVAR384 () = " + hex,
        "QUENVAR384 (name)= " + hex,
        "QUENVAR384 (name) =" + hex,
        "QUENVAR384 (name) = " + hex + " ",
        "QUENVAR384(name) = " + hex,
        "QUENVAR384 (name) = " + hex + "  name",
        "\\" + hex + "  a\\tb",                // no such escape
        "\\" + hex + "  trailing\\",
        "\\\\" + hex + "  name",
        "\\QUENVAR384 (a\\b) = " + hex,
        "# " + hex + "  name",
    };
    for (const std::string& line : lines)
        EXPECT_FALSE(parse_list_line(line)) << line;
}

TEST(DigestList, CommentsStartWithAHash)
{
    EXPECT_TRUE(is_list_comment("#"));
    EXPECT_TRUE(is_list_comment("# made on Tuesday"));
    EXPECT_TRUE(is_list_comment(" \t#indented"));
    EXPECT_TRUE(is_list_comment(std::string("#").append(95, 'a').append("  name")));
    EXPECT_FALSE(is_list_comment("junk # not at the start"));
    EXPECT_FALSE(is_list_comment(""));
    EXPECT_FALSE(is_list_comment("\\# escaped is no comment"));
    // A Base85 text starting with `#` makes a digest line.
    const Digest d = digest_with_base85_start('#');
    EXPECT_FALSE(is_list_comment(encode_base85(d.data(), d.size()) + "  name"));
}

TEST(DigestList, TaggedNamesEscapeOnlyLineBreaks)
{
    struct Case { const wchar_t* name; const wchar_t* text; bool escaped; };
    const Case cases[] = {
        {L"plain.txt", L"plain.txt", false},
        {L"dir\\file", L"dir\\file", false},
        {L"a\nb", L"a\\nb", true},
        {L"back\\slash\r", L"back\\\\slash\\r", true},
    };
    for (const Case& c : cases) {
        const TaggedName name = tagged_name(c.name);
        EXPECT_EQ(name.text, c.text);
        EXPECT_EQ(name.escaped, c.escaped);
    }
}

// The entries of a stream, by their line numbers: nullopt for one that
// counts as improperly formatted.
std::vector<std::pair<unsigned long long, std::optional<std::string>>> entries_of(const std::string& bytes,
                                                                                  bool zero,
                                                                                  std::size_t max_line)
{
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    ListReader reader(stream, zero, max_line);
    std::vector<std::pair<unsigned long long, std::optional<std::string>>> entries;
    ListLine line;
    while (reader.next(line))
        entries.emplace_back(line.number, line.entry ? std::optional(line.entry->name) : std::nullopt);
    EXPECT_FALSE(std::ferror(stream));
    std::fclose(stream);
    return entries;
}

TEST(ListReader, LinesCommentsAndRefusedEntries)
{
    const std::string hex(96, 'B');
    const std::string bytes = "# comment\n" + hex + "  a\r\n\n" + hex + "  b" + '\0' + "c\n" + "  # indented\n" +
                              hex + "  " + std::string(40, 'x') + "\n" + "junk\n" + hex + " *cr\r\r\n" + hex +
                              "  last";
    using Entries = std::vector<std::pair<unsigned long long, std::optional<std::string>>>;
    const Entries expected = {
        {2, "a"},                          // CR LF
        {4, std::nullopt},                 // a NUL byte
        {6, std::nullopt},                 // 138 bytes, past the limit
        {7, std::nullopt},
        {8, "cr\r"},                       // one CR goes with the LF
        {9, "last"},                       // no line end
    };
    EXPECT_EQ(entries_of(bytes, false, 137), expected);
    // The limit itself is a line's longest length.
    const std::string longest = hex + "  " + std::string(41, 'x') + "\n";
    EXPECT_EQ(entries_of(longest, false, 138), (Entries{{1, std::nullopt}}));
    EXPECT_EQ(entries_of(longest, false, 139), (Entries{{1, std::string(41, 'x')}}));
}

TEST(ListReader, ZeroKeepsLineBreaksAndCarriageReturns)
{
    const std::string hex(96, 'c');
    const std::string bytes = hex + "  a\nb\r" + '\0' + '\0' + "#\n" + '\0' + "QUENVAR384 (x\n) = " + hex + '\0';
    using Entries = std::vector<std::pair<unsigned long long, std::optional<std::string>>>;
    EXPECT_EQ(entries_of(bytes, true, MAX_LIST_LINE), (Entries{{1, "a\nb\r"}, {4, "x\n"}}));
}

} // namespace
} // namespace quenvar
