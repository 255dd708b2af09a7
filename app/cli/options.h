// The parsed settings of one run and the run mode.
#pragma once

#include <cstdint>

namespace quenvar {

struct Options {
    bool keep_going;
    bool short_output;
    std::int32_t format;      // an OutputFormat once accepted; above 2 while scanning means both
    bool lower_case;
    bool benchmark;
    // Check mode only: which results and warnings it prints, and what fails.
    bool quiet;               // no line for a file that is OK
    bool status_only;         // nothing but errors that end the run: the status tells
    bool strict;              // an improperly formatted line fails the run
    bool warn;                // a warning for each improperly formatted line
    bool ignore_missing;      // a listed file that does not exist is passed over
    // Result lines end with NUL, and check mode reads NUL-terminated entries.
    bool zero;
    // Digest lines in the tagged form "QUENVAR384 (NAME) = DIGEST".
    bool tag;
    // Inputs digested (or listed files checked) at once; 0 without --jobs,
    // which keeps the run on one thread.
    unsigned jobs;
    bool recursive;           // a named directory stands for the files in its tree
    bool progress;            // a status line on standard error while it is a terminal
};

enum class RunMode { Digest = 0, Help = 1, Version = 2, SelfTest = 3, Stress = 4, Check = 5 };

} // namespace quenvar
