// The status line's text: fitted to the terminal's width in display columns.
#include "status_line.h"

#include "display_widths.h"
#include "terminal_text.h"

#include <algorithm>
#include <iterator>

namespace quenvar {
namespace {

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c)
{
    const CodePointRange* found =
        std::upper_bound(std::begin(ranges), std::end(ranges), c,
                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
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
    if (in_ranges(WIDE_CHARACTERS, c))
        return 2;
    return in_ranges(ZERO_WIDTH_CHARACTERS, c) ? 0 : 1;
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
