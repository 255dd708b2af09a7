#include "output_hook.h"

#include "platform.h"

namespace quenvar::platform {
namespace {

// Set and called on one thread only (platform.h), so a plain pointer will do.
void (*output_hook)(std::FILE* stream) noexcept = nullptr;

} // namespace

void set_output_hook(void (*hook)(std::FILE* stream) noexcept) noexcept
{
    output_hook = hook;
}

void before_writing(std::FILE* stream) noexcept
{
    if (output_hook)
        output_hook(stream);
}

} // namespace quenvar::platform
