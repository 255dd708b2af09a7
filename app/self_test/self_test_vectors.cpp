// The self-test's known inputs.
#include "self_test_vectors.h"

namespace quenvar {
namespace {

// Adjacent literals join into one string, so the space that ends a piece is part of the hashed
// input; losing it would change the digest.
constexpr const char* LOREM =
    "Lorem ipsum dolor sit amet, consectetur adipisici elit, sed eiusmod tempor incidunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
    "laboris nisi ut aliquid ex ea commodi consequat. Quis aute iure reprehenderit in voluptate "
    "velit esse cillum dolore eu fugiat nulla pariatur. Excepteur sint obcaecat cupiditat non "
    "proident, sunt in culpa qui officia deserunt mollit anim id est laborum.";

// The same text with its 176th character, the last letter of "ullamco", made a digit.
constexpr const char* LOREM_CHANGED =
    "Lorem ipsum dolor sit amet, consectetur adipisici elit, sed eiusmod tempor incidunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamc0 "
    "laboris nisi ut aliquid ex ea commodi consequat. Quis aute iure reprehenderit in voluptate "
    "velit esse cillum dolore eu fugiat nulla pariatur. Excepteur sint obcaecat cupiditat non "
    "proident, sunt in culpa qui officia deserunt mollit anim id est laborum.";

} // namespace

// Row i is answered by SELF_TEST_DIGESTS[i], so adding, removing or moving a row means the same
// change there, and a new total means a new SELF_TEST_VECTOR_COUNT. The empty input has a repeat
// count of 1, since 0 would close the table early. A text's length is taken with strlen, so it
// can't hold a zero byte. The fifth row feeds 10 bytes 100,000 times, 1,000,000 bytes in all.
const SelfTestVector SELF_TEST_VECTORS[SELF_TEST_VECTOR_COUNT + 1] = {
    {1, ""},
    {1, "abc"},
    {1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
    {1, "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"},
    {100000, "aaaaaaaaaa"},
    // 1 GiB in 16,777,216 updates of 64 bytes; never assembled in memory.
    {16777216, "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"},
    {1, "The quick brown fox jumps over the lazy dog"},
    {1, "The quick brown fox jumps over the lazy cog"},
    {1, "Franz jagt im komplett verwahrlosten Taxi quer durch Bayern"},
    {1, "Frank jagt im komplett verwahrlosten Taxi quer durch Bayern"},
    {1, LOREM},
    {1, LOREM_CHANGED},
    {0, nullptr},
};

} // namespace quenvar
