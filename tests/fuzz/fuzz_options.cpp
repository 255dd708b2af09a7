// The option scan never fails on any argument list: it always ends in a run
// mode with a valid record, or in exactly one of its errors, and the input
// names start where the options end.
//
// Input: NUL-separated arguments; each byte becomes one wide character, so
// that "--" options and odd characters both occur.
#include "command_line.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool starts_with_dashes(const wchar_t* a) { return a[0] == L'-' && a[1] == L'-'; }

bool checks_only(const quenvar::Options& o)
{
    return o.quiet || o.status_only || o.strict || o.warn || o.ignore_missing;
}

// The modes that write one report instead of result lines.
bool one_report(quenvar::RunMode mode)
{
    return mode == quenvar::RunMode::SelfTest || mode == quenvar::RunMode::Stress;
}

// "--jobs=" in any letter case (the fuzzer's characters are 1 to 255, of
// which only A to Z fold onto these letters).
bool jobs_prefix(const wchar_t* a)
{
    const std::wstring name = L"--jobs=";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = a[i] >= L'A' && a[i] <= L'Z' ? static_cast<wchar_t>(a[i] + 32) : a[i];
        if (c != name[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::wstring> arguments{L"quenvar"};
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<wchar_t>(data[i]);
    }
    std::vector<const wchar_t*> argv;
    for (const auto& a : arguments)
        argv.push_back(a.c_str());
    const int argc = static_cast<int>(argv.size());

    const quenvar::CommandLine result = quenvar::parse_command_line(argc, argv.data());
    require(result.first_input >= 1 && result.first_input <= argc);
    require(static_cast<int>(result.mode) >= 0 && static_cast<int>(result.mode) <= 5);
    switch (result.error) {
    case quenvar::OptionError::None:
        require(result.options.format >= 0 && result.options.format <= 2);
        require(result.options.format == 0 || !result.options.lower_case);
        require(result.mode == quenvar::RunMode::Check || !checks_only(result.options));
        require(!result.options.zero || !one_report(result.mode));
        require(result.options.jobs <= quenvar::MAX_JOBS);
        require(result.options.jobs == 0 || !one_report(result.mode));
        require(!result.options.recursive ||
                (!one_report(result.mode) && result.mode != quenvar::RunMode::Check));
        // Tagged lines are digest lines with names.
        require(!result.options.tag || (!one_report(result.mode) && result.mode != quenvar::RunMode::Check &&
                                         !result.options.short_output));
        // Every argument before the names was an option (or the lone "--").
        for (int i = 1; i < result.first_input; ++i)
            require(starts_with_dashes(argv[i]));
        require(result.first_input == argc || !starts_with_dashes(argv[result.first_input]) ||
                std::wstring(argv[result.first_input - 1]) == L"--");
        break;
    case quenvar::OptionError::UnknownOption:
        require(result.unknown_option != nullptr && starts_with_dashes(result.unknown_option));
        break;
    case quenvar::OptionError::FormatConflict:
        require(result.options.format > 2);
        break;
    case quenvar::OptionError::LowerCaseConflict:
        require((result.options.format == 1 || result.options.format == 2) &&
                result.options.lower_case);
        break;
    case quenvar::OptionError::CheckOptionWithoutCheck:
        require(result.mode != quenvar::RunMode::Check && checks_only(result.options) &&
                result.conflicting != nullptr);
        break;
    case quenvar::OptionError::ZeroConflict:
        require(result.options.zero && result.conflicting != nullptr && one_report(result.mode));
        break;
    case quenvar::OptionError::InvalidJobs:
        // The scan stops at the bad count: the argument is the one before
        // the first input, a "--jobs=" in any letter case.
        require(result.unknown_option == argv[result.first_input - 1] && result.options.jobs == 0 &&
                starts_with_dashes(result.unknown_option) && jobs_prefix(result.unknown_option));
        break;
    case quenvar::OptionError::JobsConflict:
        require(result.options.jobs >= 1 && result.options.jobs <= quenvar::MAX_JOBS &&
                one_report(result.mode) && result.conflicting != nullptr);
        break;
    case quenvar::OptionError::RecursiveConflict:
        require(result.options.recursive && result.conflicting != nullptr &&
                (one_report(result.mode) || result.mode == quenvar::RunMode::Check));
        break;
    case quenvar::OptionError::TagConflict: {
        // The mode is named first; --short only in a mode of digest lines.
        require(result.options.tag && result.conflicting != nullptr);
        const std::wstring other = result.conflicting;
        if (one_report(result.mode))
            require(other == (result.mode == quenvar::RunMode::SelfTest ? L"self-test" : L"stress"));
        else if (result.mode == quenvar::RunMode::Check)
            require(other == L"check");
        else
            require(other == L"short" && result.options.short_output);
        break;
    }
    }
    return 0;
}
