// The one place where exceptions are caught: around the whole run.
#pragma once

#include "platform.h"

namespace quenvar {

// Reports the exception being handled on standard error. Call only inside a
// catch block.
void report_escaped_exception() noexcept;

// The result of `body`; an exception that escapes it is reported and ends
// the process at once with status -1, skipping the normal end-of-process work.
template <typename Body>
int run_guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        report_escaped_exception();
    }
    platform::exit_immediately(-1);
}

} // namespace quenvar
