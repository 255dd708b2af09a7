// The digest of one input, written as one line on standard output.
#pragma once

#include "options.h"

#include <quenvar/hash.h>

#include <cstddef>
#include <cstdio>

namespace quenvar {

// The read buffer lives on the stack of each call: constant memory per input.
inline constexpr std::size_t READ_BLOCK_SIZE = 8192;

// `name` null means standard input (shown as "<STDIN>" in messages and "-"
// in the digest line). Reads `short_output`, `format` and `lower_case`.
// True when the line was written; false after a reported failure.
bool digest_file(const wchar_t* name, Options options);

// An input as digest_file reads it: a file opened by name in binary mode, or
// standard input for a null name. Opening prints nothing: the caller decides
// what is reported. A file opened by name is closed on every way out,
// exceptions included; standard input never is.
class BinaryInput {
public:
    explicit BinaryInput(const wchar_t* name) noexcept;
    ~BinaryInput();
    BinaryInput(const BinaryInput&) = delete;
    BinaryInput& operator=(const BinaryInput&) = delete;

    // Null when the input could not be opened or is a directory.
    std::FILE* get() const noexcept { return usable ? stream : nullptr; }

    // True when the open failed because no such file exists.
    bool missing() const noexcept;

    // Reports why get() is null with digest_file's message; false.
    bool report_unusable() const noexcept;

    // Reports a read error of this input with digest_file's message; false.
    bool report_read_error() const noexcept;

private:
    std::FILE* stream;
    bool owned;
    bool usable;
    int open_error;   // errno of a failed open
    const wchar_t* display_name;
};

// Which failures of an input digest_input reports.
enum class FailureReports { All, AllButMissing, None };

enum class InputResult { Digested, Missing, Failed };

// The reading half of digest_file: opens the input (null: standard input),
// refuses a directory and digests the whole in READ_BLOCK_SIZE blocks. A
// failure is reported with digest_file's messages, as `reports` asks.
InputResult digest_input(const wchar_t* name, Digest& digest, FailureReports reports = FailureReports::All);

} // namespace quenvar
