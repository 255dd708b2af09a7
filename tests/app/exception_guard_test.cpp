// Whatever escapes the run is reported in one line and ends the process at
// once with status -1.
#include "exception_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace quenvar {
namespace {

// -1 as the status of a process, as a waiting parent sees it.
constexpr int STATUS_MINUS_ONE = 255;

TEST(ExceptionGuard, PassesTheStatusThroughWhenNothingIsThrown)
{
    EXPECT_EQ(run_guarded([] { return 0; }), 0);
    EXPECT_EQ(run_guarded([] { return 1; }), 1);
}

TEST(ExceptionGuardDeathTest, StandardExceptionShowsItsDescription)
{
    EXPECT_EXIT(run_guarded([]() -> int { throw std::logic_error("update after finish"); }),
                testing::ExitedWithCode(STATUS_MINUS_ONE), "^\nEXCEPTION: update after finish\n$");
    EXPECT_EXIT(run_guarded([]() -> int { throw std::bad_alloc(); }),
                testing::ExitedWithCode(STATUS_MINUS_ONE), "^\nEXCEPTION: std::bad_alloc\n$");
}

TEST(ExceptionGuardDeathTest, ThrownTextIsShown)
{
    EXPECT_EXIT(run_guarded([]() -> int { throw "out of tables"; }), testing::ExitedWithCode(STATUS_MINUS_ONE),
                "^\nEXCEPTION: out of tables\n$");
}

TEST(ExceptionGuardDeathTest, AnythingElseIsUnknown)
{
    EXPECT_EXIT(run_guarded([]() -> int { throw 42; }), testing::ExitedWithCode(STATUS_MINUS_ONE),
                "^\nEXCEPTION: An unknown exception has been caught!\n$");
}

// The end is immediate: exit handlers do not run.
TEST(ExceptionGuardDeathTest, EndsWithoutTheNormalEndOfProcessWork)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            run_guarded([]() -> int { throw 0; });
        },
        testing::ExitedWithCode(STATUS_MINUS_ONE), "^\nEXCEPTION: An unknown exception has been caught!\n$");
}

} // namespace
} // namespace quenvar
