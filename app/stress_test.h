// The stress test: every line of a text is digested as a message of its own.
#pragma once

#include "options.h"

namespace quenvar {

// file_name null means standard input. Writes everything to standard error;
// true when the input was read without error and no collision was found.
bool run_stress_test(const wchar_t* file_name, const Options& options);

} // namespace quenvar
