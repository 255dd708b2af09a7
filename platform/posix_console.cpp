// Console text on POSIX systems. The wide text is turned into UTF-8 here, by
// our own formatter, because the C library's wide output depends on the
// locale (in the C locale it cannot write anything outside ASCII) and reads
// %s as an 8-bit string where the Windows runtime reads a wide one.
#include "output_hook.h"
#include "platform.h"
#include "terminal_text.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace quenvar::platform {
namespace {

// Collects the bytes of one call and hands them to the stream in blocks, so
// that writing needs no heap memory.
class Utf8Output {
public:
    explicit Utf8Output(std::FILE* stream) noexcept : stream(stream) {}

    void byte(char value) noexcept
    {
        if (used == sizeof buffer)
            drain();
        buffer[used++] = value;
    }
    void bytes(const char* data, std::size_t count) noexcept
    {
        while (count != 0) {
            if (used == sizeof buffer)
                drain();
            const std::size_t taken = std::min(count, sizeof buffer - used);
            std::memcpy(buffer + used, data, taken);
            used += taken;
            data += taken;
            count -= taken;
        }
    }
    void repeat(char value, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            byte(value);
    }
    void wide(wchar_t character) noexcept
    {
        if (static_cast<std::uint32_t>(character) < 0x80) {
            byte(static_cast<char>(character));
            return;
        }
        char encoded[UTF8_MAX_BYTES];
        bytes(encoded, encode_utf8_char(character, encoded));
    }
    // True when every byte reached the stream; errno tells why not.
    bool finish() noexcept
    {
        drain();
        return !failed;
    }

private:
    void drain() noexcept
    {
        if (used != 0 && !failed) {
            // A stale errno must not pass for the reason of this failure, and
            // a success leaves errno as it was.
            const int saved_errno = errno;
            errno = 0;
            if (std::fwrite(buffer, 1, used, stream) == used) {
                errno = saved_errno;
            } else {
                failed = true;
                if (errno == 0)
                    errno = EIO;
            }
        }
        used = 0;
    }

    std::FILE* stream;
    char buffer[512];
    std::size_t used = 0;
    bool failed = false;
};

bool is_valid_format(const wchar_t* format)
{
    for (; *format; ++format) {
        if (*format != L'%')
            continue;
        const Conversion conversion = parse_conversion(format);
        if (conversion.length == 0)
            return false;
        format += conversion.length - 1;
    }
    return true;
}

// Counts what is written, in characters, for print's result.
class CountingOutput {
public:
    explicit CountingOutput(Utf8Output& output) noexcept : output(output) {}

    void bytes(const char* data, std::size_t count) noexcept
    {
        output.bytes(data, count);
        written += static_cast<std::int64_t>(count);
    }
    void repeat(char value, std::size_t count) noexcept
    {
        output.repeat(value, count);
        written += static_cast<std::int64_t>(count);
    }
    void wide(wchar_t character) noexcept
    {
        output.wide(character);
        ++written;
    }
    std::int64_t count() const noexcept { return written; }

private:
    Utf8Output& output;
    std::int64_t written = 0;
};

// The digits of `value`, zeros in front up to `width`.
void write_integer(CountingOutput& output, unsigned long long value, bool negative, int width)
{
    char digits[24];
    const auto count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (negative)
        output.bytes("-", 1);
    output.repeat('0', static_cast<std::size_t>(width) > count ? width - count : 0);
    output.bytes(digits, count);
}

// Every finite double has at most this many decimals in its exact expansion.
constexpr int EXACT_DECIMALS = 1074;
constexpr std::size_t EXACT_BUFFER_SIZE = 310 + 1 + EXACT_DECIMALS + 1;

// Decimal digits of magnitude rounded to `decimals` places, without the point:
// the integer digits (count in integer_digits), then min(decimals,
// EXACT_DECIMALS) fraction digits. Ties round away from zero, as the Windows
// runtime does, so both builds print 0.125 as 0.13 with two decimals; the
// rounding is made on the exact expansion, so 2.675 (stored a little below)
// gives 2.67 on both.
std::size_t fixed_digits(double magnitude, int decimals, char* out, std::size_t& integer_digits)
{
    char exact[EXACT_BUFFER_SIZE];
    const char* end = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::fixed,
                                    EXACT_DECIMALS).ptr;
    const char* point = exact;
    while (*point != '.')
        ++point;
    const std::size_t kept_decimals = decimals < EXACT_DECIMALS ? decimals : EXACT_DECIMALS;
    integer_digits = static_cast<std::size_t>(point - exact);

    // out[0] is room for a carry out of the first digit.
    std::size_t count = 1;
    out[0] = '0';
    for (const char* p = exact; p != point; ++p)
        out[count++] = *p;
    for (std::size_t i = 0; i < kept_decimals; ++i)
        out[count++] = point[1 + i];
    const char* next = point + 1 + kept_decimals;
    if (next < end && *next >= '5') {
        std::size_t i = count;
        while (out[--i] == '9')
            out[i] = '0';
        ++out[i];
    }
    if (out[0] == '0') {
        for (std::size_t i = 1; i < count; ++i)
            out[i - 1] = out[i];
        --count;
    } else {
        ++integer_digits;
    }
    return count;
}

