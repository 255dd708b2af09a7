// Names shown on a terminal. A name is outside input: written raw, its control
// characters would move the cursor, hide the text after it or recolour the
// screen, so that a file named "report.pdf" ESC "[8m" hides its own verdict.
// When a stream is a terminal, print writes the control characters of each %ls
// argument in an escaped form; the format's own text, %hs texts and every
// stream that is no terminal (the lists, the product) stay byte for byte as
// they are.
//
// The forms: \t, \n, \r and \e for tab, line feed, carriage return and ESC,
// \xNN (two lower-case hex digits) for every other C0 character, DEL and the
// C1 characters U+0080..U+009F. A backslash itself is not doubled: it is the
// Windows path separator, and doubling it would change every path shown on a
// console. The escaped text is for reading, never read back, so a name holding
// the two characters \e shows as a name holding ESC would; either way nothing
// is hidden and no line is forged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quenvar::platform {

// The longest escaped form: \xNN.
inline constexpr std::size_t ESCAPE_MAX_CHARACTERS = 4;

// C0 (U+0000..U+001F), DEL (U+007F) and C1 (U+0080..U+009F).
constexpr bool is_control_character(std::uint32_t code_point) noexcept
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// Writes the escaped form of a control character to out and returns its
// length (2 or 4).
std::size_t escape_control_character(std::uint32_t code_point, wchar_t out[ESCAPE_MAX_CHARACTERS]) noexcept;

// Hands `out` what `character` shows as on a terminal that takes it for the
// code point `code`: the character itself, or a control character's
// escaped form.
template <typename Out>
void show_on_terminal(wchar_t character, std::uint32_t code, Out&& out)
{
    if (!is_control_character(code)) {
        out(character);
        return;
    }
    wchar_t escaped[ESCAPE_MAX_CHARACTERS];
    const std::size_t length = escape_control_character(code, escaped);
    for (std::size_t i = 0; i < length; ++i)
        out(escaped[i]);
}

// True when print shows the control characters of names escaped on this
// stream: when it is a terminal. Standard output and standard error are asked
// once each, at their first print; errno is left as it was.
bool escapes_names(std::FILE* stream) noexcept;

} // namespace quenvar::platform
