// The one place that catches an exception, around the whole run.
#include "exception_guard.h"

#include <cstdio>
#include <exception>

namespace quenvar {

void report_escaped_exception() noexcept
{
    try {
        throw;
    } catch (const std::exception& error) {
        platform::print(stderr, L"\nEXCEPTION: %hs\n", error.what());
    } catch (const char* text) {
        platform::print(stderr, L"\nEXCEPTION: %hs\n", text);
    } catch (...) {
        platform::put(L"\nEXCEPTION: An unknown exception has been caught!\n", stderr);
    }
    // The process ends without flushing any stream, so the report is pushed out here.
    std::fflush(stderr);
}

} // namespace quenvar
