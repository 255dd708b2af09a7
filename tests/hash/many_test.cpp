// Several messages side by side (hash_advance, digest_many), on every path
// this processor runs, against the one-message digest of the same bytes:
// whatever the lengths, wherever one message ends while the others go on,
// at whatever counter position a message joins the others, however each
// input is split and whichever messages keep each other company.
#include "engine_path.h"
#include "fast_path.h"
#include "lanes.h"

#include "random_bytes.h"

#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace quenvar {
namespace fast_path {

void PrintTo(Path path, std::ostream* out)
{
    *out << path_name(path);
}

} // namespace fast_path
namespace {

using fast_path::Path;
using testing_support::random_bytes;

Digest one_at_a_time(const std::uint8_t* data, std::size_t length)
{
    Digest digest;
    compute_digest(digest.data(), data, length);
    return digest;
}

// hash_advance until every message is done; finished messages leave, the
// others go on without them.
void advance_to_the_end(HashMessage* messages, std::size_t count)
{
    while (count != 0) {
        const unsigned waiting = hash_advance(messages, count);
        ASSERT_NE(waiting, 0u);
        std::size_t kept = 0;
        for (std::size_t m = 0; m < count; ++m) {
            if (((waiting >> m) & 1) == 0) {
                messages[kept++] = messages[m];
                continue;
            }
            ASSERT_TRUE(hash_message_waits(messages[m]));
            ASSERT_NE(messages[m].digest, nullptr) << "a message without its end waits";
        }
        count = kept;
    }
}

// Every test on each path in turn; a path this processor does not run is
// skipped.
class ManyMessages : public testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (!fast_path::force_path(GetParam()))
            GTEST_SKIP() << fast_path::path_name(GetParam()) << " is not in this build or not run by this processor";
    }
    void TearDown() override { fast_path::force_path(chosen_before); }

private:
    const Path chosen_before = fast_path::chosen_path();
};

INSTANTIATE_TEST_SUITE_P(Paths, ManyMessages, testing::ValuesIn(fast_path::ALL_PATHS),
                         [](const testing::TestParamInfo<Path>& info) { return fast_path::path_name(info.param); });

// Every pair of lengths to 600: one message ends in every block and at every
// counter position while the other absorbs, finalises or is done, or the two
// run whole blocks together.
TEST_P(ManyMessages, EveryPairOfLengthsTo600MatchesOneAtATime)
{
    constexpr std::size_t LONGEST = 600;
    std::mt19937_64 rng(21);
    const auto first = random_bytes(rng, LONGEST), second = random_bytes(rng, LONGEST);
    std::vector<Digest> first_digest, second_digest;
    for (std::size_t n = 0; n <= LONGEST; ++n) {
        first_digest.push_back(one_at_a_time(first.data(), n));
        second_digest.push_back(one_at_a_time(second.data(), n));
    }
    for (std::size_t a = 0; a <= LONGEST; ++a) {
        for (std::size_t b = 0; b <= LONGEST; ++b) {
            const void* data[] = {first.data(), second.data()};
            const std::size_t lengths[] = {a, b};
            Digest many[2];
            fast_path::digest_many(2, 2, data, lengths, many[0].data());
            ASSERT_EQ(many[0], first_digest[a]) << "digest_many of " << a << " and " << b << " bytes";
            ASSERT_EQ(many[1], second_digest[b]) << "digest_many of " << a << " and " << b << " bytes";

            HashMessage messages[2];
            Digest advanced[2];
            hash_message_start(messages[0], first.data(), a, advanced[0].data());
            hash_message_start(messages[1], second.data(), b, advanced[1].data());
            advance_to_the_end(messages, 2);
            ASSERT_EQ(advanced[0], first_digest[a]) << "hash_advance of " << a << " and " << b << " bytes";
            ASSERT_EQ(advanced[1], second_digest[b]) << "hash_advance of " << a << " and " << b << " bytes";
        }
    }
}

