#include "quenvar/hash.h"
#include "table_check.h"
#include "tables.h"

namespace quenvar {
namespace {

unsigned row_distance(const TableRow& a, const TableRow& b) noexcept
{
    unsigned d = 0;
    for (std::size_t k = 0; k < 6; ++k)
        d += bit_count(a[k] ^ b[k]);
    return d;
}

} // namespace

bool rows_are_spaced(const TableRow* addend, const TableRow* mask, std::size_t rows) noexcept
{
    // Each pair is visited from both sides; the first row whose nearest
    // neighbour is too close ends the check.
    for (std::size_t i = 0; i < rows; ++i) {
        unsigned nearest = 385;
        for (std::size_t j = 0; j < rows; ++j) {
            if (j == i)
                continue;
            const unsigned a = row_distance(addend[i], addend[j]);
            const unsigned m = row_distance(mask[i], mask[j]);
            nearest = a < nearest ? a : nearest;
            nearest = m < nearest ? m : nearest;
        }
        if (nearest < tables::MIN_ROW_DISTANCE)
            return false;
    }
    return true;
}

bool check_tables() noexcept
{
    return rows_are_spaced(tables::ADDEND_TABLE, tables::MASK_TABLE, tables::TABLE_ROWS);
}

} // namespace quenvar
