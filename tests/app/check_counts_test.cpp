// The counts of a check run past 2^32, where 32-bit counts wrapped: set
// through CheckCounts, since no test can feed a check 4 G lines.
#include "check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace quenvar {
namespace {

// Fills CheckCounts by hand and hands it to its two consumers: print_check_counts, whose output is
// read back from a temporary file and compared as text, and check_counts_pass, run over a table of
// counts with and without strict. The assertions stop the build if a field changes type.
static_assert(std::is_same_v<decltype(CheckCounts::malformed), std::uint64_t>);
static_assert(std::is_same_v<decltype(CheckCounts::unreadable), std::uint64_t>);
static_assert(std::is_same_v<decltype(CheckCounts::mismatched), std::uint64_t>);

constexpr std::uint64_t TWO_TO_THE_32 = std::uint64_t{1} << 32;

std::string printed(const CheckCounts& counts)
{
    std::FILE* const stream = std::tmpfile();
    print_check_counts(counts, stream);
    // A stream may not turn from writing to reading without repositioning; this also returns to
    // the first byte.
    std::rewind(stream);
    std::string text;
    // An int, so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::getc(stream)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(stream);
    return text;
}

TEST(CheckCounts, PrintedInFullPastTwoToThe32)
{
    // Cut to 32 bits, these would print as 0, 1 and 4294967295.
    const CheckCounts counts{TWO_TO_THE_32, TWO_TO_THE_32 + 1, 18446744073709551615ULL};
    EXPECT_EQ(printed(counts), "WARNING: 4294967296 line(s) improperly formatted\n"
                               "WARNING: 4294967297 listed file(s) could not be read\n"
                               "WARNING: 18446744073709551615 computed digest(s) did NOT match\n");
    // Zero counts print no line.
    EXPECT_EQ(printed({}), "");
}

// A count that 32 bits would show as 0 still fails the run.
TEST(CheckCounts, TwoToThe32FailsLikeOne)
{
    struct Case {
        CheckCounts counts;
        bool strict;
        bool passes;
    };
    // Malformed lines fail only a strict run; unreadable files and mismatches fail without it.
    const Case cases[] = {
        {{}, true, true},
        {{TWO_TO_THE_32, 0, 0}, false, true},
        {{TWO_TO_THE_32, 0, 0}, true, false},
        {{1, 0, 0}, true, false},
        {{0, TWO_TO_THE_32, 0}, false, false},
        {{0, 0, TWO_TO_THE_32}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counts.malformed << " " << c.counts.unreadable << " "
                                        << c.counts.mismatched << (c.strict ? " strict" : ""));
        EXPECT_EQ(check_counts_pass(c.counts, c.strict), c.passes);
    }
}

} // namespace
} // namespace quenvar
