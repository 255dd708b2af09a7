/*
 * Checks the public hash interface from a caller's side: the lane mixer against fixed values, the
 * state functions, and the one-shot and incremental ways to a digest. Most digest checks take the
 * same bytes along two routes and require equal results, so they hold whatever the digest's actual
 * bytes are. A Digester goes through update, then finish, and after that refuses input until
 * reset. The version test stands apart and compares the library with its headers.
 */
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenvar {
namespace {

Digest one_shot(const std::vector<std::uint8_t>& bytes)
{
    Digest d;
    compute_digest(d.data(), bytes.data(), bytes.size());
    return d;
}

// The two cases with a single 1 differ only in which argument holds it, so swapped arguments would
// fail.
TEST(MixLanes, KnownValues)
{
    struct Case { std::uint64_t low, high, expected; };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0xB91445CE692F0CE5ull},
        {0, 1, 0xF4FF80EC63C103D4ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mix_lanes(c.low, c.high), c.expected) << c.low << ", " << c.high;
}

TEST(Engine, EmptyInputTheSameEveryWay)
{
    Digester untouched;
    Digester zero_update;
    zero_update.update(nullptr, 0);          // must not read the pointer
    Digest direct;
    compute_digest(direct.data(), nullptr, 0);

    HashState state;
    hash_init(state);
    hash_update(state, nullptr, 0);
    // An update of no bytes takes no step, so the counter stays where hash_init put it.
    EXPECT_EQ(state.counter, 0);
    Digest finalised;
    hash_final(state, finalised.data());

    EXPECT_EQ(untouched.finish(), direct);
    EXPECT_EQ(zero_update.finish(), direct);
    EXPECT_EQ(finalised, direct);
}

TEST(Engine, CounterWrapsAfter256Steps)
{
    std::vector<std::uint8_t> input(256, 0x61);
    HashState state;
    hash_init(state);
    hash_update(state, input.data(), input.size());
    EXPECT_EQ(state.counter, 0);
    // The second call carries on from the same state: 266 bytes in all, and 266 mod 256 = 10.
    hash_update(state, input.data(), 10);
    EXPECT_EQ(state.counter, 10);
    std::uint8_t digest[DIGEST_SIZE];
    hash_final(state, digest);
    EXPECT_EQ(state.counter, 58) << "finalisation advances the counter by 48 and keeps the state";
}

// A byte must reach the step as 0 to 255. Read as a signed char, 0x80 would become -128, while
// 0x7F is the last value on which both readings agree.
TEST(Engine, HighByteValuesSelectHighRows)
{
    for (unsigned value : {0x7Fu, 0x80u, 0xC3u, 0xFFu}) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        HashState absorbed, stepped;
        hash_init(absorbed);
        hash_init(stepped);
        hash_update(absorbed, &byte, 1);
        hash_step(stepped, value);
        EXPECT_EQ(std::memcmp(absorbed.lanes, stepped.lanes, sizeof absorbed.lanes), 0) << value;
    }
}

TEST(Engine, DistinctInputsGiveDistinctDigests)
{
    // Inputs that differ in one position, in their length only, or only in
    // where the step counter stands when a byte arrives.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {}, {0}, {0, 0}, {1}, {0x80}, std::vector<std::uint8_t>(256, 0),
        std::vector<std::uint8_t>(257, 0), std::vector<std::uint8_t>(512, 0),
    };
    // Starting j at i + 1 compares each pair once and no input with itself. The inputs of 0, 256
    // and 512 bytes all leave the counter at 0, so the lanes alone must tell them apart.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = i + 1; j < inputs.size(); ++j)
            EXPECT_NE(one_shot(inputs[i]), one_shot(inputs[j])) << i << " vs " << j;
}

TEST(Digester, FinishTwiceReturnsTheSameBytes)
{
    Digester d;
    d.update("abc", 3);
    // A copy, so that it would still hold the old bytes if the second finish changed the stored
    // digest.
    const Digest first = d.finish();
    const Digest& second = d.finish();
    EXPECT_EQ(first, second);
    EXPECT_EQ(&second, &d.finish());
}

TEST(Digester, UpdateAfterFinishThrowsAndKeepsTheDigest)
{
    Digester d;
    d.update("abc", 3);
    const Digest before = d.finish();
    // Caught by hand because the message text is checked as well as the type.
    try {
        d.update("x", 1);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Hash computation is finished. Must call reset() first!");
    }
    EXPECT_EQ(d.finish(), before);
}

TEST(Digester, ResetStartsAfresh)
{
    Digester reused;
    reused.update("first input", 11);
    // Called for its effect alone: reset must also lift the finished state.
    reused.finish();
    reused.reset();
    reused.update("abc", 3);

    Digester fresh;
    fresh.update("abc", 3);
    EXPECT_EQ(reused.finish(), fresh.finish());

    Digester half_done;                      // reset before finish, too
    half_done.update("zzz", 3);
    half_done.reset();
    half_done.update("abc", 3);
    EXPECT_EQ(half_done.finish(), fresh.finish());
}

TEST(Digester, SpanAndTextOverloadsAbsorbExactlyTheBytesGiven)
{
    // A NUL inside the text must be absorbed, and none after it.
    const std::string text("abc\0defgh", 9);
    const auto bytes = std::as_bytes(std::span(text));
    Digest expected;
    compute_digest(expected.data(), text.data(), text.size());

    EXPECT_EQ(compute_digest(std::string_view(text)), expected);
    EXPECT_EQ(compute_digest(bytes), expected);
    EXPECT_EQ(compute_digest("abc"), compute_digest(std::string_view("abc", 3)))
        << "a string literal is its characters, without the terminating NUL";

    Digester by_text, by_span;
    // The first piece is "abc" with its NUL, so a piece ending in a NUL must keep it.
    by_text.update(std::string_view(text).substr(0, 4));
    by_text.update(std::string_view(text).substr(4));
    by_span.update(bytes.first(2));
    by_span.update(bytes.subspan(2));
    EXPECT_EQ(by_text.finish(), expected);
    EXPECT_EQ(by_span.finish(), expected);

    // Both objects were finished just above, so each overload has to refuse input by itself.
    EXPECT_THROW(by_text.update(std::string_view("x")), std::logic_error);
    EXPECT_THROW(by_span.update(bytes), std::logic_error);
    EXPECT_EQ(by_span.finish(), expected);
}

TEST(Version, TheLibraryGivesTheVersionOfTheHeadersItWasBuiltWith)
{
    EXPECT_STREQ(version(), QUENVAR_VERSION_STRING);
    EXPECT_EQ(std::string(QUENVAR_VERSION_STRING), std::to_string(QUENVAR_VERSION_MAJOR) + "." +
                                                       std::to_string(QUENVAR_VERSION_MINOR) + "." +
                                                       std::to_string(QUENVAR_VERSION_PATCH));
}

} // namespace
} // namespace quenvar
