// The status-line hook behind set_output_hook, for the console text of
// either system: print and put call before_writing first.
#pragma once

#include <cstdio>

namespace quenvar::platform {

// Calls the hook that set_output_hook set, if any, with the stream about to
// be written to.
void before_writing(std::FILE* stream) noexcept;

} // namespace quenvar::platform
