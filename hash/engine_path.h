// Which code runs several messages side by side, chosen once at run time:
// the one place that asks the processor. Inside the engine; the tests and
// benchmarks force each path in turn.
#pragma once

#include <cstddef>

namespace quenvar::fast_path {

enum class Path : unsigned char {
    lanes,  // this build's own lane code (lanes.h), on every processor
    avx2,   // four messages in AVX2 registers (vector_blocks.h)
    avx512, // the same with AVX-512's 64-bit products (F, VL and DQ)
};

inline constexpr Path ALL_PATHS[] = {Path::lanes, Path::avx2, Path::avx512};

// The path in use. Unless force_path chose one: the one the environment
// variable QUENVAR_ENGINE names (path_name), where it can run; else the
// fastest that can. Decided at the first call.
Path chosen_path() noexcept;

// True when this build has the path and this processor and system run it.
bool path_available(Path path) noexcept;

// The path's name, as QUENVAR_ENGINE gives it: "avx2", "avx512", or the
// lanes' own ("portable", or "sse2" on 32-bit x86).
const char* path_name(Path path) noexcept;

// For tests and benchmarks: chosen_path() answers `path` from now on. False,
// and nothing changes, when the path is not available.
bool force_path(Path path) noexcept;

} // namespace quenvar::fast_path
