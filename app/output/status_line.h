// The text of the status line of --progress: figures, and the name of the
// input being read, fitted to the width of the terminal in display columns,
// so that the line never wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenvar {

// 5120 as "5,120".
std::string grouped(std::uint64_t count);

// Bytes in binary units with one decimal: 1536 as "1.5 KiB", 512 as "512 B".
std::string byte_count(std::uint64_t bytes);

// Seconds as "M:SS", from an hour on as "H:MM:SS".
std::string duration(std::uint64_t seconds);

// The columns a terminal gives the text. A wide character (East Asian, or an
// emoji) takes two, a combining mark none, as the Unicode data has them
// (display_widths.h, which tools/gen_display_widths writes); a control
// character as many as the longest escape it may be shown as on a terminal.
// Where terminals differ the larger count is taken: a line reckoned too long
// leaves a blank, one reckoned too short wraps.
std::size_t display_columns(std::wstring_view text);

// One figure of the line. When the line is too long, the figures of the
// highest rank are left out first.
struct StatusPart {
    std::string text;
    unsigned drop_rank;
};

// A name gets at least this many columns, or is left out.
inline constexpr std::size_t MIN_NAME_COLUMNS = 12;

// The figures joined by ", ", in their order, within `columns`: figures are
// left out by rank until the rest fits, and a figure that alone is too long
// is cut. Then, two blanks apart, the name, if MIN_NAME_COLUMNS are left;
// a name too long for them keeps its end, after "...".
std::wstring fitted_status_line(const std::vector<StatusPart>& parts, std::wstring_view name,
                                std::size_t columns);

} // namespace quenvar
