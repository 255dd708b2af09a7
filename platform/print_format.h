// The formats of print, checked against its arguments when compiling.
//
// A printf-style call reads its arguments by the types that its format
// names, and the compiler's own format check does not read wide formats; here
// every format literal is parsed when compiling, and a call whose arguments
// do not have exactly the types of its conversions, in number and in order,
// does not compile. The same parser reads the formats at run time in the
// POSIX formatter, so the two cannot disagree about what a format means.
//
// The conversions are those the program uses, and no others:
//   %ls           a wide string         const wchar_t*
//   %hs           an 8-bit string       const char*
//   %lc           a wide character      wchar_t or std::wint_t (for a NUL,
//                                       which no format literal can hold)
//   %d            int
//   %u    %0Nu    unsigned int          N: the width, filled with zeros
//   %llu  %0Nllu  unsigned long long
//   %.Nf          double                N: the decimals
//   %%            a percent sign
#pragma once

#include <cstddef>
#include <cwchar>
#include <type_traits>

namespace quenvar::platform {

// What a conversion takes from the arguments.
enum class ArgumentKind { None, WideString, ByteString, WideCharacter, Int, Unsigned, UnsignedLongLong, Double };

struct Conversion {
    std::size_t length = 0;   // characters from the '%' on; 0 when it is no conversion of print's
    ArgumentKind argument = ArgumentKind::None;
    int width = 0;            // %0Nu and %0Nllu
    int decimals = 0;         // %.Nf
};

// Widths and decimals beyond this are refused rather than risk overflow.
inline constexpr int FIELD_LIMIT = 4096;

namespace format_detail {

constexpr bool is_digit(wchar_t c) noexcept
{
    return c >= L'0' && c <= L'9';
}

// A decimal number of one digit at least, not above FIELD_LIMIT; the
// position after it, or null.
constexpr const wchar_t* parse_number(const wchar_t* p, int& value) noexcept
{
    if (!is_digit(*p))
        return nullptr;
    value = 0;
    while (is_digit(*p)) {
        value = value * 10 + (*p++ - L'0');
        if (value > FIELD_LIMIT)
            return nullptr;
    }
    return p;
}

constexpr Conversion conversion(const wchar_t* percent, const wchar_t* end, ArgumentKind argument,
                                int width = 0, int decimals = 0) noexcept
{
    return {static_cast<std::size_t>(end - percent), argument, width, decimals};
}

// %u or %llu from `p` on, with the width already read.
constexpr Conversion unsigned_conversion(const wchar_t* percent, const wchar_t* p, int width) noexcept
{
    if (p[0] == L'u')
        return conversion(percent, p + 1, ArgumentKind::Unsigned, width);
    if (p[0] == L'l' && p[1] == L'l' && p[2] == L'u')
        return conversion(percent, p + 3, ArgumentKind::UnsignedLongLong, width);
    return {};
}

} // namespace format_detail

// The conversion that starts at `percent` (a '%').
constexpr Conversion parse_conversion(const wchar_t* percent) noexcept
{
    using namespace format_detail;
    const wchar_t* p = percent + 1;
    switch (p[0]) {
    case L'%':
        return conversion(percent, p + 1, ArgumentKind::None);
    case L'l':
        if (p[1] == L's')
            return conversion(percent, p + 2, ArgumentKind::WideString);
        if (p[1] == L'c')
            return conversion(percent, p + 2, ArgumentKind::WideCharacter);
        return unsigned_conversion(percent, p, 0);
    case L'h':
        return p[1] == L's' ? conversion(percent, p + 2, ArgumentKind::ByteString) : Conversion{};
    case L'd':
        return conversion(percent, p + 1, ArgumentKind::Int);
    case L'u':
        return unsigned_conversion(percent, p, 0);
    case L'0': {
        int width = 0;
        p = parse_number(p + 1, width);
        return p && width > 0 ? unsigned_conversion(percent, p, width) : Conversion{};
    }
    case L'.': {
        int decimals = 0;
        p = parse_number(p + 1, decimals);
        return p && *p == L'f' ? conversion(percent, p + 1, ArgumentKind::Double, 0, decimals) : Conversion{};
    }
    default:
        return {};
    }
}

// Whether a conversion taking `kind` takes an argument of type T. std::wint_t
// may be the very type of unsigned (it is with glibc), so a type is matched
// against the conversion rather than given one kind of its own.
template <typename T>
constexpr bool takes(ArgumentKind kind) noexcept
{
    using Type = std::remove_cv_t<T>;
    switch (kind) {
    case ArgumentKind::WideString:
        return std::is_same_v<Type, const wchar_t*> || std::is_same_v<Type, wchar_t*>;
    case ArgumentKind::ByteString:
        return std::is_same_v<Type, const char*> || std::is_same_v<Type, char*>;
    case ArgumentKind::WideCharacter:
        return std::is_same_v<Type, wchar_t> || std::is_same_v<Type, std::wint_t>;
    case ArgumentKind::Int:
        return std::is_same_v<Type, int>;
    case ArgumentKind::Unsigned:
        return std::is_same_v<Type, unsigned>;
    case ArgumentKind::UnsignedLongLong:
        return std::is_same_v<Type, unsigned long long>;
    case ArgumentKind::Double:
        return std::is_same_v<Type, double>;
    case ArgumentKind::None:
        break;
    }
    return false;
}

// True when every conversion of `format` is one of print's and the
// arguments' types are those of the conversions, one for one.
template <typename... Args>
constexpr bool format_fits(const wchar_t* format) noexcept
{
    // For argument i, whether it fits the conversion of each kind.
    using Fits = bool (*)(ArgumentKind) noexcept;
    const Fits fits[] = {&takes<Args>..., nullptr};
    std::size_t used = 0;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            ++p;
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        if (conversion.length == 0)
            return false;
        p += conversion.length;
        if (conversion.argument == ArgumentKind::None)
            continue;
        if (used == sizeof...(Args) || !fits[used](conversion.argument))
            return false;
        ++used;
    }
    return used == sizeof...(Args);
}

// Not constexpr: reaching it while compiling is the error the compiler
// reports for a format that does not fit its arguments.
void format_does_not_fit_the_arguments() noexcept;

// A format literal that fits the arguments Args; anything else does not
// compile.
template <typename... Args>
class CheckedFormat {
public:
    consteval CheckedFormat(const wchar_t* format) noexcept : format(format)
    {
        if (!format_fits<Args...>(format))
            format_does_not_fit_the_arguments();
    }

    constexpr const wchar_t* text() const noexcept { return format; }

private:
    const wchar_t* format;
};

// The format parameter of print: the arguments' types come from the
// arguments alone, and the format literal is checked against them.
template <typename... Args>
using Format = CheckedFormat<std::type_identity_t<Args>...>;

} // namespace quenvar::platform
