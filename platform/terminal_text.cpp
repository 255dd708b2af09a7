#include "terminal_text.h"

#include "platform.h"

#include <atomic>
#include <cerrno>

namespace quenvar::platform {

std::size_t escape_control_character(std::uint32_t code_point, wchar_t out[ESCAPE_MAX_CHARACTERS]) noexcept
{
    static constexpr struct {
        std::uint32_t code_point;
        wchar_t letter;
    } NAMED[] = {{0x09, L't'}, {0x0A, L'n'}, {0x0D, L'r'}, {0x1B, L'e'}};
    out[0] = L'\\';
    for (const auto& named : NAMED) {
        if (named.code_point == code_point) {
            out[1] = named.letter;
            return 2;
        }
    }
    constexpr const wchar_t* HEX_DIGITS = L"0123456789abcdef";
    out[1] = L'x';
    out[2] = HEX_DIGITS[(code_point >> 4) & 0xF];
    out[3] = HEX_DIGITS[code_point & 0xF];
    return 4;
}

namespace {

enum : int { UNKNOWN, NOT_TERMINAL, TERMINAL };

bool ask_terminal(std::FILE* stream) noexcept
{
    // isatty sets errno (ENOTTY) for a file or a pipe; a print that succeeds
    // leaves errno alone.
    const int saved_errno = errno;
    const bool terminal = is_terminal(stream);
    errno = saved_errno;
    return terminal;
}

// Every line printed would otherwise ask the system once more. Atomic: the
// first prints may come from two threads at once, and both get the same
// answer.
bool cached_terminal(std::atomic<int>& answer, std::FILE* stream) noexcept
{
    int known = answer.load(std::memory_order_relaxed);
    if (known == UNKNOWN) {
        known = ask_terminal(stream) ? TERMINAL : NOT_TERMINAL;
        answer.store(known, std::memory_order_relaxed);
    }
    return known == TERMINAL;
}

} // namespace

bool escapes_names(std::FILE* stream) noexcept
{
    static std::atomic<int> standard_output{UNKNOWN};
    static std::atomic<int> standard_error{UNKNOWN};
    if (stream == stdout)
        return cached_terminal(standard_output, stream);
    if (stream == stderr)
        return cached_terminal(standard_error, stream);
    return ask_terminal(stream);
}

} // namespace quenvar::platform
