// Writes app/display_widths.h: the code points that the status line of
// --progress counts as other than one column, from the Unicode data files
// that Debian's unicode-data package installs in /usr/share/unicode:
//
//   gen_display_widths /usr/share/unicode app/display_widths.h
//
// The status line must never wrap, so where terminals differ it takes the
// larger count: a column too many leaves a blank, one too few wraps the line
// and leaves a row behind.
//
// Two columns (WIDE_CHARACTERS):
//   - East_Asian_Width Wide or Fullwidth (EastAsianWidth.txt): the defaults
//     of its "@missing" lines first, then its ranges;
//   - Emoji_Presentation (emoji/emoji-data.txt): emoji drawn as pictures;
//   - DRAWN_WIDE below: characters these files call narrow that terminals
//     draw wide;
//   - code points not yet assigned (UnicodeData.txt lists no such code
//     point) that are Extended_Pictographic, or that lie in a block
//     (Blocks.txt) whose every assigned character is wide by the above: the
//     characters a later version puts there, which terminals with newer
//     tables draw, are most likely wide too.
// No column (ZERO_WIDTH_CHARACTERS), unless the above makes it wide:
//   - general category Mn or Me (UnicodeData.txt): combining marks, drawn on
//     the character before them; but the variation selectors U+FE00-FE0F
//     stay one column, since the emoji selector widens its character on some
//     terminals;
//   - JOINED_OR_INVISIBLE below.
// Everything else is one column; control characters, which are shown
// escaped, are the status line's own concern.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char32_t CODE_POINTS = 0x110000;

struct Range {
    char32_t first, last;
};

// Wide in the C library's tables, which terminals go by.
constexpr Range DRAWN_WIDE[] = {
    {0x3248, 0x324F},   // circled numbers on black squares (ambiguous in the data)
    {0x4DC0, 0x4DFF},   // Yijing hexagram symbols (neutral before Unicode 16.0)
};

// Characters other than marks that take no column.
constexpr Range JOINED_OR_INVISIBLE[] = {
    {0x1160, 0x11FF},   // Hangul vowels and final consonants: one syllable with the consonant before
    {0x200B, 0x200F},   // zero-width space, non-joiner and joiner; direction marks
    {0x2060, 0x2064},   // word joiner, invisible operators
    {0xFEFF, 0xFEFF},   // zero-width no-break space
};

constexpr Range VARIATION_SELECTORS = {0xFE00, 0xFE0F};

enum Width : std::uint8_t { ONE, WIDE, ZERO };

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "gen_display_widths: %s\n", what.c_str());
    std::exit(1);
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The fields of a data line, split at ';' and trimmed, its comment left
// out; none for a comment or an empty line.
std::vector<std::string_view> fields_of(std::string_view line)
{
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> fields;
    if (trimmed(line).empty())
        return fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(';', start);
        fields.push_back(trimmed(line.substr(start, end - start)));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

char32_t code_point(std::string_view hex, std::string_view line)
{
    const std::string digits(hex);
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    if (digits.empty() || *end != '\0' || value >= CODE_POINTS)
        fail("not a code point in: " + std::string(line));
    return static_cast<char32_t>(value);
}

// "0041" or "0041..005A".
Range range_of(std::string_view text, std::string_view line)
{
    const std::size_t dots = text.find("..");
    if (dots == std::string_view::npos) {
        const char32_t c = code_point(text, line);
        return {c, c};
    }
    const Range range = {code_point(text.substr(0, dots), line), code_point(text.substr(dots + 2), line)};
    if (range.first > range.last)
        fail("a range backwards in: " + std::string(line));
    return range;
}

void set(std::vector<Width>& widths, Range range, Width width)
{
    for (char32_t c = range.first; c <= range.last; ++c)
        widths[c] = width;
}

// What the status line needs of the general categories.
enum Category : std::uint8_t { UNASSIGNED, MARK, OTHER };

Category category_of(std::string_view general_category)
{
    return general_category == "Mn" || general_category == "Me" ? MARK : OTHER;
}

// The category of every code point; unassigned where none is listed (Cn).
// A range is given as its first and last code points, named "<..., First>"
// and "<..., Last>".
std::vector<Category> general_categories(const std::string& path)
{
    std::vector<Category> categories(CODE_POINTS, UNASSIGNED);
    char32_t range_first = CODE_POINTS;
    for (const std::string& line : lines_of(path)) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.empty())
            continue;
        if (fields.size() < 3)
            fail("too few fields in: " + line);
        const char32_t c = code_point(fields[0], line);
        const std::string_view name = fields[1];
        if (name.ends_with(", First>")) {
            range_first = c;
            continue;
        }
        const char32_t first = name.ends_with(", Last>") && range_first < c ? range_first : c;
        for (char32_t in = first; in <= c; ++in)
            categories[in] = category_of(fields[2]);
        range_first = CODE_POINTS;
    }
    return categories;
}