// Three and four messages: a sample of the pairs, beside one or two
// companions of a block or more, so that the groups fill.
TEST_P(ManyMessages, ThreeAndFourMessagesMatchOneAtATime)
{
    std::mt19937_64 rng(22);
    constexpr std::size_t ROOM = 700;
    const auto input = random_bytes(rng, 4 * ROOM);
    for (std::size_t count = 3; count <= MAX_MESSAGES_ADVANCED; ++count) {
        for (std::size_t a = 0; a <= 600; a += count == 3 ? 7 : 5) {
            for (std::size_t b = 0; b <= 600; b += count == 3 ? 11 : 13) {
                const std::size_t length[] = {a, b, 256 + (a + b) % 345, ROOM - a / 2};
                HashMessage messages[MAX_MESSAGES_ADVANCED];
                Digest digests[MAX_MESSAGES_ADVANCED];
                for (std::size_t m = 0; m < count; ++m)
                    hash_message_start(messages[m], &input[ROOM * m], length[m], digests[m].data());
                advance_to_the_end(messages, count);
                for (std::size_t m = 0; m < count; ++m)
                    ASSERT_EQ(digests[m], one_at_a_time(&input[ROOM * m], length[m]))
                        << count << " messages of " << length[0] << ", " << length[1] << ", " << length[2]
                        << ", " << length[3] << " bytes; message " << m;
            }
        }
    }
}

// A message that has absorbed `position` bytes on its own joins three
// others midway through their inputs, for every counter position in three
// turns of the counter: at a block boundary it runs with them, elsewhere
// beside them.
TEST_P(ManyMessages, AMessageJoiningAtEveryCounterPositionMatchesOneAtATime)
{
    std::mt19937_64 rng(23);
    constexpr std::size_t COMPANION_START = 512, REST = 1000;
    const std::size_t companion_length[] = {900, 1100, 1300};
    std::vector<std::uint8_t> companion[3];
    for (std::size_t c = 0; c < 3; ++c)
        companion[c] = random_bytes(rng, companion_length[c]);
    const auto joining = random_bytes(rng, 3 * 256 + REST);
    for (std::size_t position = 0; position < 3 * 256; ++position) {
        HashMessage messages[4];
        Digest digests[4];
        // The companions take their first piece, whole blocks.
        for (std::size_t c = 0; c < 3; ++c)
            hash_message_start(messages[c], companion[c].data(), COMPANION_START, nullptr);
        ASSERT_EQ(hash_advance(messages, 3), 0b111u);
        hash_message_start(messages[3], joining.data(), position, nullptr);
        ASSERT_EQ(hash_advance(&messages[3], 1), 1u);
        // Now all four go on to their ends together.
        for (std::size_t c = 0; c < 3; ++c) {
            messages[c].length = companion_length[c] - COMPANION_START;
            messages[c].digest = digests[c].data();
        }
        messages[3].length = REST;
        messages[3].digest = digests[3].data();
        advance_to_the_end(messages, 4);
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(digests[c], one_at_a_time(companion[c].data(), companion_length[c]))
                << "companion " << c << ", the fourth joining at " << position;
        ASSERT_EQ(digests[3], one_at_a_time(joining.data(), position + REST)) << "joining at " << position;
    }
}

