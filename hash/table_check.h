// The distance check behind check_tables, over any pair of tables, so that
// tests can run it on tables made to sit exactly on either side of the bound.
#pragma once

#include "tables.h"

#include <cstddef>
#include <cstdint>

namespace quenvar {

using TableRow = std::uint64_t[6];

// Bit count by bit-parallel arithmetic (no lookup table).
constexpr unsigned bit_count(std::uint64_t x) noexcept
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// True when, within `addend` and within `mask` (each `rows` rows), every two
// distinct rows differ in at least tables::MIN_ROW_DISTANCE bits. Rows of one
// table are never compared with rows of the other.
bool rows_are_spaced(const TableRow* addend, const TableRow* mask, std::size_t rows) noexcept;

} // namespace quenvar
