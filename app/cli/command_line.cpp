// The options of a run: scanned, each with its value, and checked together.
#include "command_line.h"

#include "platform.h"
#include "screens.h"
#include "threads.h"

#include <quenvar/encode.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace quenvar {
namespace {

// Plain integers to match Options::format, which holds a running sum during the scan and can reach
// 3, a value that stands for both options at once and for no single format.
constexpr std::int32_t HEX = static_cast<std::int32_t>(OutputFormat::Hex);
constexpr std::int32_t BASE64 = static_cast<std::int32_t>(OutputFormat::Base64);
constexpr std::int32_t BASE85 = static_cast<std::int32_t>(OutputFormat::Base85);

// Base64 adds 1 and Base85 adds 2, each only once, so that both together
// leave the value above 2. Past that it is held, which keeps the conflict
// however often the options are repeated.
void add_format(Options& options, std::int32_t format)
{
    // From the starting 0, --base64 gives 1 and a second --base64 is skipped by the first test. A
    // --base85 then gives 1 + 2 = 3, and from there the second test blocks every further addition.
    if (options.format != format && options.format <= BASE85)
        options.format += format;
}

struct OptionName {
    const wchar_t* name;   // without the leading "--"
    // One signature for flags and modes lets the scan apply an entry without knowing which kind it
    // is. The lambdas capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*apply)(Options& options, RunMode& mode);
};

// Flags are only ever set, and a later mode option overrides an earlier one.
const OptionName OPTION_NAMES[] = {
    {L"keep-going", [](Options& o, RunMode&) { o.keep_going = true; }},
    {L"short", [](Options& o, RunMode&) { o.short_output = true; }},
    {L"base64", [](Options& o, RunMode&) { add_format(o, BASE64); }},
    {L"base85", [](Options& o, RunMode&) { add_format(o, BASE85); }},
    {L"lower-case", [](Options& o, RunMode&) { o.lower_case = true; }},
    {L"help", [](Options&, RunMode& m) { m = RunMode::Help; }},
    {L"version", [](Options&, RunMode& m) { m = RunMode::Version; }},
    {L"self-test", [](Options&, RunMode& m) { m = RunMode::SelfTest; }},
    {L"stress", [](Options&, RunMode& m) { m = RunMode::Stress; }},
    {L"check", [](Options&, RunMode& m) { m = RunMode::Check; }},
    {L"quiet", [](Options& o, RunMode&) { o.quiet = true; }},
    {L"status", [](Options& o, RunMode&) { o.status_only = true; }},
    {L"strict", [](Options& o, RunMode&) { o.strict = true; }},
    {L"warn", [](Options& o, RunMode&) { o.warn = true; }},
    {L"ignore-missing", [](Options& o, RunMode&) { o.ignore_missing = true; }},
    {L"zero", [](Options& o, RunMode&) { o.zero = true; }},
    {L"tag", [](Options& o, RunMode&) { o.tag = true; }},
    {L"jobs", [](Options& o, RunMode&) { o.jobs = std::min(platform::processor_count(), MAX_JOBS); }},
    {L"recursive", [](Options& o, RunMode&) { o.recursive = true; }},
    {L"progress", [](Options& o, RunMode&) { o.progress = true; }},
    {L"benchmark", [](Options& o, RunMode&) { o.benchmark = true; }},
};

// The options that only check mode reads, by the name the messages give.
struct CheckOption {
    const wchar_t* name;
    // A pointer to member, so that one constant table can be tested against whichever Options
    // object validate is given.
    bool Options::*flag;
};

// The order decides which option a message names when several are set: "--warn --quiet" without
// --check is reported as "--quiet".
const CheckOption CHECK_OPTIONS[] = {
    {L"quiet", &Options::quiet},
    {L"status", &Options::status_only},
    {L"strict", &Options::strict},
    {L"warn", &Options::warn},
    {L"ignore-missing", &Options::ignore_missing},
};

// The value of "--jobs=N": N from 1 to MAX_JOBS in decimal digits, else 0.
unsigned job_count(const wchar_t* value)
{
    // An empty value, as in "--jobs=", skips the loop and returns this 0, which the caller treats
    // as invalid just like a typed 0.
    unsigned count = 0;
    for (const wchar_t* digit = value; *digit; ++digit) {
        // Signs and blanks are refused along with letters, so "+4" and "4x" both give 0. Leading
        // zeros pass: "007" is 7.
        if (*digit < L'0' || *digit > L'9')
            return 0;
        // The limit is tested after each digit, so count is at most 256 before this step and at
        // most 2569 after it. However long the value is, the arithmetic cannot wrap round to an
        // acceptable number.
        count = count * 10 + static_cast<unsigned>(*digit - L'0');
        if (count > MAX_JOBS)
            return 0;
    }
    return count;
}

// "jobs=VALUE" in any letter case; the value is what follows the '='.
const wchar_t* jobs_value(const wchar_t* remainder)
{
    const wchar_t* const equals = std::wcschr(remainder, L'=');
    // The '=' must stand at index 4, straight after a four-letter name. "jobs=8" yields "8", while
    // "job=8" yields null and ends up as an unknown option. The test also guarantees that the four
    // characters copied below exist.
    if (!equals || equals - remainder != 4)
        return nullptr;
    // The name is copied because the comparison needs a terminated string, and in the argument it
    // runs on into "=VALUE".
    const wchar_t name[5] = {remainder[0], remainder[1], remainder[2], remainder[3], L'\0'};
    return platform::equal_ignore_case(name, L"jobs") ? equals + 1 : nullptr;
}

const OptionName* find_option(const wchar_t* remainder)
{
    // Only whole names match, in any letter case: "--CHECK" is found, but "--stat" is not taken as
    // short for "--status".
    for (const OptionName& option : OPTION_NAMES)
        if (platform::equal_ignore_case(remainder, option.name))
            return &option;
    return nullptr;
}

bool starts_with_dashes(const wchar_t* argument)
{
    // The second character is read only when the first is a dash, so an empty argument is not read
    // past its end. A single "-" fails here and becomes an input name.
    return argument[0] == L'-' && argument[1] == L'-';
}

// Sets `conflicting` for the conflicts that name an option or a mode.
OptionError validate(const Options& options, RunMode mode, const wchar_t*& conflicting)
{
    // This has to come before the lower-case test: the message for that conflict tells only Base64
    // from Base85 and has no wording for a sum of both.
    if (options.format > BASE85)
        return OptionError::FormatConflict;
    if (options.format != HEX && options.lower_case)
        return OptionError::LowerCaseConflict;
    // The help and version modes are held to this as well, so "--help --quiet" is rejected. What
    // counts is the last mode option given, not whether --check occurred anywhere.
    if (mode != RunMode::Check) {
        for (const CheckOption& option : CHECK_OPTIONS) {
            if (options.*option.flag) {
                conflicting = option.name;
                return OptionError::CheckOptionWithoutCheck;
            }
        }
    }
    // The self-test and the stress test write reports, not result lines,
    // each from one input.
    const bool one_report = mode == RunMode::SelfTest || mode == RunMode::Stress;
    if (one_report)
        conflicting = mode == RunMode::SelfTest ? L"self-test" : L"stress";
    if (options.zero && one_report)
        return OptionError::ZeroConflict;
    // A count of 0 can only mean that the option was absent, since the scan refuses "--jobs=0".
    if (options.jobs != 0 && one_report)
        return OptionError::JobsConflict;
    // Names of lists, or of a stress input, are not trees of inputs.
    if (options.recursive && (one_report || mode == RunMode::Check)) {
        // For the two report modes the name is in place already; only check mode still has to be
        // filled in.
        if (mode == RunMode::Check)
            conflicting = L"check";
        return OptionError::RecursiveConflict;
    }
    // A tagged line is a digest line with its name: neither a check's
    // result, nor a report, nor a digest alone.
    if (options.tag && (one_report || mode == RunMode::Check || options.short_output)) {
        // With both --check and --short present the message names "check", because the mode is
        // looked at first.
        if (!one_report)
            conflicting = mode == RunMode::Check ? L"check" : L"short";
        return OptionError::TagConflict;
    }
    // Takes back the mode name set above for a self-test or stress run that passed, so that a
    // command line without an error carries no conflicting name.
    conflicting = nullptr;
    return OptionError::None;
}

} // namespace

