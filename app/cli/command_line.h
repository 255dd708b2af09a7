// The option scan and its validation: from the arguments to the settings of
// a run, without any output, so that both can be checked without a process.
#pragma once

#include "options.h"

namespace quenvar {

enum class OptionError {
    None,
    UnknownOption,
    FormatConflict,
    LowerCaseConflict,
    CheckOptionWithoutCheck,   // --quiet, --status, --strict, --warn or --ignore-missing
    ZeroConflict,              // --zero with a mode that prints no result lines
    InvalidJobs,               // --jobs=VALUE that is no count from 1 to MAX_JOBS
    JobsConflict,              // --jobs with a mode that reads one input
    RecursiveConflict,         // --recursive with a mode whose names are no inputs to digest
    TagConflict,               // --tag with a mode that prints no digest lines, or with --short
};

// The most workers --jobs=N takes.
inline constexpr unsigned MAX_JOBS = 256;

struct CommandLine {
    Options options;
    RunMode mode;
    int first_input;                 // index of the first input name; argc when none is left
    OptionError error;
    const wchar_t* unknown_option;   // the offending argument as typed, for UnknownOption and InvalidJobs
    const wchar_t* conflicting;      // the option's or mode's name without "--", for the others
};

// Options come first; the first argument not starting with "--", or the one
// after a lone "--", starts the input names. The scan stops at the first
// unknown option; the conflicts are tested only after a complete scan, the
// format conflicts first.
CommandLine parse_command_line(int argc, const wchar_t* const argv[]) noexcept;

// The banner, then the messages of a rejected command line, on standard
// error, which is flushed. `argv0` is shown unchanged in the hint.
void report_option_error(const CommandLine& command_line, const wchar_t* argv0) noexcept;

} // namespace quenvar
