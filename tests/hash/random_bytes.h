// Test input drawn from a seeded generator, so that a failure can be rerun.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace quenvar::testing_support {

inline std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

} // namespace quenvar::testing_support
