/*
 * Checks the constant tables of the hash for distance between rows, permutation structure and
 * agreement with pi. The distance check runs on the real tables and, through TablePair, on copies
 * that a test alters or replaces, so that its refusals are exercised as well as its passes. The
 * initial lanes are recomputed digit by digit instead of being compared with a second list of
 * constants.
 */
#include "table_check.h"
#include "tables.h"

#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace quenvar {
namespace {

using tables::ADDEND_TABLE;
using tables::MASK_TABLE;
using tables::MIN_ROW_DISTANCE;
using tables::TABLE_ROWS;

struct TablePair {
    std::vector<std::array<std::uint64_t, 6>> addend, mask;

    TablePair()
    {
        for (std::size_t r = 0; r < TABLE_ROWS; ++r) {
            addend.push_back({});
            mask.push_back({});
            // 48 bytes are the six 64-bit words of a row.
            std::memcpy(addend.back().data(), ADDEND_TABLE[r], 48);
            std::memcpy(mask.back().data(), MASK_TABLE[r], 48);
        }
    }

    bool spaced() const
    {
        // The arrays lie back to back in each vector, so they can be read as table rows. Only the
        // row count of addend is passed, so a test that replaces the tables must give both the
        // same number of rows.
        return rows_are_spaced(reinterpret_cast<const TableRow*>(addend.data()),
                               reinterpret_cast<const TableRow*>(mask.data()), addend.size());
    }
};

// A row with the bits [from, to) set.
std::array<std::uint64_t, 6> bit_range(unsigned from, unsigned to)
{
    std::array<std::uint64_t, 6> row{};
    for (unsigned b = from; b < to; ++b)
        row[b / 64] |= std::uint64_t{1} << (b % 64);
    return row;
}

// Three rows whose closest pair is `closest` bits apart (rows 0 and 1).
std::vector<std::array<std::uint64_t, 6>> three_rows(unsigned closest)
{
    // The other two pairs are 384 and 384 - closest bits apart, so rows 0 and 1 are the closest
    // pair only up to 192.
    return {bit_range(0, 0), bit_range(0, closest), bit_range(closest, 384)};
}

unsigned min_distance(const std::uint64_t (*rows)[6])
{
    unsigned m = 384;
    for (std::size_t i = 0; i < TABLE_ROWS; ++i)
        for (std::size_t j = i + 1; j < TABLE_ROWS; ++j) {
            unsigned d = 0;
            for (int k = 0; k < 6; ++k)
                d += std::popcount(rows[i][k] ^ rows[j][k]);
            m = std::min(m, d);
        }
    return m;
}

TEST(TableCheck, RealTablesPass)
{
    EXPECT_TRUE(check_tables());
    EXPECT_GE(min_distance(ADDEND_TABLE), MIN_ROW_DISTANCE);
    EXPECT_GE(min_distance(MASK_TABLE), MIN_ROW_DISTANCE);
}

TEST(TableCheck, BoundIsExactInEitherTable)
{
    constexpr unsigned BOUND = MIN_ROW_DISTANCE;
    struct Case { unsigned addend_closest, mask_closest; bool passes; };
    // One bit below the bound in either table must fail, and a wide gap in ADDEND must not make up
    // for equal MASK rows.
    const Case cases[] = {
        {BOUND, BOUND, true}, {BOUND - 1, BOUND, false}, {BOUND, BOUND - 1, false}, {BOUND + 18, 0, false},
    };
    for (const Case& c : cases) {
        TablePair t;
        t.addend = three_rows(c.addend_closest);
        t.mask = three_rows(c.mask_closest);
        EXPECT_EQ(t.spaced(), c.passes) << c.addend_closest << "/" << c.mask_closest;
    }
}

TEST(TableCheck, EqualRowsFailAlsoAtTheFinalisationRow)
{
    for (std::size_t row : {std::size_t{1}, TABLE_ROWS - 1}) {
        TablePair t;
        t.addend[row] = t.addend[0];
        EXPECT_FALSE(t.spaced()) << "ADDEND row " << row;
        TablePair u;
        // The partner is row 128, so equal rows are also tried where neither is row 0.
        u.mask[row] = u.mask[128];
        EXPECT_FALSE(u.spaced()) << "MASK row " << row;
    }
}

TEST(TableCheck, RowsAreNeverComparedAcrossTables)
{
    // Every MASK row equals an ADDEND row, at the same index and at others.
    TablePair t;
    // Within each table the distances are 190, 194 and 384, so only a comparison across the tables
    // could find equal rows.
    t.addend = three_rows(190);
    t.mask = {t.addend[0], t.addend[2], t.addend[1]};
    EXPECT_TRUE(t.spaced());
}

TEST(Tables, PickRowsAreDistinctPermutationsWithoutFixedPoints)
{
    std::set<std::vector<int>> seen;
    for (const auto& row : tables::PICK_TABLE) {
        std::vector<int> r(row, row + 6);
        for (int k = 0; k < 6; ++k)
            EXPECT_NE(r[k], k);
        std::vector<int> sorted = r;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_TRUE(seen.insert(r).second);
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Tables, OutputOrderIsAPermutationOf48)
{
    std::set<int> seen(std::begin(tables::OUTPUT_ORDER), std::end(tables::OUTPUT_ORDER));
    EXPECT_EQ(seen.size(), 48u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 47);
}

// Hex digit n+1 of pi's fraction by Bailey-Borwein-Plouffe digit extraction.
unsigned pi_hex_digit(unsigned n)
{
    auto series = [n](unsigned j) {
        long double sum = 0;
        for (unsigned k = 0; k <= n; ++k) {
            const std::uint64_t divisor = 8 * k + j;
            // Only the fraction of 16^(n-k) / divisor matters, so the power is reduced modulo the
            // divisor by repeated squaring, which keeps the integers small and exact.
            std::uint64_t power = 1, base = 16 % divisor;
            for (unsigned e = n - k; e; e >>= 1, base = base * base % divisor)
                if (e & 1)
                    power = power * base % divisor;
            sum += static_cast<long double>(power) / divisor;
            sum -= std::floor(sum);
        }
        long double term = 1;
        for (unsigned k = n + 1; k <= n + 30; ++k) {
            term /= 16;
            sum += term / (8 * k + j);
        }
        return sum - std::floor(sum);
    };
    long double x = 4 * series(1) - 2 * series(4) - series(5) - series(6);
    // The combined sum can be negative or above 1; taking off its floor leaves the fraction. For n
    // = 0 that is pi - 3 = 0.14159..., and 16 times this is 2.26, so the digit is 2.
    x -= std::floor(x);
    return static_cast<unsigned>(x * 16);
}

TEST(Tables, InitialLanesArePiFractionBits)
{
    for (int lane = 0; lane < 6; ++lane) {
        std::uint64_t expected = 0;
        // Sixteen digits of four bits fill a lane, the first one ending in the top bits; lane 1
        // starts at digit index 16.
        for (unsigned d = 0; d < 16; ++d)
            expected = (expected << 4) | pi_hex_digit(16 * lane + d);
        EXPECT_EQ(tables::INITIAL_LANES[lane], expected) << "lane " << lane;
    }
}

} // namespace
} // namespace quenvar
