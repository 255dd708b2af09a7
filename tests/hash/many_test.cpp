// Several messages side by side (hash_advance, digest_many) against a
// Digester fed the same bytes: whatever the lengths, wherever one message ends
// while the others go on, however each input is split and whichever messages
// keep each other company.
#include "fast_path.h"

#include "random_bytes.h"

#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quenvar {
namespace {

using testing_support::random_bytes;

Digest digester_digest(const std::uint8_t* data, std::size_t length)
{
    Digester digester;
    digester.update(data, length);
    return digester.finish();
}

// Every combination of lengths below 70 for two messages (so every offset at
// which one message's input or finalisation ends while the other absorbs or
// finalises), and lengths around the counter's wrap beside each.
TEST(ManyMessages, TwoToFourMessagesOfEveryLengthSplitMatchTheDigester)
{
    std::mt19937_64 rng(21);
    const auto input = random_bytes(rng, 4 * 700);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 70; ++n)
        lengths.push_back(n);
    for (std::size_t n : {127u, 255u, 256u, 257u, 300u, 511u, 600u})
        lengths.push_back(n);
    for (std::size_t count = 2; count <= MAX_MESSAGES_ADVANCED; ++count) {
        for (std::size_t a : lengths) {
            for (std::size_t b : lengths) {
                if (count > 2 && (a % 3 != 0 || b % 5 != 0))
                    continue; // three and four messages: a sample of the pairs
                HashMessage messages[MAX_MESSAGES_ADVANCED];
                Digest digests[MAX_MESSAGES_ADVANCED];
                const std::size_t length[] = {a, b, (a + b) % 97, a / 2 + 1};
                for (std::size_t m = 0; m < count; ++m)
                    hash_message_start(messages[m], &input[700 * m], length[m], digests[m].data());
                std::size_t left = count;
                while (left != 0) {
                    const unsigned waiting = hash_advance(messages, left);
                    ASSERT_NE(waiting, 0u);
                    // Finished messages leave; the others go on without them.
                    std::size_t kept = 0;
                    for (std::size_t m = 0; m < left; ++m)
                        if (((waiting >> m) & 1) == 0)
                            messages[kept++] = messages[m];
                        else
                            ASSERT_TRUE(hash_message_waits(messages[m]));
                    left = kept;
                }
                for (std::size_t m = 0; m < count; ++m)
                    ASSERT_EQ(digests[m], digester_digest(&input[700 * m], length[m]))
                        << count << " messages of " << length[0] << ", " << length[1] << ", "
                        << length[2] << ", " << length[3] << " bytes; message " << m;
            }
        }
    }
}

// Inputs in pieces, handed over as a reader would; the digest pointer comes
// with the last piece or on its own afterwards; each call takes a random set
// of the unfinished messages in a random order, one alone at times, so that a
// finalisation begun beside others may end alone. Between pieces the state is
// exactly hash_update's.
TEST(ManyMessages, MessagesInPiecesInAnyCompanyMatchTheDigester)
{
    std::mt19937_64 rng(22);
    struct Case {
        std::vector<std::uint8_t> input;
        std::size_t handed = 0; // bytes given to the message so far
        HashMessage message;
        Digest digest;
        bool done = false;
    };
    std::vector<Case> cases(300);
    for (Case& c : cases) {
        c.input = random_bytes(rng, rng() % 3 == 0 ? rng() % 1500 : rng() % 60);
        hash_message_start(c.message, c.input.data(), 0, nullptr);
    }
    const auto hand_next_piece = [&](Case& c) {
        const std::size_t piece = std::min<std::size_t>(c.input.size() - c.handed, rng() % 3 == 0 ? rng() % 300 : rng() % 20);
        c.message.data = c.input.data() + c.handed;
        c.message.length = piece;
        c.handed += piece;
        if (c.handed == c.input.size() && rng() % 2 == 0)
            c.message.digest = c.digest.data();
    };
    for (Case& c : cases)
        hand_next_piece(c);

    std::vector<std::size_t> open(cases.size());
    for (std::size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    while (!open.empty()) {
        std::shuffle(open.begin(), open.end(), rng);
        const std::size_t count = std::min<std::size_t>(open.size(), 1 + rng() % MAX_MESSAGES_ADVANCED);
        HashMessage messages[MAX_MESSAGES_ADVANCED];
        for (std::size_t m = 0; m < count; ++m)
            messages[m] = cases[open[m]].message;
        const unsigned waiting = hash_advance(messages, count);
        ASSERT_NE(waiting, 0u);
        for (std::size_t m = 0; m < count; ++m) {
            Case& c = cases[open[m]];
            c.message = messages[m];
            if (((waiting >> m) & 1) == 0)
                continue;
            ASSERT_TRUE(hash_message_waits(c.message));
            if (c.message.digest != nullptr) {
                c.done = true;
                continue;
            }
            HashState expected;
            hash_init(expected);
            hash_update(expected, c.input.data(), c.handed);
            ASSERT_EQ(c.message.state.counter, expected.counter);
            ASSERT_TRUE(std::equal(std::begin(expected.lanes), std::end(expected.lanes), c.message.state.lanes));
            if (c.handed == c.input.size()) {
                c.message.digest = c.digest.data(); // the end, told after the last piece
                c.message.data = nullptr;
            } else {
                hand_next_piece(c);
            }
        }
        std::erase_if(open, [&](std::size_t i) { return cases[i].done; });
    }
    for (const Case& c : cases)
        ASSERT_EQ(c.digest, digester_digest(c.input.data(), c.input.size())) << c.input.size() << " bytes";
}

// digest_many at every width, and both public forms at the build's own.
TEST(ManyMessages, DigestManyMatchesOneAtATime)
{
    std::mt19937_64 rng(23);
    for (std::size_t count : {0u, 1u, 2u, 3u, 5u, 64u, 65u, 200u}) {
        std::vector<std::vector<std::uint8_t>> inputs(count);
        std::vector<const void*> data(count);
        std::vector<std::size_t> lengths(count);
        std::vector<std::span<const std::byte>> spans(count);
        std::vector<Digest> expected(count);
        for (std::size_t i = 0; i < count; ++i) {
            inputs[i] = random_bytes(rng, rng() % 4 == 0 ? rng() % 1000 : rng() % 40);
            data[i] = inputs[i].empty() && i % 2 ? nullptr : inputs[i].data();
            lengths[i] = inputs[i].size();
            spans[i] = std::as_bytes(std::span(inputs[i]));
            compute_digest(expected[i].data(), inputs[i].data(), inputs[i].size());
        }
        for (std::size_t width = 1; width <= MAX_MESSAGES_ADVANCED; ++width) {
            std::vector<Digest> digests(count);
            fast_path::digest_many(width, count, data.data(), lengths.data(), reinterpret_cast<std::uint8_t*>(digests.data()));
            ASSERT_EQ(digests, expected) << count << " messages, " << width << " side by side";
        }
        std::vector<Digest> digests(count);
        digest_many(count, data.data(), lengths.data(), reinterpret_cast<std::uint8_t*>(digests.data()));
        ASSERT_EQ(digests, expected) << count << " messages";
        std::vector<Digest> from_spans(count);
        digest_many(spans, from_spans);
        ASSERT_EQ(from_spans, expected) << count << " messages";
    }
}

TEST(ManyMessages, BestCountIsOneThatHashAdvanceTakes)
{
    EXPECT_GE(best_message_count(), 1u);
    EXPECT_LE(best_message_count(), MAX_MESSAGES_ADVANCED);
}

} // namespace
} // namespace quenvar
