// The fast absorption and finalisation against the plain step, state for
// state: every lane word and the counter must agree after every call, for any
// starting counter position, any length and any split into calls.
#include "fast_path.h"

#include "random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace quenvar {
namespace {

using testing_support::random_bytes;

// Lane words that no real input needs to reach, so that the finalisation is
// also tried from states unlike those of short inputs.
HashState random_state(std::mt19937_64& rng, unsigned counter)
{
    HashState state;
    state.counter = static_cast<std::uint8_t>(counter);
    for (auto& lane : state.lanes)
        lane = rng();
    return state;
}

::testing::AssertionResult same_state(const HashState& fast, const HashState& reference)
{
    if (fast.counter != reference.counter)
        return ::testing::AssertionFailure()
               << "counter " << unsigned{fast.counter} << ", reference " << unsigned{reference.counter};
    for (std::size_t k = 0; k < LANE_COUNT; ++k)
        if (fast.lanes[k] != reference.lanes[k])
            return ::testing::AssertionFailure() << "lane " << k << " differs";
    return ::testing::AssertionSuccess();
}

// The state after absorbing `prefix` step by step.
HashState state_at(const std::vector<std::uint8_t>& prefix)
{
    HashState state;
    hash_init(state);
    hash_update_reference(state, prefix.data(), prefix.size());
    return state;
}

TEST(FastPath, AbsorbMatchesTheStepForEveryLengthFromEveryKindOfPosition)
{
    std::mt19937_64 rng(11);
    const auto input = random_bytes(rng, 1300);
    // Positions at, just before and just after the 64-step run boundaries,
    // and some inside a run.
    for (std::size_t position : {0u, 1u, 17u, 63u, 64u, 65u, 127u, 128u, 191u, 192u, 200u, 255u}) {
        const auto prefix = random_bytes(rng, position + 256 * (position % 2));
        const HashState start = state_at(prefix);
        for (std::size_t length = 0; length <= input.size(); ++length) {
            HashState fast = start, reference = start;
            fast_path::absorb(fast, input.data(), length);
            hash_update_reference(reference, input.data(), length);
            ASSERT_TRUE(same_state(fast, reference)) << "position " << position << ", length " << length;
        }
    }
}

TEST(FastPath, AbsorbMatchesTheStepOverManyBlocks)
{
    std::mt19937_64 rng(12);
    const auto input = random_bytes(rng, (1u << 20) + 77);
    for (std::size_t position : {0u, 64u, 100u}) {
        const HashState start = state_at(random_bytes(rng, position));
        HashState fast = start, reference = start;
        fast_path::absorb(fast, input.data(), input.size());
        hash_update_reference(reference, input.data(), input.size());
        EXPECT_TRUE(same_state(fast, reference)) << "position " << position;
    }
}

// The digest of `input` through the plain step alone.
Digest reference_digest(const std::vector<std::uint8_t>& input, std::size_t length)
{
    HashState state;
    hash_init(state);
    hash_update_reference(state, input.data(), length);
    Digest digest;
    hash_final_reference(state, digest.data());
    return digest;
}

TEST(FastPath, AnySplitMatchesOneReferencePass)
{
    std::mt19937_64 rng(13);
    // Pieces at the sizes where the dispatch changes, and any other size.
    const std::size_t edges[] = {0, 1, 2, 63, 64, 65, 127, 128, 255, 256, 257, 511, 512, 513};
    for (int trial = 0; trial < 300; ++trial) {
        const auto input = random_bytes(rng, rng() % 6000);
        HashState fast, reference;
        hash_init(fast);
        hash_init(reference);
        hash_update_reference(reference, input.data(), input.size());
        Digester digester;
        std::size_t p = 0;
        while (p < input.size()) {
            const std::size_t wanted = rng() % 2 ? edges[rng() % std::size(edges)] : rng() % 700;
            const std::size_t piece = std::min(wanted, input.size() - p);
            hash_update(fast, input.data() + p, piece);
            digester.update(input.data() + p, piece);
            p += piece;
        }
        ASSERT_TRUE(same_state(fast, reference)) << "trial " << trial << ", length " << input.size();
        ASSERT_EQ(digester.finish(), reference_digest(input, input.size())) << "trial " << trial;
    }
}

TEST(FastPath, PiecesOf64AndOf10LikeTheSelfTest)
{
    std::mt19937_64 rng(14);
    for (std::size_t piece : {10u, 64u}) {
        const auto text = random_bytes(rng, piece);
        HashState fast, reference;
        hash_init(fast);
        hash_init(reference);
        for (int i = 0; i < 1000; ++i) {
            hash_update(fast, text.data(), text.size());
            hash_update_reference(reference, text.data(), text.size());
        }
        EXPECT_TRUE(same_state(fast, reference)) << "pieces of " << piece;
    }
}

TEST(FastPath, FinaliseMatchesTheStepFromEveryCounterPosition)
{
    std::mt19937_64 rng(15);
    for (unsigned position = 0; position < 256; ++position) {
        for (int trial = 0; trial < 4; ++trial) {
            const HashState start = random_state(rng, position);
            HashState fast = start, reference = start;
            std::uint8_t fast_digest[DIGEST_SIZE], reference_digest[DIGEST_SIZE];
            fast_path::finalise(fast, fast_digest);
            hash_final_reference(reference, reference_digest);
            ASSERT_EQ(std::memcmp(fast_digest, reference_digest, DIGEST_SIZE), 0) << "position " << position;
            ASSERT_TRUE(same_state(fast, reference)) << "position " << position;
        }
    }
}

TEST(FastPath, OneShotAndByteWiseUpdatesMatchTheReferenceForEveryLength)
{
    std::mt19937_64 rng(16);
    const auto input = random_bytes(rng, 1100);
    Digester byte_wise;
    for (std::size_t length = 0; length <= input.size(); ++length) {
        const Digest expected = reference_digest(input, length);
        Digest one_shot;
        compute_digest(one_shot.data(), input.data(), length);
        ASSERT_EQ(one_shot, expected) << "length " << length;
        // A copy finishes, so that the original goes on taking bytes.
        Digester finished = byte_wise;
        ASSERT_EQ(finished.finish(), expected) << "length " << length;
        if (length < input.size())
            byte_wise.update(&input[length], 1);
    }
}

} // namespace
} // namespace quenvar
