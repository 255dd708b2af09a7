// The built-in self-test: the table check, then twelve known answers.
#pragma once

#include "options.h"

namespace quenvar {

// Writes its report to standard error; true when everything passed.
bool run_self_test(const Options& options);

} // namespace quenvar
