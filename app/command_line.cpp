/*
 * Turns the arguments of a run into settings, a mode and the index of the first input name, and
 * words the message when they are rejected. parse_command_line looks up each leading "--" argument
 * and lets its table entry change the options or the mode. validate tests the combination only
 * after a complete scan, since a later argument can still change the mode. A failure travels as an
 * error code with a pointer to the name at fault, which report_option_error then prints; its texts
 * rely on the order of the tests in validate.
 */
#include "command_line.h"

#include "platform.h"
#include "screens.h"

#include <quenvar/encode.h>

#include <cstdio>

namespace quenvar {
namespace {

// Kept as integers because the scan adds them up in Options::format, where 1 + 2 = 3 marks a
// conflict.
constexpr std::int32_t HEX = static_cast<std::int32_t>(OutputFormat::Hex);
constexpr std::int32_t BASE64 = static_cast<std::int32_t>(OutputFormat::Base64);
constexpr std::int32_t BASE85 = static_cast<std::int32_t>(OutputFormat::Base85);

// Base64 adds 1 and Base85 adds 2, each only once, so that both together
// leave the value above 2. Past that it is held, which keeps the conflict
// however often the options are repeated.
void add_format(Options& options, std::int32_t format)
{
    // The first test makes a repeated option harmless: --base64 twice stays at 1. The second holds
    // the conflict: --base85 then --base64 gives 3, and nothing is added after that.
    if (options.format != format && options.format <= BASE85)
        options.format += format;
}

struct OptionName {
    const wchar_t* name;   // without the leading "--"
    // Receives both targets, and each entry changes just the one that it concerns.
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
    {L"benchmark", [](Options& o, RunMode&) { o.benchmark = true; }},
};

// The options that only check mode reads, by the name the messages give.
struct CheckOption {
    const wchar_t* name;
    // Names a flag without an object, so validate can loop over the table instead of testing five
    // members by hand.
    bool Options::*flag;
};

// The first entry whose flag is set gives its name to the message, so the table's order matters
// and not the order typed.
const CheckOption CHECK_OPTIONS[] = {
    {L"quiet", &Options::quiet},
    {L"status", &Options::status_only},
    {L"strict", &Options::strict},
    {L"warn", &Options::warn},
    {L"ignore-missing", &Options::ignore_missing},
};

const OptionName* find_option(const wchar_t* remainder)
{
    // The comparison covers the whole name and ignores letter case; null tells the caller that the
    // option is unknown.
    for (const OptionName& option : OPTION_NAMES)
        if (platform::equal_ignore_case(remainder, option.name))
            return &option;
    return nullptr;
}

bool starts_with_dashes(const wchar_t* argument)
{
    // An empty argument fails at its terminator, before the second character is looked at. A lone
    // "-" fails too and so ends the options.
    return argument[0] == L'-' && argument[1] == L'-';
}

// Sets `conflicting` for the conflicts that name an option or a mode.
OptionError validate(const Options& options, RunMode mode, const wchar_t*& conflicting)
{
    // Tested first, because the lower-case message can name just one of the two formats.
    if (options.format > BASE85)
        return OptionError::FormatConflict;
    if (options.format != HEX && options.lower_case)
        return OptionError::LowerCaseConflict;
    // The mode is the one set last, so "--check --help --strict" fails here although --check was
    // given.
    if (mode != RunMode::Check) {
        for (const CheckOption& option : CHECK_OPTIONS) {
            if (options.*option.flag) {
                conflicting = option.name;
                return OptionError::CheckOptionWithoutCheck;
            }
        }
    }
    // The self-test and the stress test write reports, not result lines.
    if (options.zero && (mode == RunMode::SelfTest || mode == RunMode::Stress)) {
        // Only these two modes reach this line, so whatever is not the self-test is the stress
        // test.
        conflicting = mode == RunMode::SelfTest ? L"self-test" : L"stress";
        return OptionError::ZeroConflict;
    }
    return OptionError::None;
}

} // namespace

CommandLine parse_command_line(int argc, const wchar_t* const argv[]) noexcept
{
    // Everything starts cleared, in digest mode, with the index past the program's own name.
    CommandLine result{Options{}, RunMode::Digest, 1, OptionError::None, nullptr, nullptr};
    while (result.first_input < argc) {
        const wchar_t* const argument = argv[result.first_input];
        if (!starts_with_dashes(argument))
            break;
        // Steps over the argument before it is judged, so a lone "--" is left behind and not read
        // as an input. The first argument without dashes stops the loop above and stays in place
        // as the first input.
        ++result.first_input;
        if (argument[2] == L'\0')
            break;
        const OptionName* const option = find_option(argument + 2);
        if (!option) {
            result.error = OptionError::UnknownOption;
            // Points at the argument in `argv` and not at a copy, so `argv` must still exist when
            // the error is reported.
            result.unknown_option = argument;
            return result;
        }
        option->apply(result.options, result.mode);
    }
    // Reached only without an unknown option; that case returns above with `conflicting` still
    // null.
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
        // Any format other than Base85 is Base64 at this point, since validate lets neither Hex
        // nor the sum of both through to this error.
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
    case OptionError::None:
        break;
    }
    // Pushes out the message, which follows the banner's own flush.
    std::fflush(stderr);
}

} // namespace quenvar
