// Verifying digest lists: digest lines in any of the forms that the
// library's list reader reads (<quenvar/list.h>), the program's own among them.
#pragma once

#include "options.h"

#include <cstdint>
#include <cstdio>

namespace quenvar {

// What went wrong in a check run, counted over all its lists. A count grows
// with the lists, so 32 bits would wrap: after 4 G improperly formatted
// lines --strict would pass.
struct CheckCounts {
    std::uint64_t malformed = 0;    // improperly formatted lines
    std::uint64_t unreadable = 0;   // listed files that could not be read
    std::uint64_t mismatched = 0;   // computed digests that did not match
};

// The closing warnings: one line for each count that is not 0.
void print_check_counts(const CheckCounts& counts, std::FILE* stream);

// False when a count fails the run: a file unread or changed, or, with
// `strict`, an improperly formatted line.
bool check_counts_pass(const CheckCounts& counts, bool strict);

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
