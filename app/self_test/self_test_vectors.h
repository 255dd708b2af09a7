// The known-answer inputs of the self-test and their stored digests.
#pragma once

#include <quenvar/hash.h>

#include <cstdint>

namespace quenvar {

// The input is `text` repeated `repeat_count` times; {0, nullptr} closes a table.
struct SelfTestVector {
    std::uint32_t repeat_count;
    const char* text;
};

inline constexpr std::size_t SELF_TEST_VECTOR_COUNT = 12;

extern const SelfTestVector SELF_TEST_VECTORS[SELF_TEST_VECTOR_COUNT + 1];

// Written by tools/gen_self_test_digests from the frozen engine.
extern const std::uint8_t SELF_TEST_DIGESTS[SELF_TEST_VECTOR_COUNT][DIGEST_SIZE];

} // namespace quenvar
