// Digest lines, and the messages of inputs that could not be read.
#include "digest_file.h"

#include "input.h"
#include "output.h"
#include "platform.h"
#include "progress.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>
#include <quenvar/list.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace quenvar {
namespace {

bool report_open_failure(const wchar_t* shown, int error) noexcept
{
    platform::print(stderr, L"Error: File \"%ls\" could not be opened for reading! [errno: %d]\n", shown, error);
    std::fflush(stderr);
    return false;
}

bool report_directory(const wchar_t* shown) noexcept
{
    platform::print(stderr, L"Error: File \"%ls\" is a directory!\n", shown);
    std::fflush(stderr);
    return false;
}

// As a walk says it of what it passes over; the caller counts it as unread.
bool report_special_file(const wchar_t* shown) noexcept
{
    platform::print(stderr, L"WARNING: \"%ls\" is not a regular file, so it is skipped\n", shown);
    std::fflush(stderr);
    return false;
}

bool report_link_to_nothing(const wchar_t* shown) noexcept
{
    platform::print(stderr, L"WARNING: \"%ls\" is a link to nothing, so it is skipped\n", shown);
    std::fflush(stderr);
    return false;
}

bool report_read_error(const wchar_t* shown) noexcept
{
    platform::print(stderr, L"Error: File \"%ls\" encountered an I/O error!\n", shown);
    std::fflush(stderr);
    return false;
}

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

// A NUL cannot stand in a format string; it goes in as a character.
constexpr std::wint_t NUL = 0;

// "QUENVAR384 (NAME) = DIGEST". A NUL-terminated entry holds any name as it
// is; a line holds a name with a line break escaped, so that it reads back.
int print_tagged_line(const std::string& text, const wchar_t* shown_name, const Options& options)
{
    if (options.zero)
        return platform::print(stdout, L"%hs (%ls) = %hs%lc", LIST_TAG.data(), shown_name, text.c_str(), NUL);
    const TaggedName name = tagged_name(std::wstring_view(shown_name));
    return platform::print(stdout, L"%ls%hs (%ls) = %hs\n", name.escaped ? L"\\" : L"", LIST_TAG.data(),
                           name.text.c_str(), text.c_str());
}

// What the line's print call returned.
int print_digest_line(const std::string& text, const wchar_t* shown_name, const Options& options)
{
    if (options.tag)
        return print_tagged_line(text, shown_name, options);
    if (options.zero)
        return options.short_output ? platform::print(stdout, L"%hs%lc", text.c_str(), NUL)
                                    : platform::print(stdout, L"%hs  %ls%lc", text.c_str(), shown_name, NUL);
    return options.short_output ? platform::print(stdout, L"%hs\n", text.c_str())
                                : platform::print(stdout, L"%hs  %ls\n", text.c_str(), shown_name);
}

void show_reading(const wchar_t* name) noexcept
{
    if (Progress* progress = Progress::active())
        progress->reading(display_name(name));
}

void count_bytes(std::uint64_t count) noexcept
{
    if (Progress* progress = Progress::active())
        progress->add_bytes_done(count);
}

void count_bytes_and_draw(std::uint64_t count) noexcept
{
    if (Progress* progress = Progress::active()) {
        progress->add_bytes_done(count);
        progress->tick();
    }
}

} // namespace

ReadWatch progress_watch(const std::atomic<bool>* stop, bool may_draw) noexcept
{
    ReadWatch watch;
    watch.stop = stop;
    if (Progress::active()) {
        watch.reading = &show_reading;
        watch.bytes = may_draw ? &count_bytes_and_draw : &count_bytes;
    }
    return watch;
}

const wchar_t* display_name(const wchar_t* name) noexcept
{
    return name ? name : L"<STDIN>";
}

bool report_reading_failure(const wchar_t* name, const Reading& reading)
{
    if (reading.end == Reading::End::ReadError)
        return report_read_error(display_name(name));
    if (reading.end != Reading::End::NotRead)
        return false;
    switch (reading.kind) {
    case platform::Kind::Failed:
        return report_open_failure(display_name(name), reading.error);
    case platform::Kind::Directory:
        return report_directory(display_name(name));
    case platform::Kind::Special:
        return report_special_file(display_name(name));
    case platform::Kind::LinkToNothing:
        return report_link_to_nothing(display_name(name));
    case platform::Kind::Regular:
        break;
    }
    return false;
}

bool print_reading(const wchar_t* name, const Reading& reading, const Options& options, bool may_wait)
{
    if (!reading.digested())
        return held_lines_flushed() && report_reading_failure(name, reading);
    const std::string text =
        encode_digest(options.format, options.lower_case, reading.digest.data(), reading.digest.size());
    const bool line_break_warning =
        name && !options.zero && !options.short_output && !options.tag && has_line_break(name);
    const bool dash_warning = name && !options.short_output && std::wcscmp(name, L"-") == 0;
    // Bytes of the line at most: a character of the name may take four as
    // UTF-8, and twice that escaped.
    const std::size_t bound = text.size() + 8 * (name ? std::wcslen(name) : 1) + 32;
    if (may_wait && !line_break_warning && !dash_warning && line_may_wait(bound))
        return result_line_waits(print_digest_line(text, name ? name : L"-", options), bound);
    if (!result_line_written(print_digest_line(text, name ? name : L"-", options)))
        return false;
    if (line_break_warning)
        warn_of_line_break();
    if (dash_warning)
        warn_of_file_named_dash();
    return true;
}

void warn_of_file_named_dash() noexcept
{
    platform::put(L"WARNING: A file named \"-\" is read back as standard input; name it \"./-\" in lists\n",
                  stderr);
    std::fflush(stderr);
}

bool digest_file(const wchar_t* name, Options options)
{
    Input input;
    input.source = name ? Source::Named : Source::StandardInput;
    if (name)
        input.name = name;
    Reading reading;
    read_input(input, Turn::Alone, progress_watch(nullptr, true), reading);
    return print_reading(name, reading, options);
}

} // namespace quenvar
