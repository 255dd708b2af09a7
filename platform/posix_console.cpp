// Console text on POSIX systems. The wide text is turned into UTF-8 here, by
// our own formatter, because the C library's wide output depends on the
// locale (in the C locale it cannot write anything outside ASCII) and reads
// %s as an 8-bit string where the Windows runtime reads a wide one.
#include "platform.h"
#include "utf8.h"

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
        for (std::size_t i = 0; i < count; ++i)
            byte(data[i]);
    }
    void repeat(char value, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            byte(value);
    }
    void wide(wchar_t character) noexcept
    {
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

enum class Length { Default, Short, Long, LongLong };

struct Conversion {
    bool zero_pad = false;
    bool left_align = false;
    int width = 0;
    int precision = -1;     // -1: none given
    Length length = Length::Default;
    wchar_t kind = 0;       // d u f s c %
};

// Widths and precisions beyond this are refused rather than risk overflow.
constexpr int FIELD_LIMIT = 4096;

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

const wchar_t* parse_number(const wchar_t* p, int& value)
{
    value = 0;
    while (is_digit(*p)) {
        value = value * 10 + (*p++ - L'0');
        if (value > FIELD_LIMIT)
            return nullptr;
    }
    return p;
}

// Reads the conversion that follows a '%'. Returns the position after it, or
// null when it is not one of the supported forms.
const wchar_t* parse_conversion(const wchar_t* p, Conversion& conversion)
{
    for (;; ++p) {
        if (*p == L'0')
            conversion.zero_pad = true;
        else if (*p == L'-')
            conversion.left_align = true;
        else
            break;
    }
    if (!(p = parse_number(p, conversion.width)))
        return nullptr;
    if (*p == L'.' && !(p = parse_number(p + 1, conversion.precision)))
        return nullptr;
    if (*p == L'h') {
        conversion.length = Length::Short;
        ++p;
    } else if (*p == L'l') {
        conversion.length = *++p == L'l' ? (++p, Length::LongLong) : Length::Long;
    }
    switch (*p) {
    case L'd': case L'u': case L'f': case L's': case L'c': case L'%':
        conversion.kind = *p;
        return p + 1;
    default:
        return nullptr;
    }
}

bool is_valid_format(const wchar_t* format)
{
    while (*format) {
        if (*format++ != L'%')
            continue;
        Conversion conversion;
        if (!(format = parse_conversion(format, conversion)))
            return false;
    }
    return true;
}

// Appends a field of `count` characters with the padding its width asks for;
// `sign` (may be empty) stays in front of zeros used as padding.
class FieldWriter {
public:
    FieldWriter(Utf8Output& output, std::int64_t& written) noexcept : output(output), written(written) {}

    void padded(const Conversion& conversion, std::size_t count, bool zeros_allowed,
                const char* sign, auto&& write_body) noexcept
    {
        const std::size_t sign_length = std::strlen(sign);
        const std::size_t total = sign_length + count;
        const std::size_t padding =
            static_cast<std::size_t>(conversion.width) > total ? conversion.width - total : 0;
        const bool zeros = zeros_allowed && conversion.zero_pad && !conversion.left_align;
        if (!conversion.left_align && !zeros)
            output.repeat(' ', padding);
        output.bytes(sign, sign_length);
        if (zeros)
            output.repeat('0', padding);
        write_body();
        if (conversion.left_align)
            output.repeat(' ', padding);
        written += static_cast<std::int64_t>(total + padding);
    }

private:
    Utf8Output& output;
    std::int64_t& written;
};

void write_integer(FieldWriter& field, Utf8Output& output, const Conversion& conversion,
                   unsigned long long magnitude, bool negative)
{
    char digits[24];
    std::size_t count = 0;
    // As in C, precision 0 prints no digit for the value 0.
    if (magnitude != 0 || conversion.precision != 0)
        count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const std::size_t minimum = conversion.precision > 0 ? conversion.precision : 0;
    const std::size_t leading_zeros = minimum > count ? minimum - count : 0;
    field.padded(conversion, leading_zeros + count, conversion.precision < 0, negative ? "-" : "",
                 [&] {
                     output.repeat('0', leading_zeros);
                     output.bytes(digits, count);
                 });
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

void write_fixed(FieldWriter& field, Utf8Output& output, const Conversion& conversion, double value)
{
    const char* sign = std::signbit(value) ? "-" : "";
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "nan" : "inf";
        field.padded(conversion, 3, false, sign, [&] { output.bytes(text, 3); });
        return;
    }
    const int decimals = conversion.precision < 0 ? 6 : conversion.precision;
    char digits[EXACT_BUFFER_SIZE + 1];
    std::size_t integer_digits;
    const std::size_t count = fixed_digits(std::fabs(value), decimals, digits, integer_digits);
    const std::size_t extra_zeros = static_cast<std::size_t>(decimals) - (count - integer_digits);
    const std::size_t length = integer_digits + (decimals > 0 ? 1 + decimals : 0);
    field.padded(conversion, length, true, sign, [&] {
        output.bytes(digits, integer_digits);
        if (decimals > 0) {
            output.byte('.');
            output.bytes(digits + integer_digits, count - integer_digits);
            output.repeat('0', extra_zeros);
        }
    });
}

std::size_t limited_length(std::size_t length, const Conversion& conversion)
{
    const auto limit = static_cast<std::size_t>(conversion.precision);
    return conversion.precision >= 0 && limit < length ? limit : length;
}

void write_wide_string(FieldWriter& field, Utf8Output& output, const Conversion& conversion,
                       const wchar_t* text)
{
    if (!text)
        text = L"(null)";
    const std::size_t count = limited_length(std::wcslen(text), conversion);
    field.padded(conversion, count, false, "", [&] {
        for (std::size_t i = 0; i < count; ++i)
            output.wide(text[i]);
    });
}

// 8-bit text is raw bytes (digest texts, lines of an input file): it passes
// through unchanged, one character per byte.
void write_byte_string(FieldWriter& field, Utf8Output& output, const Conversion& conversion,
                       const char* text)
{
    if (!text)
        text = "(null)";
    const std::size_t count = limited_length(std::strlen(text), conversion);
    field.padded(conversion, count, false, "", [&] { output.bytes(text, count); });
}

void write_conversion(Utf8Output& output, std::int64_t& written, const Conversion& conversion,
                      va_list& args)
{
    FieldWriter field(output, written);
    switch (conversion.kind) {
    case L'd': {
        long long value;
        switch (conversion.length) {
        case Length::Short: value = static_cast<short>(va_arg(args, int)); break;
        case Length::Long: value = va_arg(args, long); break;
        case Length::LongLong: value = va_arg(args, long long); break;
        default: value = va_arg(args, int); break;
        }
        // Negating in unsigned arithmetic also covers LLONG_MIN.
        const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                         : static_cast<unsigned long long>(value);
        write_integer(field, output, conversion, magnitude, value < 0);
        break;
    }
    case L'u': {
        unsigned long long value;
        switch (conversion.length) {
        case Length::Short: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
        case Length::Long: value = va_arg(args, unsigned long); break;
        case Length::LongLong: value = va_arg(args, unsigned long long); break;
        default: value = va_arg(args, unsigned); break;
        }
        write_integer(field, output, conversion, value, false);
        break;
    }
    case L'f':
        write_fixed(field, output, conversion, va_arg(args, double));
        break;
    case L's':
        // Without a length modifier a wide format takes a wide string, as
        // the Windows runtime's wide output does.
        if (conversion.length == Length::Short)
            write_byte_string(field, output, conversion, va_arg(args, const char*));
        else
            write_wide_string(field, output, conversion, va_arg(args, const wchar_t*));
        break;
    case L'c':
        if (conversion.length == Length::Short) {
            const char value = static_cast<char>(va_arg(args, int));
            field.padded(conversion, 1, false, "", [&] { output.byte(value); });
        } else {
            const auto value = static_cast<wchar_t>(va_arg(args, std::wint_t));
            field.padded(conversion, 1, false, "", [&] { output.wide(value); });
        }
        break;
    default:
        output.byte('%');
        ++written;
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

namespace {

void (*error_output_hook)() noexcept = nullptr;

void before_writing(std::FILE* stream) noexcept
{
    if (stream == stderr && error_output_hook)
        error_output_hook();
}

} // namespace

void set_error_output_hook(void (*hook)() noexcept) noexcept
{
    error_output_hook = hook;
}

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

int print(std::FILE* stream, const wchar_t* format, ...) noexcept
{
    // An unsupported conversion would consume arguments of unknown type, so
    // the format is checked before anything is written.
    if (!is_valid_format(format)) {
        errno = EINVAL;
        return -1;
    }
    before_writing(stream);
    Utf8Output output(stream);
    std::int64_t written = 0;
    va_list args;
    va_start(args, format);
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            output.wide(*p++);
            ++written;
            continue;
        }
        Conversion conversion;
        p = parse_conversion(p + 1, conversion);
        write_conversion(output, written, conversion, args);
    }
    va_end(args);
    return finish_call(output, written);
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
