/*
 * Reads inputs into digests and prints a digest line for each, or a report of why there is none.
 * The reading functions print no errors: they leave the outcome in an InputReading, which
 * print_reading turns into output, so reading and printing can happen at different times. The
 * functions that take a Turn return false when a file has to be tried again later, and Turn::Alone
 * accepts whatever comes. Streams of named files are closed here, while standard input stays open.
 */
#include "digest_file.h"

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

// Returns false, like the other report helpers, so that a caller can report and fail in one
// statement. The error number is passed in because errno may have changed since the open.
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

// A null pointer means that the reading cannot be stopped. Relaxed order is enough, as the flag is
// looked at by itself and no other data is read on the strength of it.
bool raised(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// Fails on a read error; the partial digest is then of no use.
InputReading::Result absorb(std::FILE* stream, Digester& digester, std::uint64_t& bytes_read, Progress* progress,
                            bool tick_progress, const std::atomic<bool>* stop)
{
    // On the stack, so that threads reading at the same time each have their own block.
    unsigned char buffer[READ_BLOCK_SIZE];
    std::size_t count;
    // The flag is tested before each block, so a stop takes effect between blocks and does not
    // interrupt a read that is waiting. A short block is still digested; only a count of 0 ends
    // the loop.
    while (!raised(stop) && (count = std::fread(buffer, 1, READ_BLOCK_SIZE, stream)) != 0) {
        digester.update(buffer, count);
        bytes_read += count;
        if (progress) {
            // The bytes are counted for every reader, but only one that was asked to tick also
            // calls tick().
            progress->add_bytes_done(count);
            if (tick_progress)
                progress->tick();
        }
    }
    // Asked again because the loop ends in the same way for a stop and for the end of the input. A
    // stop raised after the last block also discards the digest.
    if (raised(stop))
        return InputReading::Result::Stopped;
    // fread returns 0 at the end of the input and on an error alike; only ferror tells them apart.
    return std::ferror(stream) ? InputReading::Result::ReadError : InputReading::Result::Digested;
}

// The status line names the input being read.
void show_reading(const wchar_t* name) noexcept
{
    if (Progress* progress = Progress::active())
        progress->reading(display_name(name));
}

InputReading digest_stream(std::FILE* stream, bool tick_progress, const std::atomic<bool>* stop)
{
    InputReading reading;
    Digester digester;
    reading.result = absorb(stream, digester, reading.bytes_read, Progress::active(), tick_progress, stop);
    // The digest is finished only for an input read to its end. After a stop or a read error just
    // the result and the byte count are meaningful.
    if (reading.result == InputReading::Result::Digested)
        reading.digest = digester.finish();
    return reading;
}

InputReading read_input_or_stop(const wchar_t* name, bool tick_progress, const std::atomic<bool>* stop,
                                 SpecialFiles special = SpecialFiles::Read)
{
    // Comes before the open, so that the status line already names the input if the open takes
    // long.
    show_reading(name);
    const BinaryInput input(name, nullptr, special);
    if (!input.get()) {
        InputReading reading;
        reading.result = input.failure();
        reading.open_error = input.open_error();
        return reading;
    }
    return digest_stream(input.get(), tick_progress, stop);
}

// Deleter for unique_ptr, which does not call it for a null pointer, so fclose receives an open
// stream.
struct StreamCloser {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};

// A serial run would have had the descriptor that was missing here.
bool out_of_descriptors(int error)
{
    // EMFILE is the limit of this process and ENFILE that of the whole system. Either can pass
    // once other files are closed, so the file is worth another try.
    return error == EMFILE || error == ENFILE;
}

// False when the file must wait for its turn: it is no regular file, or no
// descriptor was free.
bool read_regular_file(const wchar_t* name, const std::atomic<bool>& stop, InputReading& reading)
{
    std::FILE* stream = nullptr;
    if (!open_ahead(name, stream, reading))
        return false;
    // Null after a true result means that the open failed for good; `reading` then holds the error
    // already and must not be overwritten.
    if (stream) {
        const std::unique_ptr<std::FILE, StreamCloser> input(stream);
        reading = digest_stream(stream, false, &stop);
    }
    return true;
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
    // Kept in a local because the print call below uses pointers into its text. A leading
    // backslash on the line marks an escaped name.
    const TaggedName name = tagged_name(std::wstring_view(shown_name));
    return platform::print(stdout, L"%ls%hs (%ls) = %hs\n", name.escaped ? L"\\" : L"", LIST_TAG.data(),
                           name.text.c_str(), text.c_str());
}

// What the line's print call returned.
int print_digest_line(const std::string& text, const wchar_t* shown_name, const Options& options)
{
    // Tested first, so short_output has no effect on a tagged line.
    if (options.tag)
        return print_tagged_line(text, shown_name, options);
    if (options.zero)
        return options.short_output ? platform::print(stdout, L"%hs%lc", text.c_str(), NUL)
                                    : platform::print(stdout, L"%hs  %ls%lc", text.c_str(), shown_name, NUL);
    return options.short_output ? platform::print(stdout, L"%hs\n", text.c_str())
                                : platform::print(stdout, L"%hs  %ls\n", text.c_str(), shown_name);
}

// A special file to be refused is opened without waiting and told by what
// was opened, so that no name swapped in between is read.
std::FILE* open_input(const wchar_t* name, SpecialFiles special) noexcept
{
    // A null name stands for standard input throughout this code.
    if (!name)
        return stdin;
    return special == SpecialFiles::Refused ? platform::open_file_without_waiting(name)
                                            : platform::open_file(name, false);
}

} // namespace