// Options take effect in the order typed, so "--jobs=4 --jobs" ends with the processor count and
// "--check --help" with the help mode. The pointers in the result lead into `argv` or to string
// literals, so `argv` has to outlive the result.
CommandLine parse_command_line(int argc, const wchar_t* const argv[]) noexcept
{
    // Options{} clears every flag, the format and the job count. The scan starts at 1 because
    // argv[0] is the program.
    CommandLine result{Options{}, RunMode::Digest, 1, OptionError::None, nullptr, nullptr};
    while (result.first_input < argc) {
        const wchar_t* const argument = argv[result.first_input];
        if (!starts_with_dashes(argument))
            break;
        // Advanced before the test for a lone "--", so that the separator itself is consumed. In
        // "-- --check", first_input then points at "--check", which is taken as a file name.
        ++result.first_input;
        if (argument[2] == L'\0')
            break;
        // The form with a value is handled apart, because the table compares whole names and would
        // turn "jobs=4" away. A bare "--jobs" gives null here and goes on to the table.
        if (const wchar_t* const value = jobs_value(argument + 2)) {
            result.options.jobs = job_count(value);
            if (result.options.jobs == 0) {
                result.error = OptionError::InvalidJobs;
                result.unknown_option = argument;
                return result;
            }
            continue;
        }
        const OptionName* const option = find_option(argument + 2);
        if (!option) {
            result.error = OptionError::UnknownOption;
            result.unknown_option = argument;
            return result;
        }
        option->apply(result.options, result.mode);
    }
    result.error = validate(result.options, result.mode, result.conflicting);
    return result;
}

