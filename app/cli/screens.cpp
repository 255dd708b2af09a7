// The banner, the help screen, the version screen and the option errors.
#include "screens.h"

#include "platform.h"

// The version triple has one home, the project's version, from which the
// build writes this header.
#include <quenvar/version.h>

#include <cstdio>
#include <cwchar>

// Clang also defines the GCC macros, so it is asked for first.
#if defined(__clang__)
#define QUENVAR_COMPILER_NAME "Clang"
// These are expanded inside unsigned{...}, where braces refuse a narrowing conversion, so each has
// to be a constant that is not negative.
#define QUENVAR_COMPILER_MAJOR __clang_major__
#define QUENVAR_COMPILER_MINOR __clang_minor__
#define QUENVAR_COMPILER_PATCH __clang_patchlevel__
#elif defined(__GNUC__)
#define QUENVAR_COMPILER_NAME "GCC"
#define QUENVAR_COMPILER_MAJOR __GNUC__
#define QUENVAR_COMPILER_MINOR __GNUC_MINOR__
#define QUENVAR_COMPILER_PATCH __GNUC_PATCHLEVEL__
#else
#error "Only GCC and Clang are supported"
#endif

namespace quenvar {
namespace {

// Ends with the empty line that separates the banner from what follows.
constexpr const wchar_t* CREDITS =
    L"Copyright (c) 2026 The Quenvar Developers. Released under the MIT license.\n\n";

// Each entry brings its own line end, and the last option brings two, which sets the closing note
// apart. Descriptions start after 17 characters; "   --ignore-missing" takes 19, hence its second
// line. Nothing ties this list to the option table of the scan, so a new option must be added here
// by hand.
const wchar_t* const HELP_OPTIONS[] = {
    L"Options:\n",
    L"   --keep-going  Try to proceed with the remaining files, if a file has failed\n",
    L"   --short       Print the digest in short format (no file names)\n",
    L"   --lower-case  Print the digest in lower-case letters (default: upper-case)\n",
    L"   --base64      Print the digest in Base64 format (default: Hex format)\n",
    L"   --base85      Print the digest in Base85 format (default: Hex format)\n",
    L"   --help        Print help screen and exit\n",
    L"   --version     Print program version and exit\n",
    L"   --self-test   Run self-test and exit\n",
    L"   --stress      Enable stress test mode; strings are read from the input file\n",
    L"   --check       Read digests from the input files and verify them (- is stdin)\n",
    L"   --quiet       With --check: print no line for a file that is OK\n",
    L"   --status      With --check: print nothing; the exit status tells the result\n",
    L"   --strict      With --check: improperly formatted lines make the check fail\n",
    L"   --warn        With --check: warn about each improperly formatted line\n",
    // Too long a name for the column: its description starts on the next line.
    (L"   --ignore-missing\n"
     L"                 With --check: pass over listed files that do not exist\n"),
    L"   --zero        End each result line with NUL, not a line feed; read lists so\n",
    L"   --tag         Print tagged digest lines: QUENVAR384 (NAME) = DIGEST\n",
    L"   --jobs[=N]    Use N threads to digest or check (default: one per processor)\n",
    L"   --recursive   Digest every file in the tree of each directory named\n",
    L"   --progress    Show a status line while standard error is a terminal\n",
    L"   --benchmark   Measure the overall time required for the operation\n\n",
    L"If *no* input file is specified, data is read from the standard input (stdin)\n",
};

} // namespace

// The banner and the version screen both take their numbers from here and so cannot disagree. Each
// part has to fit in 16 bits.
void get_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) noexcept
{
    major = QUENVAR_VERSION_MAJOR;
    minor = QUENVAR_VERSION_MINOR;
    patch = QUENVAR_VERSION_PATCH;
}

const wchar_t* program_name(const wchar_t* path) noexcept
{
    const wchar_t* name = path;
    // Each hit moves `name` just past the separator, and the search resumes there; without the
    // increment it would find the same separator again and not end. For "C:\tools/quenvar.exe" the
    // name becomes "tools/quenvar.exe", then "quenvar.exe". Both separators count on every
    // platform.
    for (const wchar_t* separator = path; (separator = std::wcspbrk(separator, L"/\\")) != nullptr;)
        name = ++separator;
    return name;
}

// Standard error keeps the banner out of digest lines that are redirected or piped from standard
// output.
void print_banner() noexcept
{
    // get_version fills all three before they are read. The minor number is padded to two digits:
    // 2, 5 and 1 print as "v2.05-1", and 2, 5 and 0 as "v2.05".
    std::uint16_t major, minor, patch;
    get_version(major, minor, patch);
    // A release without a patch level is shown in the short form.
    if (patch != 0)
        platform::print(stderr, L"Quenvar v%u.%02u-%u", unsigned{major}, unsigned{minor}, unsigned{patch});
    else
        platform::print(stderr, L"Quenvar v%u.%02u", unsigned{major}, unsigned{minor});
    // __DATE__ is the day on which this source was compiled, and it is a narrow string, hence %hs
    // in a wide format.
    platform::print(stderr, L", %ls [%hs]\n", platform::build_platform(), __DATE__);
    platform::put(CREDITS, stderr);
    std::fflush(stderr);
}

void print_help_screen(const wchar_t* argv0) noexcept
{
    platform::put(L"Usage:\n", stderr);
    // Only the last part of the path is shown, so a long installation path does not crowd the
    // usage line.
    platform::print(stderr, L"   %ls [OPTIONS] [<FILE_1> <FILE_2> ... <FILE_N>]\n\n", program_name(argv0));
    for (const wchar_t* line : HELP_OPTIONS)
        platform::put(line, stderr);
}

// Unlike the banner, this prints the patch level even when it is 0, as in "v2.05-0", and goes to
// standard output, because here the version is the result asked for.
void print_version_screen() noexcept
{
    std::uint16_t major, minor, patch;
    get_version(major, minor, patch);
    platform::print(stdout, L"Quenvar v%u.%02u-%u, %ls\n", unsigned{major}, unsigned{minor},
                    unsigned{patch}, platform::build_platform());
    platform::print(stdout, L"Built on %hs at %hs with %hs %u.%u.%u\n", __DATE__, __TIME__,
                    QUENVAR_COMPILER_NAME, unsigned{QUENVAR_COMPILER_MAJOR},
                    unsigned{QUENVAR_COMPILER_MINOR}, unsigned{QUENVAR_COMPILER_PATCH});
}

} // namespace quenvar