// Returns the given pointer itself and not a copy, so the result lasts as long as the caller's
// name.
const wchar_t* display_name(const wchar_t* name) noexcept
{
    return name ? name : L"<STDIN>";
}

BinaryInput::BinaryInput(const wchar_t* name) noexcept : BinaryInput(name, nullptr) {}

// An `opened` stream is taken over: with a name, the destructor closes it. Without a name it is
// treated as standard input and left open. The qualified display_name call is needed because a
// member has the same name.
BinaryInput::BinaryInput(const wchar_t* name, std::FILE* opened, SpecialFiles special_files) noexcept
    : stream(opened), owned(name != nullptr), usable(false), special(false), error(0),
      display_name(quenvar::display_name(name))
{
    if (!stream) {
        // Cleared so that an open which fails without setting errno is reported as 0 and not with
        // an older error.
        errno = 0;
        stream = open_input(name, special_files);
    }
    if (!stream) {
        // Saved at once, before another call can change errno.
        error = errno;
        return;
    }
    // Standard input is exempt through `owned`, since it may well be a pipe.
    special = owned && special_files == SpecialFiles::Refused && platform::is_special(stream);
    // Opening a directory for reading can succeed and fail only at the first read, so it is
    // detected here.
    usable = !special && !platform::is_directory(stream);
}

BinaryInput::~BinaryInput()
{
    // Depends on the stream and not on `usable`, so a directory or special file that was opened
    // and then refused is closed too.
    if (owned && stream)
        std::fclose(stream);
}

// Meaningful only for an unusable input; for a usable one the last line would answer Directory.
InputReading::Result BinaryInput::failure() const noexcept
{
    if (!stream)
        return InputReading::Result::NotOpened;
    return special ? InputReading::Result::Special : InputReading::Result::Directory;
}

bool BinaryInput::report_unusable() const noexcept
{
    if (!stream)
        return report_open_failure(display_name, error);
    return special ? report_special_file(display_name) : report_directory(display_name);
}

bool BinaryInput::report_read_error() const noexcept
{
    // The qualifier is needed: the member of the same name hides the function that takes an
    // argument.
    return quenvar::report_read_error(display_name);
}

InputReading read_input(const wchar_t* name, bool tick_progress)
{
    // Without a stop flag the result cannot be Stopped.
    return read_input_or_stop(name, tick_progress, nullptr);
}

bool read_in_turn(const wchar_t* name, Turn turn, bool tick_progress, const std::atomic<bool>& stop,
                  InputReading& reading, SpecialFiles special)
{
    // Standard input waits for its turn, as does anything that is not a regular file.
    if (turn == Turn::Ahead)
        return name && read_regular_file(name, stop, reading);
    reading = read_input_or_stop(name, tick_progress, &stop, special);
    // With EMFILE or ENFILE this returns false, and the caller should disregard `reading` and try
    // again. In Turn::Alone there is no later try, so the same error stands as the final result.
    return turn == Turn::Alone ||
           !(reading.result == InputReading::Result::NotOpened && out_of_descriptors(reading.open_error));
}

bool open_ahead(const wchar_t* name, std::FILE*& stream, InputReading& reading)
{
    // Cleared first, so that a null stream can be relied on whenever nothing was opened. False
    // means try later; true with a null stream means a failure recorded in `reading`; true with a
    // stream hands the stream to the caller to close.
    stream = nullptr;
    switch (platform::open_regular_file(name, stream)) {
    case platform::RegularOpen::NotRegular:
        return false;
    case platform::RegularOpen::Failed:
        if (out_of_descriptors(errno))
            return false;
        // Only the error is filled in, so the default result has to be NotOpened for this to be
        // reported as a failed open.
        reading = InputReading{};
        reading.open_error = errno;
        return true;
    case platform::RegularOpen::Opened:
        break;
    }
    show_reading(name);
    reading = InputReading{};
    return true;
}

