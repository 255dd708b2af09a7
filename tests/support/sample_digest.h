// Digests for the tests of reading digest texts back: 48 seeded bytes, and
// with three of their twelve 4-byte groups zero on request, so that Base85
// writes "z" for them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace quenvar::test_support {

inline std::array<std::uint8_t, 48> sample_digest(std::uint64_t seed, bool with_zero_groups)
{
    std::mt19937_64 rng(seed);
    std::array<std::uint8_t, 48> d;
    for (auto& b : d)
        b = static_cast<std::uint8_t>(rng());
    if (with_zero_groups)
        for (std::size_t i : {0u, 1u, 2u, 3u, 20u, 21u, 22u, 23u, 44u, 45u, 46u, 47u})
            d[i] = 0;
    return d;
}

} // namespace quenvar::test_support
