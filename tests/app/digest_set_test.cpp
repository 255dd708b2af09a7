// The stress test's digest set against a standard set of the same digests,
// with digests made to share their first four bytes (the set's whole hash)
// and to fill the table past every growth.
#include "digest_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace quenvar {
namespace {

TEST(DigestSet, HoldsWhatAStandardSetHolds)
{
    std::mt19937_64 rng(31);
    DigestSet set;
    std::set<Digest> expected;
    std::vector<Digest> inserted;
    for (int i = 0; i < 20000; ++i) {
        Digest d;
        if (!inserted.empty() && rng() % 4 == 0) {
            d = inserted[rng() % inserted.size()]; // an equal digest again
        } else {
            for (auto& b : d)
                b = static_cast<std::uint8_t>(rng());
            if (!inserted.empty() && rng() % 3 == 0)
                std::copy_n(inserted[rng() % inserted.size()].begin(), 4, d.begin()); // same hash, other digest
            if (rng() % 5 == 0)
                std::fill_n(d.begin(), 4, 0); // many in one place
        }
        const bool is_new = expected.insert(d).second;
        ASSERT_EQ(set.insert(d), is_new) << "insert " << i;
        if (is_new)
            inserted.push_back(d);
        ASSERT_EQ(set.size(), expected.size());
    }
    for (const Digest& d : inserted)
        ASSERT_FALSE(set.insert(d));
}

} // namespace
} // namespace quenvar
