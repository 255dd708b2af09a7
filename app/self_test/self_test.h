// The built-in self-test: the table check, then twelve known answers.
#pragma once

#include "options.h"
#include "self_test_vectors.h"

#include <cstdio>

namespace quenvar {

// Writes its report to standard error; true when everything passed.
bool run_self_test(const Options& options);

// The runner itself, on any vector table (closed by a zero repeat count),
// its answers, a table check and a report stream, so that failures can be
// shown without touching the real constants.
bool run_self_test_with(const Options& options, const SelfTestVector* vectors,
                        const std::uint8_t (*digests)[DIGEST_SIZE], bool (*tables_are_sound)(),
                        std::FILE* report);

} // namespace quenvar