void report_option_error(const CommandLine& command_line, const wchar_t* argv0) noexcept
{
    print_banner();
    switch (command_line.error) {
    case OptionError::UnknownOption:
        platform::print(stderr, L"Error: Specified option \"%ls\" is unknown!\n",
                        command_line.unknown_option);
        platform::print(stderr, L"Type \"%ls --help\" for a list of available options...\n", argv0);
        break;
    case OptionError::FormatConflict:
        platform::put(L"Error: Options \"--base64\" and \"--base85\" are mutually exclusive!\n",
                      stderr);
        break;
    case OptionError::LowerCaseConflict:
        // The format is either Base64 or Base85 here, as validate has already ruled out Hex and
        // the sum of both.
        platform::print(stderr, L"Error: Options \"--%ls\" and \"--lower-case\" are mutually exclusive!\n",
                        command_line.options.format == BASE85 ? L"base85" : L"base64");
        break;
    case OptionError::CheckOptionWithoutCheck:
        platform::print(stderr, L"Error: Option \"--%ls\" is only valid with \"--check\"!\n",
                        command_line.conflicting);
        break;
    case OptionError::ZeroConflict:
        platform::print(stderr, L"Error: Options \"--zero\" and \"--%ls\" are mutually exclusive!\n",
                        command_line.conflicting);
        break;
    case OptionError::InvalidJobs:
        // The argument is shown as typed, dashes included, so this text adds no "--" of its own,
        // unlike those that print `conflicting`.
        platform::print(stderr, L"Error: Option \"%ls\" needs a number of jobs from 1 to %u!\n",
                        command_line.unknown_option, MAX_JOBS);
        break;
    case OptionError::JobsConflict:
        platform::print(stderr, L"Error: Options \"--jobs\" and \"--%ls\" are mutually exclusive!\n",
                        command_line.conflicting);
        break;
    case OptionError::RecursiveConflict:
        platform::print(stderr, L"Error: Options \"--recursive\" and \"--%ls\" are mutually exclusive!\n",
                        command_line.conflicting);
        break;
    case OptionError::TagConflict:
        platform::print(stderr, L"Error: Options \"--tag\" and \"--%ls\" are mutually exclusive!\n",
                        command_line.conflicting);
        break;
    case OptionError::None:
        break;
    }
    // print_banner flushed only its own text; the message was written after that.
    std::fflush(stderr);
}

} // namespace quenvar
