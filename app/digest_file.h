// The digest of one input, written as one line on standard output: the
// reading, which prints nothing and may run on any thread, and the printing
// of its outcome, on the thread that writes the results.
#pragma once

#include "options.h"
#include "ordered_work.h"

#include <quenvar/hash.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace quenvar {

// The read buffer lives on the stack of each call: constant memory per input.
inline constexpr std::size_t READ_BLOCK_SIZE = 8192;

// `name` null means standard input (shown as "<STDIN>" in messages and "-"
// in the digest line). Reads `short_output`, `format`, `lower_case`, `zero`
// and `tag`. True when the line was written; false after a reported failure.
bool digest_file(const wchar_t* name, Options options);

// What reading one input came to. Stopped: the work ended while it was
// read, so nobody sees it.
struct InputReading {
    enum class Result { Digested, NotOpened, Directory, Special, ReadError, Stopped };
    Result result = Result::NotOpened;
    int open_error = 0;   // errno of a failed open
    Digest digest{};      // with Digested
};

// What is done with a named FIFO, character device or socket, whose reading
// may wait for ever: read like a file, or refused unread (Special).
enum class SpecialFiles { Read, Refused };

// Opens the input (null: standard input) in binary mode, refuses a
// directory and digests the whole in READ_BLOCK_SIZE blocks, printing
// nothing. The bytes read count in the progress meter, if one is shown;
// `tick_progress` lets it redraw from here, which only the thread that made
// it may do.
InputReading read_input(const wchar_t* name, bool tick_progress);

// The reading of a job's input (null: standard input), in the given turn of
// OrderedWork. Ahead of its turn only a regular file is read, opened without
// waiting; in its turn any input, unless no descriptor was free; alone,
// whatever comes. False declines, for the next turn. A raised `stop` ends
// the reading before its next block. With `special` Refused, a named FIFO,
// character device or socket is refused in its turn, unread.
bool read_in_turn(const wchar_t* name, Turn turn, bool tick_progress, const std::atomic<bool>& stop,
                  InputReading& reading, SpecialFiles special = SpecialFiles::Read);

// The opening of read_in_turn ahead of a job's turn, for a reading done
// elsewhere: false declines as read_in_turn does; true with `stream` open on
// a regular file, or null after a failed open, which `reading` then tells.
bool open_ahead(const wchar_t* name, std::FILE*& stream, InputReading& reading);

// Prints why a reading failed, with digest_file's messages (a refused
// special file with the walk's warning); false.
bool report_reading_failure(const wchar_t* name, const InputReading& reading);

// A result line that names a file "-" reads back as standard input: said
// once, on standard error, after the line.
void warn_of_file_named_dash() noexcept;

// digest_file's second half: the failure's message, or the digest line.
// With `may_wait` (more results are ready) the line may wait to go out with
// the next ones (output.h); without it, it goes out now, and so do those
// waiting, first.
bool print_reading(const wchar_t* name, const InputReading& reading, const Options& options,
                   bool may_wait = false);

// An input as digest_file reads it: a file opened by name in binary mode, or
// standard input for a null name. Opening prints nothing: the caller decides
// what is reported. A file opened by name is closed on every way out,
// exceptions included; standard input never is.
class BinaryInput {
public:
    explicit BinaryInput(const wchar_t* name) noexcept;
    // The same for a file that open_regular_file opened by that name, which
    // it then owns; a null `opened` opens the input here, and with `special`
    // Refused opens it without waiting and refuses a special file unread.
    BinaryInput(const wchar_t* name, std::FILE* opened, SpecialFiles special = SpecialFiles::Read) noexcept;
    ~BinaryInput();
    BinaryInput(const BinaryInput&) = delete;
    BinaryInput& operator=(const BinaryInput&) = delete;

    // Null when the input could not be opened, is a directory, or is a
    // special file refused.
    std::FILE* get() const noexcept { return usable ? stream : nullptr; }

    // Reports why get() is null with digest_file's message; false.
    bool report_unusable() const noexcept;

    // Reports a read error of this input with digest_file's message; false.
    bool report_read_error() const noexcept;

    // What get() being null came to, for an InputReading.
    InputReading::Result failure() const noexcept;
    int open_error() const noexcept { return error; }

private:
    std::FILE* stream;
    bool owned;
    bool usable;
    bool special;   // a FIFO, character device or socket, refused
    int error;   // errno of a failed open
    const wchar_t* display_name;
};

} // namespace quenvar