bool open_entry_in_turn(platform::DirectoryHandle& directory, const std::wstring& name, Turn turn,
                        std::FILE*& stream, InputReading& reading)
{
    using Outcome = platform::OpenedEntry::Outcome;
    const platform::OpenedEntry opened = platform::open_entry(*directory, name);
    stream = nullptr;
    // Returns with the directory handle still held, because the retry needs it. Past this point
    // the handle is released, so after a true result the same handle cannot open another entry.
    if (opened.outcome == Outcome::Failed && out_of_descriptors(opened.error) && turn != Turn::Alone)
        return false;
    // Each worker then holds one descriptor per file, while it reads.
    directory.reset();
    reading = InputReading{};
    switch (opened.outcome) {
    case Outcome::Opened:
        // Ownership passes to the caller, which has to close the stream.
        stream = opened.stream;
        break;
    case Outcome::NotRegular:
        reading.result = InputReading::Result::Special;
        break;
    case Outcome::LinkToNothing:
        reading.result = InputReading::Result::LinkToNothing;
        break;
    case Outcome::Failed:
        // Includes a lack of descriptors in Turn::Alone, which has no later turn to wait for.
        reading.open_error = opened.error;
        break;
    }
    return true;
}

bool read_entry_in_turn(platform::DirectoryHandle& directory, const std::wstring& name, Turn turn,
                        bool tick_progress, const std::atomic<bool>& stop, InputReading& reading)
{
    std::FILE* opened = nullptr;
    if (!open_entry_in_turn(directory, name, turn, opened, reading))
        return false;
    // When nothing was opened, `reading` already says why. Otherwise the stream is closed even if
    // digesting throws.
    if (opened) {
        const std::unique_ptr<std::FILE, StreamCloser> stream(opened);
        reading = digest_stream(stream.get(), tick_progress, &stop);
    }
    return true;
}

bool report_reading_failure(const wchar_t* name, const InputReading& reading)
{
    // Without a default label, a compiler can warn when a new result is not handled here. Digested
    // and Stopped print nothing, and false is returned in every case.
    switch (reading.result) {
    case InputReading::Result::NotOpened:
        return report_open_failure(display_name(name), reading.open_error);
    case InputReading::Result::Directory:
        return report_directory(display_name(name));
    case InputReading::Result::Special:
        return report_special_file(display_name(name));
    case InputReading::Result::LinkToNothing:
        return report_link_to_nothing(display_name(name));
    case InputReading::Result::ReadError:
        return report_read_error(display_name(name));
    case InputReading::Result::Digested:
    case InputReading::Result::Stopped:
        break;
    }
    return false;
}

bool print_reading(const wchar_t* name, const InputReading& reading, const Options& options, bool may_wait)
{
    // Waiting result lines go out first, so that the report appears after the lines of earlier
    // inputs. If they cannot be written, the report is dropped; the answer is false either way.
    if (reading.result != InputReading::Result::Digested)
        return held_lines_flushed() && report_reading_failure(name, reading);
    const std::string text =
        encode_digest(options.format, options.lower_case, reading.digest.data(), reading.digest.size());
    // Only a plain line with a name is at risk: a short line has no name, a NUL-terminated one
    // allows line breaks and a tagged one escapes them.
    const bool line_break_warning =
        name && !options.zero && !options.short_output && !options.tag && has_line_break(name);
    // Standard input is also printed as "-", but its name is null, so it draws no warning: reading
    // it back as standard input is right.
    const bool dash_warning = name && !options.short_output && std::wcscmp(name, L"-") == 0;
    // Bytes of the line at most: a character of the name may take four as
    // UTF-8, and twice that escaped.
    const std::size_t bound = text.size() + 8 * (name ? std::wcslen(name) : 1) + 32;
    // A line with a warning may not wait, because the warning speaks of the name above and goes to
    // another stream. The bound is an upper limit: a text of 96 characters and a name of 10 give
    // 96 + 8 * 10 + 32 = 208. A null name counts as 1 for its "-".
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
    // The input is read to its end before print_reading starts, so a failed read leaves no partial
    // line.
    return print_reading(name, read_input(name, true), options);
}

} // namespace quenvar
