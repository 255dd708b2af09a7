// The digest of one input, written as one line on standard output.
#pragma once

#include "options.h"

#include <cstddef>

namespace quenvar {

// The read buffer lives on the stack of each call: constant memory per input.
inline constexpr std::size_t READ_BLOCK_SIZE = 8192;

// `name` null means standard input (shown as "<STDIN>" in messages and "-"
// in the digest line). Reads `short_output`, `format` and `lower_case`.
// True when the line was written; false after a reported failure.
bool digest_file(const wchar_t* name, Options options);

} // namespace quenvar
