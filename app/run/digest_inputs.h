// The digest loop: every input of the command line, or standard input, one
// digest line each, on one thread or with --jobs on many, in argument order
// either way.
#pragma once

#include "options.h"

namespace quenvar {

// Without names, standard input. With `keep_going` the run succeeds unless
// every input failed; without it the first failure ends the run, and nothing
// of a later input is printed. A result line that could not be written ends
// it in any case. With `recursive`, a named directory stands for the files
// of its tree.
bool digest_inputs(int count, const wchar_t* const names[], const Options& options);

} // namespace quenvar