void write_fixed(CountingOutput& output, double value, int decimals)
{
    if (std::signbit(value))
        output.bytes("-", 1);
    if (!std::isfinite(value)) {
        output.bytes(std::isnan(value) ? "nan" : "inf", 3);
        return;
    }
    char digits[EXACT_BUFFER_SIZE + 1];
    std::size_t integer_digits;
    const std::size_t count = fixed_digits(std::fabs(value), decimals, digits, integer_digits);
    output.bytes(digits, integer_digits);
    if (decimals == 0)
        return;
    output.bytes(".", 1);
    output.bytes(digits + integer_digits, count - integer_digits);
    output.repeat('0', static_cast<std::size_t>(decimals) - (count - integer_digits));
}

void write_escaped_character(CountingOutput& output, wchar_t character)
{
    show_on_terminal(character, code_on_terminal(character), [&](wchar_t shown) { output.wide(shown); });
}

void write_wide_string(CountingOutput& output, const wchar_t* text, bool escaped)
{
    for (text = text ? text : L"(null)"; *text; ++text) {
        if (escaped)
            write_escaped_character(output, *text);
        else
            output.wide(*text);
    }
}

// 8-bit text is raw bytes (digest texts, lines of an input file): it passes
// through unchanged, one character per byte.
void write_byte_string(CountingOutput& output, const char* text)
{
    text = text ? text : "(null)";
    output.bytes(text, std::strlen(text));
}

// `escaped`: the control characters of wide strings are shown escaped.
void write_conversion(CountingOutput& output, const Conversion& conversion, va_list& args, bool escaped)
{
    switch (conversion.argument) {
    case ArgumentKind::WideString:
        write_wide_string(output, va_arg(args, const wchar_t*), escaped);
        break;
    case ArgumentKind::ByteString:
        write_byte_string(output, va_arg(args, const char*));
        break;
    case ArgumentKind::WideCharacter:
        output.wide(static_cast<wchar_t>(va_arg(args, std::wint_t)));
        break;
    case ArgumentKind::Int: {
        const int value = va_arg(args, int);
        // Negating in unsigned arithmetic also covers INT_MIN.
        const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                       : static_cast<unsigned long long>(value);
        write_integer(output, magnitude, value < 0, 0);
        break;
    }
    case ArgumentKind::Unsigned:
        write_integer(output, va_arg(args, unsigned), false, conversion.width);
        break;
    case ArgumentKind::UnsignedLongLong:
        write_integer(output, va_arg(args, unsigned long long), false, conversion.width);
        break;
    case ArgumentKind::Double:
        write_fixed(output, va_arg(args, double), conversion.decimals);
        break;
    case ArgumentKind::None:
        output.bytes("%", 1);
        break;
    }
}

int finish_call(Utf8Output& output, std::int64_t written)
{
    if (!output.finish())
        return -1;
    if (written > INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(written);
}

} // namespace

void setup_streams() noexcept
{
    // Nothing to switch: standard input already yields raw bytes, and print
    // and put write UTF-8 whatever the locale. The C library would give
    // standard output a buffer of one disk block and write a longer line in
    // two pieces; the buffer must be given with the call, since a size alone
    // is not taken.
    static char output_buffer[OUTPUT_BUFFER_SIZE];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

int print_unchecked(std::FILE* stream, const wchar_t* format, ...) noexcept
{
    // A conversion of another form would consume arguments of unknown type,
    // so the format is checked before anything is written.
    if (!is_valid_format(format)) {
        errno = EINVAL;
        return -1;
    }
    before_writing(stream);
    const bool escaped = escapes_names(stream);
    Utf8Output bytes(stream);
    CountingOutput output(bytes);
    va_list args;
    va_start(args, format);
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            output.wide(*p++);
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        write_conversion(output, conversion, args, escaped);
        p += conversion.length;
    }
    va_end(args);
    return finish_call(bytes, output.count());
}

int put(const wchar_t* text, std::FILE* stream) noexcept
{
    before_writing(stream);
    Utf8Output output(stream);
    std::int64_t written = 0;
    for (; *text; ++text, ++written)
        output.wide(*text);
    return finish_call(output, written) < 0 ? -1 : 0;
}

int flush(std::FILE* stream) noexcept
{
    // An earlier write may have failed without a flush to tell of it (the
    // error flag stays set); its errno is gone by now.
    const int saved_errno = errno;
    errno = 0;
    if (std::fflush(stream) == 0 && !std::ferror(stream)) {
        errno = saved_errno;
        return 0;
    }
    if (errno == 0)
        errno = EIO;
    return -1;
}

} // namespace quenvar::platform
