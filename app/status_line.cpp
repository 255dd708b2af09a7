#include "status_line.h"

#include "terminal_text.h"

#include <algorithm>
#include <iterator>

namespace quenvar {
namespace {

struct Range {
    char32_t first, last;
};

// Combining marks and zero-width characters that terminals draw in no
// column of their own. Variation selectors are not here: an emoji selector
// widens its character on some terminals.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// Wide characters: the East Asian scripts, full-width forms and the emoji
// blocks (counted wide throughout, as the larger count is the safe one).
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274E},   {0x2753, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c)
{
    const Range* found = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                          [](char32_t value, const Range& range) { return value < range.first; });
    return found != std::begin(ranges) && c <= (found - 1)->last;
}

// A control character of a name is shown escaped on a terminal ("\e",
// "\x7f"), and so may be a lone surrogate (on POSIX, a byte of a name that
// was not UTF-8, shown as "\x9b" or as a replacement character).
std::size_t columns_of(char32_t c)
{
    if (platform::is_control_character(c) || (c >= 0xD800 && c <= 0xDFFF))
        return platform::ESCAPE_MAX_CHARACTERS;
    if (c < 0x7F)
        return 1;
    if (in_ranges(ZERO_WIDTH, c))
        return 0;
    return in_ranges(WIDE, c) ? 2 : 1;
}

bool is_high_surrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point that ends at text[end - 1], and how many units it has: a
// UTF-16 pair on Windows, where wchar_t has 16 bits; else the unit alone.
char32_t code_point_before(std::wstring_view text, std::size_t end, std::size_t& units)
{
    const wchar_t last = text[end - 1];
    if (sizeof(wchar_t) == 2 && is_low_surrogate(last) && end >= 2 && is_high_surrogate(text[end - 2])) {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(text[end - 2]) - 0xD800) << 10) +
               (static_cast<char32_t>(last) - 0xDC00);
    }
    units = 1;
    return static_cast<char32_t>(last);
}

// The longest end of `name` within `columns`.
std::wstring_view tail_within(std::wstring_view name, std::size_t columns)
{
    std::size_t start = name.size();
    std::size_t used = 0;
    while (start > 0) {
        std::size_t units;
        const std::size_t width = columns_of(code_point_before(name, start, units));
        if (used + width > columns)
            break;
        used += width;
        start -= units;
    }
    return name.substr(start);
}

std::string joined(const std::vector<StatusPart>& parts, const std::vector<bool>& kept)
{
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!kept[i])
            continue;
        if (!line.empty())
            line += ", ";
        line += parts[i].text;
    }
    return line;
}

// The figures are ASCII: one column per character.
std::string fitted_figures(const std::vector<StatusPart>& parts, std::size_t columns)
{
    std::vector<bool> kept(parts.size(), true);
    std::string line = joined(parts, kept);
    for (std::size_t left = parts.size(); line.size() > columns && left > 1; --left) {
        std::size_t highest = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (kept[i] && (highest == parts.size() || parts[i].drop_rank >= parts[highest].drop_rank))
                highest = i;
        kept[highest] = false;
        line = joined(parts, kept);
    }
    if (line.size() > columns)
        line.resize(columns);
    return line;
}

} // namespace

std::string grouped(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

std::string byte_count(std::uint64_t bytes)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    std::uint64_t unit = 1024;
    std::size_t index = 0;
    while (index + 1 < std::size(UNITS) && bytes >= unit * 1024) {
        unit *= 1024;
        ++index;
    }
    // One decimal without floating point, cut rather than rounded, so that
    // a share is never shown ahead of the bytes beside it.
    const std::uint64_t tenths = bytes * 10 / unit;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + UNITS[index];
}

std::string duration(std::uint64_t seconds)
{
    const auto two_digits = [](std::uint64_t n) {
        std::string digits = std::to_string(n);
        return digits.size() < 2 ? digits.insert(0, 1, '0') : digits;
    };
    if (seconds >= 3600)
        return std::to_string(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two_digits(seconds % 60);
}

std::size_t display_columns(std::wstring_view text)
{
    std::size_t columns = 0;
    for (std::size_t end = text.size(); end > 0;) {
        std::size_t units;
        columns += columns_of(code_point_before(text, end, units));
        end -= units;
    }
    return columns;
}

std::wstring fitted_status_line(const std::vector<StatusPart>& parts, std::wstring_view name, std::size_t columns)
{
    const std::string figures = fitted_figures(parts, columns);
    std::wstring line(figures.begin(), figures.end());
    constexpr std::wstring_view GAP = L"  ";
    constexpr std::wstring_view ELLIPSIS = L"...";
    if (name.empty() || line.size() + GAP.size() + MIN_NAME_COLUMNS > columns)
        return line;
    const std::size_t room = columns - line.size() - GAP.size();
    line += GAP;
    if (display_columns(name) <= room) {
        line += name;
    } else {
        line += ELLIPSIS;
        line += tail_within(name, room - ELLIPSIS.size());
    }
    return line;
}

} // namespace quenvar
