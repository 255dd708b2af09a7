// Result lines reaching standard output, and the runs that lost one.
#include "output.h"

#include "platform.h"

#include <cerrno>
#include <cstdio>

namespace quenvar {
namespace {

bool standard_output_lost = false;
std::size_t held_bytes = 0;   // at most, of the lines waiting in the buffer

bool lines_may_wait()
{
    static const bool may = !platform::is_terminal(stdout) && platform::probe(stdout).kind != platform::Kind::Regular;
    return may;
}

// Once per run: the first loss ends the run, and saying so again for each
// later input would only bury the other messages.
void report_lost_output(int error) noexcept
{
    if (standard_output_lost)
        return;
    standard_output_lost = true;
    platform::print(stderr, L"Error: Failed to write to the standard output! [errno: %d]\n", error);
    std::fflush(stderr);
}

} // namespace

bool result_line_written(int written) noexcept
{
    if (standard_output_lost)
        return false;
    held_bytes = 0;
    if (written >= 0 && platform::flush(stdout) == 0)
        return true;
    report_lost_output(errno);
    return false;
}

bool line_may_wait(std::size_t bound) noexcept
{
    if (standard_output_lost || !lines_may_wait() || bound > platform::OUTPUT_BUFFER_SIZE)
        return false;
    return held_bytes + bound <= platform::OUTPUT_BUFFER_SIZE || held_lines_flushed();
}

bool result_line_waits(int written, std::size_t bound) noexcept
{
    if (standard_output_lost)
        return false;
    if (written < 0) {
        report_lost_output(errno);
        return false;
    }
    held_bytes += bound;
    return true;
}

bool held_lines_flushed() noexcept
{
    return held_bytes == 0 || result_line_written(0);
}

bool output_lost() noexcept
{
    return standard_output_lost;
}

int final_status(int status) noexcept
{
    // Screens are left to this flush; digest lines were flushed one by one.
    if (platform::flush(stdout) != 0)
        report_lost_output(errno);
    // A message that could not be written cannot be reported either, but
    // the status still tells.
    if (platform::flush(stderr) != 0)
        status = 1;
    return standard_output_lost ? 1 : status;
}

} // namespace quenvar
