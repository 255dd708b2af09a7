#include "self_test.h"

#include "platform.h"

namespace quenvar {

bool run_self_test(const Options&)
{
    platform::put(L"Error: The self-test is not available in this build!\n", stderr);
    return false;
}

} // namespace quenvar
