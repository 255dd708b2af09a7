// Verifying digest lists: digest lines in any of the forms that digest_list.h
// reads, the program's own among them.
#pragma once

#include "options.h"

namespace quenvar {

// Checks every entry of the given lists (none, or "-": standard input). Each
// listed file is digested as digest_file does it and reported on standard
// output as "NAME: OK", "NAME: FAILED" or "NAME: FAILED open or read"; the
// counts of what went wrong follow on standard error. True only when every
// list was read, each held a properly formatted line, and every listed file
// was read and matched. A result line that cannot be written ends the run at
// once. The check options of `options` (quiet, status_only, strict, warn,
// ignore_missing, zero) shape what is printed and what fails.
bool check_lists(int count, const wchar_t* const names[], const Options& options);

} // namespace quenvar
