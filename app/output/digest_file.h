// The digest of one input, written as one line on standard output, and the
// messages of an input that could not be read: the printing of what a
// reading (inputs/input.h) came to, on the thread that writes the results.
#pragma once

#include "input.h"
#include "options.h"

#include <atomic>
#include <string>

namespace quenvar {

// Standard input is a null name here: the input's name in messages, the
// name itself or "<STDIN>" for standard input.
const wchar_t* display_name(const wchar_t* name) noexcept;

// The name an input is printed with: null for standard input.
inline const wchar_t* shown_name(const Input& input) noexcept
{
    return input.source == Source::StandardInput ? nullptr : input.name.c_str();
}

// What a reading tells the status line, if one is shown: the input being
// read and its bytes. With `may_draw` (on the thread that draws the line, a
// serial run's) the line is redrawn as the bytes come.
ReadWatch progress_watch(const std::atomic<bool>* stop, bool may_draw) noexcept;

// `name` null means standard input (shown as "<STDIN>" in messages and "-"
// in the digest line). Reads it in its serial turn and prints its line or
// its failure; reads `short_output`, `format`, `lower_case`, `zero` and
// `tag`. True when the line was written; false after a reported failure.
bool digest_file(const wchar_t* name, Options options);

// Prints why a reading failed, with digest_file's messages (a refused
// special file or a link to nothing with the walk's warning); false.
bool report_reading_failure(const wchar_t* name, const Reading& reading);

// A result line that names a file "-" reads back as standard input: said
// once, on standard error, after the line.
void warn_of_file_named_dash() noexcept;

// digest_file's second half: the failure's message, or the digest line.
// With `may_wait` (more results are ready) the line may wait to go out with
// the next ones (output.h); without it, it goes out now, and so do those
// waiting, first.
bool print_reading(const wchar_t* name, const Reading& reading, const Options& options, bool may_wait = false);

} // namespace quenvar
