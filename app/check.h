// Verifying digest lists: the program's own "DIGEST  NAME" lines read back.
#pragma once

#include "options.h"

namespace quenvar {

// Checks every line of the given lists (none: standard input). Each listed
// file is digested as digest_file does it and reported on standard output as
// "NAME: OK", "NAME: FAILED" or "NAME: FAILED open or read"; the counts of
// what went wrong follow on standard error. True only when every list was
// read, at least one line was properly formatted, and every listed file was
// read and matched.
bool check_lists(int count, const wchar_t* const names[], const Options& options);

} // namespace quenvar
