// The program: stream set-up, options, dispatch by mode, timing, status.
#include "check.h"
#include "command_line.h"
#include "digest_inputs.h"
#include "exception_guard.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "screens.h"
#include "self_test.h"
#include "stress_test.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quenvar {
namespace {

bool run_mode(const CommandLine& command_line, int argc, const wchar_t* const argv[])
{
    // A process may be started without even argument 0.
    const int input_count = std::max(0, argc - command_line.first_input);
    const wchar_t* const* const inputs = argv + command_line.first_input;
    switch (command_line.mode) {
    case RunMode::SelfTest:
        print_banner();
        return run_self_test(command_line.options);
    case RunMode::Stress:
        print_banner();
        return run_stress_test(input_count > 0 ? inputs[0] : nullptr, command_line.options);
    case RunMode::Check:
        return check_lists(input_count, inputs, command_line.options);
    default:
        return digest_inputs(input_count, inputs, command_line.options);
    }
}

void report_elapsed_time(std::int32_t start_ms)
{
    // Modular difference: the reading may wrap between start and end.
    const auto elapsed_ms = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(platform::clock_ms()) - static_cast<std::uint32_t>(start_ms));
    platform::print(stderr, L"Operation took %.1f second(s).\n", elapsed_ms / 1000.0);
}

int run_command_line(int argc, const wchar_t* const argv[])
{
    const CommandLine command_line = parse_command_line(argc, argv);
    if (command_line.error != OptionError::None) {
        report_option_error(command_line, argv[0]);
        return 1;
    }
    // Help and version are shown whatever else the line holds, and never timed.
    if (command_line.mode == RunMode::Version) {
        print_version_screen();
        return 0;
    }
    if (command_line.mode == RunMode::Help) {
        print_banner();
        print_help_screen(argv[0]);
        return 0;
    }
    const bool timed = command_line.options.benchmark;
    const std::int32_t start_ms = timed ? platform::clock_ms() : 0;
    bool succeeded;
    {
        // The status line is gone before the timing line and the end.
        const Progress progress(command_line.options.progress && platform::is_terminal(stderr));
        succeeded = run_mode(command_line, argc, argv);
    }
    if (timed)
        report_elapsed_time(start_ms);
    return succeeded ? 0 : 1;
}

// Nothing that was lost on the way out ends in success.
int run(int argc, const wchar_t* const argv[])
{
    return final_status(run_command_line(argc, argv));
}

} // namespace
} // namespace quenvar

int program_main(int argc, wchar_t* argv[])
{
    quenvar::platform::setup_streams();
    return quenvar::run_guarded([&] { return quenvar::run(argc, argv); });
}
