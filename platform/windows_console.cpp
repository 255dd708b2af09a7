// The console on Windows: the runtime's UTF-8 text mode for standard output
// and standard error, and the wide formatted output, with control
// characters of names escaped before they reach a terminal.
#include "output_hook.h"
#include "platform.h"
#include "terminal_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The runtime's own values, also where a header names them differently.
static_assert(_O_BINARY == 0x8000);
#ifndef _O_U8TEXT
#define _O_U8TEXT 0x40000
#endif

namespace quenvar::platform {

void setup_streams() noexcept
{
    // Output, error, input, in this order; a failure leaves the stream as it
    // was and there is nothing better to do about it.
    _setmode(_fileno(stdout), _O_U8TEXT);
    _setmode(_fileno(stderr), _O_U8TEXT);
    _setmode(_fileno(stdin), _O_BINARY);
    // One result line is then one write of the runtime's; in its UTF-8 text
    // mode that write goes to the system in pieces of its own choosing.
    static char output_buffer[OUTPUT_BUFFER_SIZE];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

namespace {

// The runtime turns the system's "the pipe has no reader" errors into EINVAL
// (or leaves EIO); the system's own code, which it keeps in _doserrno, tells.
bool is_broken_pipe(unsigned long system_error) noexcept
{
    return system_error == ERROR_BROKEN_PIPE || system_error == ERROR_NO_DATA ||
           system_error == ERROR_PIPE_NOT_CONNECTED;
}

// Clears errno and the runtime's copy of the system's error, so that only a
// failure of the call that follows can set them.
void clear_errors() noexcept
{
    errno = 0;
    _doserrno = 0;
}

// Under U8TEXT the runtime returns its character count even when the bytes
// could not be written (seen on a full device); the stream's error flag is
// what tells. A stream that failed once keeps failing here, so no later
// write passes for a success either.
int checked_result(std::FILE* stream, int result, int saved_errno) noexcept
{
    if (result >= 0 && !std::ferror(stream)) {
        errno = saved_errno;
        return result;
    }
    if (is_broken_pipe(_doserrno))
        errno = EPIPE;
    else if (errno == 0)
        errno = EIO;
    return -1;
}

bool holds_control_character(const wchar_t* text) noexcept
{
    for (; text && *text; ++text) {
        if (is_control_character(static_cast<std::uint16_t>(*text)))
            return true;
    }
    return false;
}

// Takes the argument of one conversion; for a wide string, whether it holds
// a control character.
bool wide_argument_holds_control(const Conversion& conversion, va_list& args) noexcept
{
    switch (conversion.argument) {
    case ArgumentKind::WideString:
        return holds_control_character(va_arg(args, const wchar_t*));
    case ArgumentKind::ByteString:
        va_arg(args, const char*);
        break;
    case ArgumentKind::WideCharacter:   // wint_t is 16 bits wide here, passed as int
    case ArgumentKind::Int:
    case ArgumentKind::Unsigned:
        va_arg(args, int);
        break;
    case ArgumentKind::UnsignedLongLong:
        va_arg(args, unsigned long long);
        break;
    case ArgumentKind::Double:
        va_arg(args, double);
        break;
    case ArgumentKind::None:
        break;
    }
    return false;
}

// True when a wide string argument holds a control character. False also for
// a format with conversions other than print's, whose arguments cannot be
// walked: the runtime prints those as it always does.
bool has_name_to_escape(const wchar_t* format, va_list args) noexcept
{
    va_list walk;
    va_copy(walk, args);
    bool found = false;
    for (const wchar_t* p = format; *p && !found;) {
        if (*p != L'%') {
            ++p;
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        if (conversion.length == 0)
            break;
        found = wide_argument_holds_control(conversion, walk);
        p += conversion.length;
    }
    va_end(walk);
    return found;
}

// Sums the characters that the pieces of one print wrote; after a failed
// piece nothing more is written and the sum stays negative.
class PieceCount {
public:
    bool add(int written) noexcept
    {
        if (written < 0 || total < 0)
            total = -1;
        else
            total += written;
        return total >= 0;
    }
    int result() const noexcept { return total; }

private:
    int total = 0;
};

// A wide string with its control characters escaped, in pieces of a local
// buffer.
int write_escaped(std::FILE* stream, const wchar_t* text) noexcept
{
    if (text == nullptr)
        return __ms_fwprintf(stream, L"%ls", text);
    PieceCount count;
    wchar_t piece[128 + ESCAPE_MAX_CHARACTERS + 1];
    std::size_t used = 0;
    for (; *text; ++text) {
        show_on_terminal(*text, static_cast<std::uint16_t>(*text), [&](wchar_t shown) { piece[used++] = shown; });
        if (used >= 128 || text[1] == L'\0') {
            piece[used] = L'\0';
            if (!count.add(__ms_fwprintf(stream, L"%ls", piece)))
                break;
            used = 0;
        }
    }
    return count.result();
}

// One conversion, written by the runtime as the whole format would have it.
int write_conversion(std::FILE* stream, const Conversion& conversion, va_list& args) noexcept
{
    switch (conversion.argument) {
    case ArgumentKind::WideString:
        return write_escaped(stream, va_arg(args, const wchar_t*));
    case ArgumentKind::ByteString:
        return __ms_fwprintf(stream, L"%hs", va_arg(args, const char*));
    case ArgumentKind::WideCharacter:
        return __ms_fwprintf(stream, L"%lc", va_arg(args, int));
    case ArgumentKind::Int:
        return __ms_fwprintf(stream, L"%d", va_arg(args, int));
    case ArgumentKind::Unsigned:
        return __ms_fwprintf(stream, L"%0*u", conversion.width, va_arg(args, unsigned));
    case ArgumentKind::UnsignedLongLong:
        return __ms_fwprintf(stream, L"%0*llu", conversion.width, va_arg(args, unsigned long long));
    case ArgumentKind::Double:
        return __ms_fwprintf(stream, L"%.*f", conversion.decimals, va_arg(args, double));
    case ArgumentKind::None:
        return __ms_fwprintf(stream, L"%%");
    }
    return -1;
}

// The format piece by piece: its own text and every other conversion as the
// runtime writes them, the wide strings escaped. Only for formats that
// has_name_to_escape walked through.
int print_escaped(std::FILE* stream, const wchar_t* format, va_list args) noexcept
{
    PieceCount count;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            const wchar_t* end = p;
            while (*end && *end != L'%')
                ++end;
            if (!count.add(__ms_fwprintf(stream, L"%.*ls", static_cast<int>(end - p), p)))
                break;
            p = end;
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        if (!count.add(write_conversion(stream, conversion, args)))
            break;
        p += conversion.length;
    }
    return count.result();
}

} // namespace

int print_unchecked(std::FILE* stream, const wchar_t* format, ...) noexcept
{
    // Not vfwprintf: libstdc++ switches MinGW's headers to their own C99
    // printf, which reads %s as an 8-bit string and differs from the runtime.
    // __ms_vfwprintf is the runtime's vfwprintf under another name.
    before_writing(stream);
    const int saved_errno = errno;
    clear_errors();
    va_list args;
    va_start(args, format);
    const bool escaped = escapes_names(stream) && has_name_to_escape(format, args);
    const int written = escaped ? print_escaped(stream, format, args) : __ms_vfwprintf(stream, format, args);
    va_end(args);
    return checked_result(stream, written, saved_errno);
}

int put(const wchar_t* text, std::FILE* stream) noexcept
{
    before_writing(stream);
    const int saved_errno = errno;
    clear_errors();
    return checked_result(stream, std::fputws(text, stream), saved_errno);
}

int flush(std::FILE* stream) noexcept
{
    // A full device fails the write with the flush still returning 0.
    const int saved_errno = errno;
    clear_errors();
    const int result = std::fflush(stream) == 0 ? 0 : -1;
    return checked_result(stream, result, saved_errno) < 0 ? -1 : 0;
}

} // namespace quenvar::platform
