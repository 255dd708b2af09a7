// The digest of one input, written as one line on standard output: the
// reading, which prints nothing and may run on any thread, and the printing
// of its outcome, on the thread that writes the results.
#pragma once

#include "options.h"
#include "ordered_work.h"
#include "platform.h"

#include <quenvar/hash.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quenvar {

// The read buffer lives on the stack of each call: constant memory per input.
inline constexpr std::size_t READ_BLOCK_SIZE = 8192;

// Standard input is a null name here: the input's name in messages, the
// name itself or "<STDIN>" for standard input.
const wchar_t* display_name(const wchar_t* name) noexcept;

// The name to read for an input that is either a file of that name or
// standard input: null for standard input.
inline const wchar_t* input_name(const std::wstring& name, bool standard_input) noexcept
{
    return standard_input ? nullptr : name.c_str();
}

// `name` null means standard input (shown as "<STDIN>" in messages and "-"
// in the digest line). Reads `short_output`, `format`, `lower_case`, `zero`
// and `tag`. True when the line was written; false after a reported failure.
bool digest_file(const wchar_t* name, Options options);

// What reading one input came to. Stopped: the work ended while it was
// read, so nobody sees it. LinkToNothing comes only from a file found in a
// walk, which is then skipped, as a Special one is.
struct InputReading {
    enum class Result { Digested, NotOpened, Directory, Special, ReadError, Stopped, LinkToNothing };
    Result result = Result::NotOpened;
    int open_error = 0;   // errno of a failed open
    Digest digest{};      // with Digested
    std::uint64_t bytes_read = 0;
};

// What is done with a named FIFO, character device or socket, whose reading
// may wait for ever: read like a file, or refused unread (Special).
enum class SpecialFiles { Read, Refused };

// Opens the input (null: standard input) in binary mode, refuses a
// directory and digests the whole in READ_BLOCK_SIZE blocks, printing
// nothing. The input is named in the progress meter, if one is shown, and
// the bytes read count there; `tick_progress` lets it redraw from here, which only the thread that made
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

// The same for the entry `name` of a walk's directory, opened there and
// checked as platform::open_entry does (Special: not a regular file), in
// any turn, since such an open never waits. False declines when no
// descriptor was free, unless alone; otherwise the directory has been let
// go of once the entry was opened.
bool read_entry_in_turn(platform::DirectoryHandle& directory, const std::wstring& name, Turn turn,
                        bool tick_progress, const std::atomic<bool>& stop, InputReading& reading);

// The openings of read_in_turn and read_entry_in_turn, for a reading done
// elsewhere (in `turn`; read_in_turn's only ahead of it): false declines as
// they do; true with `stream` open on a regular file, or null when
// `reading` tells what the open came to.
bool open_ahead(const wchar_t* name, std::FILE*& stream, InputReading& reading);
bool open_entry_in_turn(platform::DirectoryHandle& directory, const std::wstring& name, Turn turn,
                        std::FILE*& stream, InputReading& reading);

// Prints why a reading failed, with digest_file's messages (a refused
// special file or a link to nothing with the walk's warning); false.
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
