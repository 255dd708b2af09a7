#include "digest_file.h"

#include "output.h"
#include "platform.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>

namespace quenvar {
namespace {

// Fails on a read error; the partial digest is then of no use.
bool absorb(std::FILE* stream, Digester& digester)
{
    unsigned char buffer[READ_BLOCK_SIZE];
    std::size_t count;
    while ((count = std::fread(buffer, 1, READ_BLOCK_SIZE, stream)) != 0)
        digester.update(buffer, count);
    return !std::ferror(stream);
}

} // namespace

BinaryInput::BinaryInput(const wchar_t* name) noexcept
    : stream(nullptr), owned(name != nullptr), usable(false), open_error(0),
      display_name(name ? name : L"<STDIN>")
{
    errno = 0;
    stream = name ? platform::open_file(name, false) : stdin;
    if (!stream)
        open_error = errno;
    else
        usable = !platform::is_directory(stream);
}

BinaryInput::~BinaryInput()
{
    if (owned && stream)
        std::fclose(stream);
}

bool BinaryInput::missing() const noexcept
{
    return !stream && open_error == ENOENT;
}

bool BinaryInput::report_unusable() const noexcept
{
    if (!stream)
        platform::print(stderr, L"Error: File \"%ls\" could not be opened for reading! [errno: %d]\n",
                        display_name, open_error);
    else
        platform::print(stderr, L"Error: File \"%ls\" is a directory!\n", display_name);
    std::fflush(stderr);
    return false;
}

bool BinaryInput::report_read_error() const noexcept
{
    platform::print(stderr, L"Error: File \"%ls\" encountered an I/O error!\n", display_name);
    std::fflush(stderr);
    return false;
}

InputResult digest_input(const wchar_t* name, Digest& digest, FailureReports reports)
{
    const BinaryInput input(name);
    if (!input.get()) {
        const bool missing = input.missing();
        if (reports == FailureReports::All || (reports == FailureReports::AllButMissing && !missing))
            input.report_unusable();
        return missing ? InputResult::Missing : InputResult::Failed;
    }
    Digester digester;
    if (!absorb(input.get(), digester)) {
        if (reports != FailureReports::None)
            input.report_read_error();
        return InputResult::Failed;
    }
    digest = digester.finish();
    return InputResult::Digested;
}

namespace {

bool has_line_break(const wchar_t* name)
{
    for (; *name; ++name)
        if (*name == L'\n' || *name == L'\r')
            return true;
    return false;
}

// A list line whose name holds a line break would read back as two lines,
// or with its last character dropped.
void warn_of_line_break() noexcept
{
    platform::put(L"WARNING: A line break in the name above keeps this line from being read back; "
                  L"use \"--zero\" for such names\n",
                  stderr);
    std::fflush(stderr);
}

// What the line's print call returned.
int print_digest_line(const std::string& text, const wchar_t* shown_name, const Options& options)
{
    // A NUL cannot stand in a format string; it goes in as a character.
    constexpr std::wint_t NUL = 0;
    if (options.zero)
        return options.short_output ? platform::print(stdout, L"%hs%lc", text.c_str(), NUL)
                                    : platform::print(stdout, L"%hs  %ls%lc", text.c_str(), shown_name, NUL);
    return options.short_output ? platform::print(stdout, L"%hs\n", text.c_str())
                                : platform::print(stdout, L"%hs  %ls\n", text.c_str(), shown_name);
}

} // namespace

bool digest_file(const wchar_t* name, Options options)
{
    Digest digest;
    if (digest_input(name, digest) != InputResult::Digested)
        return false;
    const std::string text =
        encode_digest(options.format, options.lower_case, digest.data(), digest.size());
    if (!result_line_written(print_digest_line(text, name ? name : L"-", options)))
        return false;
    if (name && !options.zero && !options.short_output && has_line_break(name))
        warn_of_line_break();
    return true;
}

} // namespace quenvar
