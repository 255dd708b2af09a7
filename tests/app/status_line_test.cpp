// The status line's text: figures in their forms, and the fitting to a
// terminal's width in display columns, which must never be exceeded.
#include "status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenvar {
namespace {

TEST(StatusLine, Figures)
{
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(5120), "5,120");
    EXPECT_EQ(grouped(1234567), "1,234,567");
    EXPECT_EQ(byte_count(1023), "1023 B");
    EXPECT_EQ(byte_count(1024), "1.0 KiB");
    // Cut, not rounded: a share is never ahead of the bytes shown beside it.
    EXPECT_EQ(byte_count(1024 * 1024 - 1), "1023.9 KiB");
    EXPECT_EQ(byte_count(3 * 1024 * 1024 / 2), "1.5 MiB");
    EXPECT_EQ(duration(59), "0:59");
    EXPECT_EQ(duration(3600 + 2 * 60 + 5), "1:02:05");
}

// A wide string from code points, as the system's wchar_t holds them:
// UTF-16 pairs on Windows.
std::wstring text_of(const std::u32string& code_points)
{
    std::wstring text;
    for (char32_t c : code_points) {
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<wchar_t>(c);
        }
    }
    return text;
}

TEST(StatusLine, DisplayColumns)
{
    const struct {
        std::u32string text;
        std::size_t columns;
    } cases[] = {
        {U"photo.jpg", 9},
        {U"\u65e5\u672c\u8a9e.txt", 10},   // three wide characters
        {U"e\u0301t\u00e9", 3},              // a combining accent takes no column
        {U"\U0001F600", 2},                  // beyond the BMP: a pair on Windows
        {U"\U00020000x", 3},
        {U"a\x1b[8mb", 2 + 4 + 3},           // ESC counts as its escape
        {U"\x7f\u009b", 4 + 4},
        {std::u32string(1, 0xDC80), 4},      // a byte that was not UTF-8, maybe as "\x80"
        // Wide in the Unicode data and the C library, once missed.
        {U"\u4dc0\u4dff\U00016FF0\U00016FF1\U00018D00\U00018D08", 6 * 2},
        {U"\U0001AFF0\U0001AFFE\U0001F260\U0001F265\U0001F7F0", 5 * 2},
        {U"\u3248", 2},                      // ambiguous in the data, wide in the C library
        {U"\u2764\ufe0f", 2},                // an emoji selector after a narrow heart
        {U"\U0001F468\u200d\U0001F469", 4},  // joined emoji: drawn as one or as two
        {U"\u0915\u093f\u0901", 2},          // a spacing vowel sign, then a mark over it
        {U"\u3099", 2},                      // a mark, but a wide one
        {U"\u8fba\U000E0100", 2},             // an ideographic variation selector
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<char32_t>(c.text.begin(), c.text.end())));
        EXPECT_EQ(display_columns(text_of(c.text)), c.columns);
    }
}

const std::vector<StatusPart> FIGURES = {
    {"[42%] 1.2 MiB of 3.0 MiB", 0}, {"5.0 MiB/s", 3}, {"0:01 left", 1}, {"2 of 5 files", 2}};

TEST(StatusLine, FiguresAreLeftOutByRankAndKeepTheirOrder)
{
    EXPECT_EQ(fitted_status_line(FIGURES, {}, 200), L"[42%] 1.2 MiB of 3.0 MiB, 5.0 MiB/s, 0:01 left, 2 of 5 files");
    EXPECT_EQ(fitted_status_line(FIGURES, {}, 50), L"[42%] 1.2 MiB of 3.0 MiB, 0:01 left, 2 of 5 files");
    EXPECT_EQ(fitted_status_line(FIGURES, {}, 39), L"[42%] 1.2 MiB of 3.0 MiB, 0:01 left");
    EXPECT_EQ(fitted_status_line(FIGURES, {}, 30), L"[42%] 1.2 MiB of 3.0 MiB");
    EXPECT_EQ(fitted_status_line(FIGURES, {}, 10), L"[42%] 1.2 ");
}

TEST(StatusLine, NameKeepsItsEndAfterAnEllipsis)
{
    const std::vector<StatusPart> one = {{"[1%]", 0}};
    EXPECT_EQ(fitted_status_line(one, L"photos/a.jpg", 80), L"[1%]  photos/a.jpg");
    EXPECT_EQ(fitted_status_line(one, L"photos/2026/holiday/a.jpg", 20), L"[1%]  ...liday/a.jpg");
    // Fewer than MIN_NAME_COLUMNS left: no name at all.
    EXPECT_EQ(fitted_status_line(one, L"photos/a.jpg", 4 + 2 + MIN_NAME_COLUMNS - 1), L"[1%]");
    // 11 columns after the ellipsis: a wide character that would stand
    // across the edge is left out whole.
    EXPECT_EQ(fitted_status_line(one, text_of(U"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5ab"), 4 + 2 + 14),
              text_of(U"[1%]  ...\u65e5\u65e5\u65e5\u65e5ab"));
}

// Whatever the width and the name, the line never takes more columns than
// it was given: a line one column too long wraps on the terminal.
TEST(StatusLine, NeverWiderThanGiven)
{
    const std::vector<std::wstring> names = {
        L"",
        L"a/very/long/path/to/some/file/deep/down/in/the/tree/file.bin",
        text_of(U"\u5199\u771f/\u65e5\u672c\u8a9e\u306e\u540d\u524d\u306e\u30d5\u30a1\u30a4\u30eb.jpg"),
        text_of(U"\U0001F600\U0001F601\U0001F602e\u0301e\u0301\u1100\u1161\U00020000\U00020001"),
        text_of(U"ctl\x1b\x07\x7f\u0085\u009b/name"),
    };
    for (const std::wstring& name : names) {
        for (std::size_t width = 0; width <= 100; ++width) {
            const std::wstring line = fitted_status_line(FIGURES, name, width);
            ASSERT_LE(display_columns(line), width) << width;
            if (width >= 24) {
                EXPECT_EQ(line.rfind(L"[42%] 1.2 MiB of 3.0 MiB", 0), 0u) << width;
            }
        }
    }
}

} // namespace
} // namespace quenvar
