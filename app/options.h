// The parsed settings of one run and the run mode.
#pragma once

#include <cstdint>

namespace quenvar {

struct Options {
    bool keep_going;
    bool short_output;
    std::int32_t format;      // an OutputFormat once accepted; above 2 while scanning means both
    bool lower_case;
    bool benchmark;
};

enum class RunMode { Digest = 0, Help = 1, Version = 2, SelfTest = 3, Stress = 4, Check = 5 };

} // namespace quenvar