bool is_wide_value(std::string_view value)
{
    return value == "W" || value == "F" || value == "Wide" || value == "Fullwidth";
}

// East_Asian_Width W and F: the defaults of the "# @missing: RANGE; VALUE"
// lines, in their order, then the ranges listed.
void mark_east_asian_wide(std::vector<Width>& widths, const std::vector<std::string>& lines)
{
    constexpr std::string_view MISSING = "# @missing:";
    for (const std::string& line : lines) {
        if (!line.starts_with(MISSING))
            continue;
        const std::vector<std::string_view> fields = fields_of(std::string_view(line).substr(MISSING.size()));
        if (fields.size() != 2)
            fail("not a default in: " + line);
        set(widths, range_of(fields[0], line), is_wide_value(fields[1]) ? WIDE : ONE);
    }
    for (const std::string& line : lines) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.empty())
            continue;
        if (fields.size() != 2)
            fail("not a width in: " + line);
        set(widths, range_of(fields[0], line), is_wide_value(fields[1]) ? WIDE : ONE);
    }
}

// The ranges of emoji-data.txt that have `property`.
std::vector<Range> emoji_ranges(const std::vector<std::string>& lines, std::string_view property)
{
    std::vector<Range> ranges;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() == 2 && fields[1] == property)
            ranges.push_back(range_of(fields[0], line));
    }
    if (ranges.empty())
        fail("no " + std::string(property) + " in the emoji data");
    return ranges;
}

// "15.0.0" from the first line, "# EastAsianWidth-15.0.0.txt".
std::string unicode_version(const std::vector<std::string>& east_asian_width)
{
    constexpr std::string_view PREFIX = "# EastAsianWidth-", SUFFIX = ".txt";
    const std::string_view first = east_asian_width.empty() ? "" : trimmed(east_asian_width[0]);
    if (!first.starts_with(PREFIX) || !first.ends_with(SUFFIX) || first.size() <= PREFIX.size() + SUFFIX.size())
        fail("EastAsianWidth.txt does not name its version on its first line");
    return std::string(first.substr(PREFIX.size(), first.size() - PREFIX.size() - SUFFIX.size()));
}

// The blocks of Blocks.txt ("0000..007F; Basic Latin").
std::vector<Range> blocks_of(const std::vector<std::string>& lines)
{
    std::vector<Range> blocks;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.empty())
            continue;
        if (fields.size() != 2)
            fail("not a block in: " + line);
        blocks.push_back(range_of(fields[0], line));
    }
    if (blocks.empty())
        fail("no blocks in Blocks.txt");
    return blocks;
}

// The unassigned code points of each block whose assigned characters are
// all wide.
void widen_wide_blocks(std::vector<Width>& wide, const std::vector<Category>& categories,
                       const std::vector<Range>& blocks)
{
    for (const Range& block : blocks) {
        bool any_assigned = false, all_wide = true;
        for (char32_t c = block.first; c <= block.last; ++c)
            if (categories[c] != UNASSIGNED) {
                any_assigned = true;
                all_wide = all_wide && wide[c] == WIDE;
            }
        if (!any_assigned || !all_wide)
            continue;
        for (char32_t c = block.first; c <= block.last; ++c)
            if (categories[c] == UNASSIGNED)
                wide[c] = WIDE;
    }
}

