// The stress test: every line of a text is digested as a message of its own.
#pragma once

#include "options.h"

#include <cstdio>

namespace quenvar {

// file_name null means standard input. Writes everything to standard error;
// true when the input was read without error and no collision was found.
bool run_stress_test(const wchar_t* file_name, const Options& options);

// Everything after the open, on any stream: the read loop, the statistics and
// the closing line. text_mode says whether CR LF arrives as LF.
bool run_stress_test_on(std::FILE* input, bool text_mode, const Options& options,
                        std::FILE* report);

} // namespace quenvar