// Inputs in random pieces, whole blocks among them, handed over as a reader
// would; the digest pointer comes with the last piece or on its own
// afterwards; each call takes a random set of the unfinished messages in a
// random order, one alone at times, so that a finalisation begun beside
// others may end alone. Between pieces the state is exactly hash_update's.
TEST_P(ManyMessages, MessagesInPiecesInAnyCompanyMatchOneAtATime)
{
    std::mt19937_64 rng(24);
    struct Case {
        std::vector<std::uint8_t> input;
        std::size_t handed = 0; // bytes given to the message so far
        HashMessage message;
        Digest digest;
        bool done = false;
    };
    std::vector<Case> cases(300);
    for (Case& c : cases) {
        const std::size_t kind = rng() % 3;
        c.input = random_bytes(rng, kind == 0 ? rng() % 4000 : kind == 1 ? rng() % 1500 : rng() % 60);
        hash_message_start(c.message, c.input.data(), 0, nullptr);
    }
    const auto next_piece = [&] {
        switch (rng() % 4) {
        case 0:
            return 256 * (1 + rng() % 6);
        case 1:
            return rng() % 300;
        default:
            return rng() % 20;
        }
    };
    const auto hand_next_piece = [&](Case& c) {
        const std::size_t piece = std::min<std::size_t>(c.input.size() - c.handed, next_piece());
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
        ASSERT_EQ(c.digest, one_at_a_time(c.input.data(), c.input.size())) << c.input.size() << " bytes";
}

// The vector code that digests four messages together from their first
// bytes, called directly (digest_many takes it only where it pays): every
// pair of lengths below a block beside two more, so that each message ends
// its input and its finalisation at every step of the others' phases.
TEST_P(ManyMessages, FourMessagesTogetherFromTheFirstByteMatchOneAtATime)
{
    std::mt19937_64 rng(26);
    constexpr std::size_t LONGEST = 255;
    std::vector<std::uint8_t> input[4];
    std::vector<Digest> expected[4];
    for (std::size_t m = 0; m < 4; ++m) {
        input[m] = random_bytes(rng, LONGEST);
        for (std::size_t n = 0; n <= LONGEST; ++n)
            expected[m].push_back(one_at_a_time(input[m].data(), n));
    }
    for (std::size_t a = 0; a <= LONGEST; ++a) {
        for (std::size_t b = 0; b <= LONGEST; ++b) {
            const std::size_t length[4] = {a, b, (a + b) % (LONGEST + 1), LONGEST - a / 3};
            const std::uint8_t* const data[4] = {input[0].data(), input[1].data(), input[2].data(), input[3].data()};
            Digest digests[4];
            std::uint8_t* const digest[4] = {digests[0].data(), digests[1].data(), digests[2].data(), digests[3].data()};
            if (!fast_path::digest_four_together(GetParam(), data, length, digest))
                GTEST_SKIP() << "no such code on this path";
            for (std::size_t m = 0; m < 4; ++m)
                ASSERT_EQ(digests[m], expected[m][length[m]])
                    << "message " << m << " of " << length[0] << ", " << length[1] << ", " << length[2] << ", "
                    << length[3] << " bytes";
        }
    }
}

// digest_many at every width, and both public forms at the path's own.
TEST_P(ManyMessages, DigestManyMatchesOneAtATime)
{
    std::mt19937_64 rng(25);
    // Beside messages of any length, lines of like lengths, which run
    // together from their first bytes where the path has the code.
    for (std::size_t count : {0u, 1u, 2u, 3u, 5u, 64u, 65u, 200u, 301u}) {
        std::vector<std::vector<std::uint8_t>> inputs(count);
        std::vector<const void*> data(count);
        std::vector<std::size_t> lengths(count);
        std::vector<std::span<const std::byte>> spans(count);
        std::vector<Digest> expected(count);
        for (std::size_t i = 0; i < count; ++i) {
            inputs[i] = random_bytes(rng, count == 301 ? 10 + rng() % 4 : rng() % 3 == 0 ? rng() % 3000 : rng() % 40);
            data[i] = inputs[i].empty() && i % 2 ? nullptr : inputs[i].data();
            lengths[i] = inputs[i].size();
            spans[i] = std::as_bytes(std::span(inputs[i]));
            expected[i] = one_at_a_time(inputs[i].data(), inputs[i].size());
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

// A vector path takes as many messages as its group holds.
TEST_P(ManyMessages, BestCountIsThePathsOwn)
{
    EXPECT_EQ(best_message_count(), GetParam() == Path::lanes ? fast_path::BEST_MESSAGE_COUNT : MAX_MESSAGES_ADVANCED);
}

// Run alone, in a process of its own, with QUENVAR_ENGINE set (tests/hash
// adds these runs): the named path is chosen where it runs, else the fastest
// that does.
TEST(EnginePath, TheEnvironmentChoosesThePath)
{
    const char* name = std::getenv("QUENVAR_ENGINE");
    if (name == nullptr)
        GTEST_SKIP() << "QUENVAR_ENGINE is not set";
    Path expected = Path::lanes;
    for (Path path : {Path::avx2, Path::avx512})
        if (fast_path::path_available(path))
            expected = path;
    for (Path path : fast_path::ALL_PATHS)
        if (std::strcmp(name, fast_path::path_name(path)) == 0 && fast_path::path_available(path))
            expected = path;
    EXPECT_EQ(fast_path::chosen_path(), expected) << "QUENVAR_ENGINE=" << name;
}

TEST(EnginePath, APathThisProcessorDoesNotRunCannotBeForced)
{
    const Path chosen = fast_path::chosen_path();
    for (Path path : fast_path::ALL_PATHS) {
        if (!fast_path::path_available(path)) {
            EXPECT_FALSE(fast_path::force_path(path)) << fast_path::path_name(path);
            EXPECT_EQ(fast_path::chosen_path(), chosen);
        }
    }
}

} // namespace
} // namespace quenvar
