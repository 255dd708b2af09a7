#include "sample_digest.h"
#include "utf16_text.h"

#include <quenvar/encode.h>
#include <quenvar/list.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

using test_support::sample_digest;
using Digest = std::array<std::uint8_t, 48>;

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
            lines.push_back(" \t\\" + text + " *name.txt");   // blanks before the backslash
            lines.push_back("  \\  QUENVAR384 (name.txt) = " + text);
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

// A comment is a `#` line without the shape of a digest line: a first word
// of a digest text's length, a blank or a tab, and a name. A line of that
// shape that does not read is improperly formatted instead.
TEST(DigestList, CommentsAreHashLinesWithoutTheShapeOfADigestLine)
{
    const Digest d = digest_with_base85_start('#');
    const std::string base85 = encode_base85(d.data(), d.size());
    std::string damaged = base85;
    damaged[20] = '~';   // past 'u': no Base85 digit
    struct Case { std::string line; bool comment; };
    const Case cases[] = {
        {"#", true},
        {"# made on Tuesday", true},
        {" \t#indented", true},
        {std::string("#").append(95, 'a'), true},                 // no name after it
        {std::string("#").append(95, 'a') + " ", true},
        {std::string("#").append(94, 'a') + "  name", true},      // 95 long
        {std::string("#").append(58, '-') + "\tname", true},      // 59 long
        {std::string("#").append(8, '-') + "  name", true},       // 9 long
        {base85 + "  name", false},                         // a digest line
        {damaged + "  name", false},                        // damaged
        {"  " + damaged + " *name", false},
        {std::string("#").append(95, 'a') + "  name", false},      // each length of a digest text
        {std::string("#").append(63, 'a') + "\tname", false},
        {std::string("#").append(11, 'a') + " name", false},
        {std::string("#").append(39, 'z') + "  name", false},
        {"junk # not at the start", false},
        {"", false},
        {"\\# escaped is no comment", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_list_comment(c.line), c.comment) << c.line;
    EXPECT_TRUE(parse_list_line(base85 + "  name"));
    EXPECT_FALSE(parse_list_line(damaged + "  name"));
}

TEST(DigestList, TaggedNamesEscapeOnlyLineBreaks)
{
    struct Case { std::string name; std::string text; bool escaped; };
    const Case cases[] = {
        {"plain.txt", "plain.txt", false},
        {"dir\\file", "dir\\file", false},
        {"a\nb", "a\\nb", true},
        {"back\\slash\r", "back\\\\slash\\r", true},
    };
    for (const Case& c : cases) {
        const TaggedName<char> name = tagged_name(std::string_view(c.name));
        EXPECT_EQ(name.text, c.text);
        EXPECT_EQ(name.escaped, c.escaped);
        // Wide names (the program's) the same, character for character.
        const std::wstring wide(c.name.begin(), c.name.end());
        const TaggedName<wchar_t> wide_name = tagged_name(std::wstring_view(wide));
        EXPECT_EQ(wide_name.text, std::wstring(c.text.begin(), c.text.end()));
        EXPECT_EQ(wide_name.escaped, c.escaped);
    }
    const std::string hex(96, 'e');
    EXPECT_EQ(tagged_line(hex, "a b"), "QUENVAR384 (a b) = " + hex);
    EXPECT_EQ(tagged_line(hex, "a\nb"), "\\QUENVAR384 (a\\nb) = " + hex);
    EXPECT_EQ(tagged_line(hex, "a\nb", true), "QUENVAR384 (a\nb) = " + hex);
    for (const std::string name : {"x", "a\\b", "\r\n\\", " (x) = y"}) {
        const auto entry = parse_list_line(tagged_line(hex, name));
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(entry->name, name);
    }
}

// A list's entries by their line numbers: nullopt for one that counts as
// improperly formatted.
using Entries = std::vector<std::pair<unsigned long long, std::optional<std::string>>>;

// The entries of a list fed to the reader in pieces of `piece` bytes.
Entries entries_of(const std::string& bytes, bool zero, std::size_t max_line = MAX_LIST_LINE,
                   std::size_t piece = 4096)
{
    ListReader reader(zero, max_line);
    Entries entries;
    ListLine line;
    const auto keep = [&] {
        entries.emplace_back(line.number, line.entry ? std::optional(line.entry->name) : std::nullopt);
    };
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        for (std::string_view rest = std::string_view(bytes).substr(at, piece); reader.next(rest, line);)
            keep();
    while (reader.end(line))
        keep();
    return entries;
}

// The same, after checking that every split into pieces gives the same.
Entries entries_in_any_pieces(const std::string& bytes, bool zero, std::size_t max_line = MAX_LIST_LINE)
{
    const Entries whole = entries_of(bytes, zero, max_line, bytes.size() + 1);
    for (std::size_t piece = 1; piece <= 7; ++piece)
        EXPECT_EQ(entries_of(bytes, zero, max_line, piece), whole) << "pieces of " << piece;
    return whole;
}

TEST(ListReader, LinesCommentsAndRefusedEntries)
{
    const std::string hex(96, 'B');
    const std::string bytes = "# comment\n" + hex + "  a\r\n\n" + hex + "  b" + '\0' + "c\n" + "  # indented\n" +
                              hex + "  " + std::string(40, 'x') + "\n" + "junk\n" + hex + " *cr\r\r\n" + hex +
                              "  last";
    const Entries expected = {
        {2, "a"},                          // CR LF
        {4, std::nullopt},                 // a NUL byte
        {6, std::nullopt},                 // 138 bytes, past the limit
        {7, std::nullopt},
        {8, "cr\r"},                       // one CR goes with the LF
        {9, "last"},                       // no line end
    };
    EXPECT_EQ(entries_in_any_pieces(bytes, false, 137), expected);
    // The limit itself is a line's longest length.
    const std::string longest = hex + "  " + std::string(41, 'x') + "\n";
    EXPECT_EQ(entries_in_any_pieces(longest, false, 138), (Entries{{1, std::nullopt}}));
    EXPECT_EQ(entries_in_any_pieces(longest, false, 139), (Entries{{1, std::string(41, 'x')}}));
    EXPECT_EQ(entries_in_any_pieces("", false), Entries{});
    EXPECT_EQ(entries_in_any_pieces("\n\r\n", false), Entries{});
    EXPECT_EQ(entries_in_any_pieces("\r", false), (Entries{{1, std::nullopt}}));   // a CR alone ends no line
}

TEST(ListReader, ZeroKeepsLineBreaksAndCarriageReturns)
{
    const std::string hex(96, 'c');
    const std::string bytes = hex + "  a\nb\r" + '\0' + '\0' + "#\n" + '\0' + "QUENVAR384 (x\n) = " + hex + '\0';
    EXPECT_EQ(entries_in_any_pieces(bytes, true), (Entries{{1, "a\nb\r"}, {4, "x\n"}}));
}

// A read error drops the entry it cut short, and nothing comes after it.
TEST(ListReader, AFailureDropsTheEntryBeingRead)
{
    const std::string hex(96, 'd');
    ListReader reader;
    ListLine line;
    const std::string list = hex + "  whole\n" + hex + "  cut";
    std::string_view bytes = list;
    ASSERT_TRUE(reader.next(bytes, line));
    EXPECT_EQ(line.entry->name, "whole");
    EXPECT_FALSE(reader.next(bytes, line));
    reader.fail();
    EXPECT_TRUE(reader.ended());
    std::string_view more = "\n";
    EXPECT_FALSE(reader.next(more, line));
    EXPECT_FALSE(reader.end(line));
}

std::string utf16(const std::string& utf8, bool little_endian, bool mark = true)
{
    return test_support::utf16_of(utf8, little_endian, mark);
}

// What editors write: a UTF-8 mark (skipped), or UTF-16 of either byte order,
// read as the UTF-8 of the same text would be.
TEST(ListReader, ByteOrderMarks)
{
    const std::string hex(96, 'A');
    // "é", "日" and U+1F335 (a surrogate pair in UTF-16).
    const std::string name = "gr\xc3\xa9-\xe6\x97\xa5-\xf0\x9f\x8c\xb5";
    const std::string lines = "# made by an editor\r\n" + hex + "  " + name + "\r\n\r\n" + hex + " *b\n";
    const Entries expected = {{2, name}, {4, "b"}};
    EXPECT_EQ(entries_in_any_pieces("\xEF\xBB\xBF" + hex + "  a\n", false), (Entries{{1, "a"}}));
    EXPECT_EQ(entries_in_any_pieces(utf16(lines, true), false), expected);
    EXPECT_EQ(entries_in_any_pieces(utf16(lines, false), false), expected);
    // --zero: a 16-bit NUL ends each entry, and a line feed is the name's.
    const std::string zero_lines = hex + "  a\nb" + '\0' + hex + "  c\r\n" + '\0';
    EXPECT_EQ(entries_in_any_pieces(utf16(zero_lines, true), true), (Entries{{1, "a\nb"}, {2, "c\r\n"}}));
    EXPECT_EQ(entries_in_any_pieces("\xEF\xBB\xBF" + hex + "  a" + '\0', true), (Entries{{1, "a"}}));
    // A mark alone is an empty list; a mark's start alone is an entry.
    EXPECT_EQ(entries_in_any_pieces("\xFF\xFE", false), Entries{});
    EXPECT_EQ(entries_in_any_pieces("\xEF\xBB\xBF", false), Entries{});
    EXPECT_EQ(entries_in_any_pieces("\xEF\xBB", false), (Entries{{1, std::nullopt}}));
    // Bytes that begin a mark and then differ are the first line's, and
    // what ends the likeness may end the line.
    EXPECT_EQ(entries_in_any_pieces("\xEF\n" + hex + "  a\n", false), (Entries{{1, std::nullopt}, {2, "a"}}));
    EXPECT_EQ(entries_in_any_pieces("\xFE\xFE\n", false), (Entries{{1, std::nullopt}}));
    // Only at the start: a mark further on is a line's bytes.
    EXPECT_EQ(entries_in_any_pieces(hex + "  a\n\xEF\xBB\xBF" + hex + "  b\n", false),
              (Entries{{1, "a"}, {2, std::nullopt}}));
}

// In UTF-16 what has no character is improperly formatted: an unpaired
// surrogate, or a byte left over at the end; so is a NUL in a line, and a
// line whose UTF-8 exceeds the limit.
TEST(ListReader, UndecodableUtf16)
{
    const std::string hex(96, 'F');
    const std::string good = utf16(hex + "  good\n", true, false);
    const std::string lone_high = utf16(hex + "  a", true, false) + std::string("\x00\xD8", 2) + utf16("b\n", true, false);
    const std::string lone_low = utf16(hex + "  a", true, false) + std::string("\x00\xDC", 2) + utf16("\n", true, false);
    const std::string high_at_end = utf16(hex + "  a", true, false) + std::string("\x3C\xD8", 2);
    const std::string nul = utf16(hex + "  a" + '\0' + "\n", true, false);
    const std::string mark = utf16("", true);
    EXPECT_EQ(entries_in_any_pieces(mark + lone_high + good, false), (Entries{{1, std::nullopt}, {2, "good"}}));
    EXPECT_EQ(entries_in_any_pieces(mark + lone_low + good, false), (Entries{{1, std::nullopt}, {2, "good"}}));
    EXPECT_EQ(entries_in_any_pieces(mark + good + high_at_end, false), (Entries{{1, "good"}, {2, std::nullopt}}));
    EXPECT_EQ(entries_in_any_pieces(mark + nul + good, false), (Entries{{1, std::nullopt}, {2, "good"}}));
    EXPECT_EQ(entries_in_any_pieces(mark + good + "x", false), (Entries{{1, "good"}, {2, std::nullopt}}));
    EXPECT_EQ(entries_in_any_pieces(mark + good.substr(0, good.size() - 1), false), (Entries{{1, std::nullopt}}));
    // The limit counts the bytes of the UTF-8: "é" is two.
    const std::string two_bytes = mark + utf16(hex + "  \xc3\xa9\xc3\xa9", true, false);
    EXPECT_EQ(entries_in_any_pieces(two_bytes, false, 101), (Entries{{1, std::nullopt}}));
    EXPECT_EQ(entries_in_any_pieces(two_bytes, false, 102), (Entries{{1, "\xc3\xa9\xc3\xa9"}}));
}

// The first untagged, unescaped digest line decides how the later ones
// read: in the one-blank form, what follows the blank is the whole name;
// in the two-character form, each line is read as it comes.
TEST(ListReader, TheFirstDigestLineDecidesTheOneBlankForm)
{
    const std::string hex(96, 'a');
    const std::string base64(64, 'Q');
    struct Case { const char* what; std::string list; Entries entries; };
    const Case cases[] = {
        {"one-blank list", hex + " first\n" + hex + "  blank\n" + hex + " *star\n" + hex + "\t\ttab\n",
         {{1, "first"}, {2, " blank"}, {3, "*star"}, {4, "\ttab"}}},
        {"a tab decides too", hex + "\tfirst\n" + hex + " *star\n", {{1, "first"}, {2, "*star"}}},
        {"two-character list", hex + "  first\n" + hex + " one\n" + hex + " *star\n" + hex + "   blank\n",
         {{1, "first"}, {2, "one"}, {3, "star"}, {4, " blank"}}},
        {"binary first", hex + " *first\n" + hex + "  second\n", {{1, "first"}, {2, "second"}}},
        // What is no plain digest line decides nothing.
        {"after comments, junk, tagged and escaped lines",
         "# x\njunk\n" + hex + " *\nQUENVAR384 (t) = " + hex + "\n\\" + hex + "  e\n" + hex + " one\n" + hex +
             "  two\n",
         {{2, std::nullopt}, {3, std::nullopt}, {4, "t"}, {5, "e"}, {6, "one"}, {7, " two"}}},
        // Tagged and escaped lines read the same in a one-blank list.
        {"tagged and escaped in a one-blank list",
         base64 + " one\n" + "QUENVAR384 ( t) = " + hex + "\n\\" + hex + " *e\\n\n" + "  \\" + hex + "  f\n",
         {{1, "one"}, {2, " t"}, {3, "e\n"}, {4, "f"}}},
        {"an empty name stays malformed", hex + " one\n" + hex + " \n" + hex + "  \n",
         {{1, "one"}, {2, std::nullopt}, {3, " "}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries_of(c.list, false), c.entries) << c.what;
    // Each list decides for itself.
    EXPECT_EQ(entries_of(hex + "  a\n" + hex + "  b\n", false), (Entries{{1, "a"}, {2, "b"}}));
    EXPECT_EQ(entries_of(hex + " a\n" + hex + "  b\n", false), (Entries{{1, "a"}, {2, " b"}}));
    // --zero lists alike.
    EXPECT_EQ(entries_of(hex + " a" + '\0' + hex + " *b" + '\0', true), (Entries{{1, "a"}, {2, "*b"}}));
    // Line by line, a one-blank line keeps what follows the blank.
    EXPECT_EQ(parse_list_line(hex + " *star", true)->name, "*star");
    EXPECT_EQ(parse_list_line(hex + " *star")->name, "star");
}

} // namespace
} // namespace quenvar