std::vector<Width> widths_from(const std::vector<Category>& categories,
                               const std::vector<std::string>& east_asian_width,
                               const std::vector<std::string>& emoji_data, const std::vector<Range>& blocks)
{
    std::vector<Width> widths(CODE_POINTS, ONE);
    for (char32_t c = 0; c < CODE_POINTS; ++c)
        if (categories[c] == MARK &&
            !(c >= VARIATION_SELECTORS.first && c <= VARIATION_SELECTORS.last))
            widths[c] = ZERO;
    for (const Range& range : JOINED_OR_INVISIBLE)
        set(widths, range, ZERO);

    // Wide last, over the zero widths: the larger count wins.
    std::vector<Width> wide(CODE_POINTS, ONE);
    mark_east_asian_wide(wide, east_asian_width);
    for (const Range& range : emoji_ranges(emoji_data, "Emoji_Presentation"))
        set(wide, range, WIDE);
    for (const Range& range : DRAWN_WIDE)
        set(wide, range, WIDE);
    widen_wide_blocks(wide, categories, blocks);
    for (const Range& range : emoji_ranges(emoji_data, "Extended_Pictographic"))
        for (char32_t c = range.first; c <= range.last; ++c)
            if (categories[c] == UNASSIGNED)
                wide[c] = WIDE;
    for (char32_t c = 0; c < CODE_POINTS; ++c)
        if (wide[c] == WIDE)
            widths[c] = WIDE;
    return widths;
}

// The code points of `width`, merged into sorted ranges.
std::vector<Range> ranges_of(const std::vector<Width>& widths, Width width)
{
    std::vector<Range> ranges;
    for (char32_t c = 0; c < CODE_POINTS; ++c) {
        if (widths[c] != width)
            continue;
        if (!ranges.empty() && ranges.back().last + 1 == c)
            ranges.back().last = c;
        else
            ranges.push_back({c, c});
    }
    return ranges;
}

void write_table(std::FILE* out, const char* name, const std::vector<Range>& ranges)
{
    std::fprintf(out, "inline constexpr CodePointRange %s[] = {\n", name);
    constexpr int PER_ROW = 4;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const bool row_start = i % PER_ROW == 0, row_end = i % PER_ROW == PER_ROW - 1 || i + 1 == ranges.size();
        std::fprintf(out, "%s{0x%05X, 0x%05X},%s", row_start ? "    " : "", static_cast<unsigned>(ranges[i].first),
                     static_cast<unsigned>(ranges[i].last), row_end ? "\n" : " ");
    }
    std::fprintf(out, "};\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_display_widths UNICODE_DATA_FOLDER OUTPUT_FILE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> east_asian_width = lines_of(folder + "/EastAsianWidth.txt");
    const std::vector<Width> widths =
        widths_from(general_categories(folder + "/UnicodeData.txt"), east_asian_width,
                    lines_of(folder + "/emoji/emoji-data.txt"), blocks_of(lines_of(folder + "/Blocks.txt")));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out,
        "// The code points that the status line counts as other than one column,\n"
        "// in sorted ranges that do not overlap.\n"
        "// Generated by tools/gen_display_widths.cpp from the Unicode %s data files; do not edit.\n"
        "#pragma once\n\n"
        "namespace quenvar {\n\n"
        "struct CodePointRange {\n"
        "    char32_t first, last;\n"
        "};\n\n"
        "// Two columns: East Asian wide and full-width characters, and emoji.\n",
        unicode_version(east_asian_width).c_str());
    write_table(out, "WIDE_CHARACTERS", ranges_of(widths, WIDE));
    std::fprintf(out, "\n// No column: combining marks, joiners and invisible characters.\n");
    write_table(out, "ZERO_WIDTH_CHARACTERS", ranges_of(widths, ZERO));
    std::fprintf(out, "\n} // namespace quenvar\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
