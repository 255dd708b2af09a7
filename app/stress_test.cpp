/*
 * Refuses every stress test run with an error message and false, ignoring both arguments.
 */
#include "stress_test.h"

#include "platform.h"

namespace quenvar {

bool run_stress_test(const wchar_t*, const Options&)
{
    platform::put(L"Error: The stress test is not available in this build!\n", stderr);
    return false;
}

} // namespace quenvar
