// The look-ahead of --progress: what is found on its thread arrives in
// order and whole, the finder waits once the budget is spent, a stop ends
// it, and what it threw comes back to the taker. The ThreadSanitizer build
// runs these too.
#include "look_ahead.h"

#include "threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quenvar {
namespace {

using Item = std::unique_ptr<int>;

std::size_t unit_cost(const Item&)
{
    return 1;
}

const auto NO_IDLE = [] {};

TEST(LookAhead, EverythingArrivesInOrder)
{
    std::vector<int> taken;
    const bool delivered = run_ahead<Item>(
        16, &unit_cost,
        [](const LookAhead<Item>::Put& put) {
            for (int i = 0; i < 10000; ++i)
                if (!put(std::make_unique<int>(i)))
                    return;
        },
        [&](Item item) {
            taken.push_back(*item);
            return true;
        },
        NO_IDLE);
    EXPECT_TRUE(delivered);
    ASSERT_EQ(taken.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
}

// Signals from the finder's thread to the test's, without timing.
class Signal {
public:
    void raise()
    {
        const platform::LockGuard guard(mutex);
        raised = true;
        condition.notify_all();
    }
    void wait()
    {
        const platform::LockGuard guard(mutex);
        while (!raised)
            condition.wait(mutex);
    }

private:
    platform::Mutex mutex;
    platform::Condition condition;
    bool raised = false;
};

// The finder is made to wait with the budget spent, not before: the items
// held never cost more than it, and nothing is lost or reordered.
TEST(LookAhead, FinderWaitsOnceTheBudgetIsSpent)
{
    constexpr std::size_t BUDGET = 5;
    Signal full;
    int put_so_far = 0;   // written by the finder before it waits, read after the signal
    LookAhead<Item> ahead(
        BUDGET, &unit_cost,
        [&](const LookAhead<Item>::Put& put) {
            for (int i = 0; i < 20; ++i) {
                if (!put(std::make_unique<int>(i)))
                    return;
                put_so_far = i + 1;
            }
        },
        [&] { full.raise(); });
    ASSERT_TRUE(ahead.started());
    full.wait();
    EXPECT_EQ(put_so_far, static_cast<int>(BUDGET));
    Item item;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ahead.take(item, NO_IDLE));
        EXPECT_EQ(*item, i);
    }
    EXPECT_FALSE(ahead.take(item, NO_IDLE));
}

// An item dearer than the whole budget still passes alone.
TEST(LookAhead, AnItemAboveTheBudgetPassesAlone)
{
    std::vector<int> taken;
    run_ahead<Item>(
        1, [](const Item&) -> std::size_t { return 100; },
        [](const LookAhead<Item>::Put& put) {
            for (int i = 0; i < 3; ++i)
                put(std::make_unique<int>(i));
        },
        [&](Item item) {
            taken.push_back(*item);
            return true;
        },
        NO_IDLE);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
}

// When the taker stops, the finder's next put fails and it ends, also when
// it was waiting for room: run_ahead returns instead of hanging.
TEST(LookAhead, StopEndsTheFinder)
{
    int refused = 0;
    int taken = 0;
    const bool delivered = run_ahead<Item>(
        2, &unit_cost,
        [&](const LookAhead<Item>::Put& put) {
            for (int i = 0;; ++i)
                if (!put(std::make_unique<int>(i))) {
                    ++refused;
                    return;
                }
        },
        [&](Item) { return ++taken < 3; }, NO_IDLE);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(refused, 1);   // read after the finder's thread was joined
}

// A settling asked by the finder comes once everything it put before was
// delivered, and the finder goes on only after it; a settling that fails
// ends the finding as a refused delivery does.
TEST(LookAhead, SettleComesAfterEverythingPutBefore)
{
    for (const bool settle_succeeds : {true, false}) {
        SCOPED_TRACE(settle_succeeds);
        std::vector<int> taken;
        std::vector<std::size_t> taken_when_settled;
        std::vector<bool> answers;
        bool put_after_failure = true;
        const bool delivered = run_ahead<Item>(
            4, &unit_cost,
            [&](const LookAhead<Item>::Put& put) {
                for (int round = 0; round < 3; ++round) {
                    for (int i = 0; i < 10; ++i)
                        put(std::make_unique<int>(round * 10 + i));
                    answers.push_back(put.settle());
                    if (!answers.back()) {
                        put_after_failure = put(std::make_unique<int>(-1));
                        return;
                    }
                }
            },
            [&](Item item) {
                taken.push_back(*item);
                return true;
            },
            NO_IDLE,
            [&] {
                taken_when_settled.push_back(taken.size());
                return settle_succeeds;
            });
        EXPECT_EQ(delivered, settle_succeeds);
        if (settle_succeeds) {
            EXPECT_EQ(taken_when_settled, (std::vector<std::size_t>{10, 20, 30}));
            EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
            EXPECT_EQ(taken.size(), 30u);
        } else {
            EXPECT_EQ(taken_when_settled, (std::vector<std::size_t>{10}));
            EXPECT_EQ(answers, (std::vector<bool>{false}));
            EXPECT_FALSE(put_after_failure);
            EXPECT_EQ(taken.size(), 10u);
        }
    }
}

TEST(LookAhead, WhatTheFinderThrewReachesTheTaker)
{
    int taken = 0;
    EXPECT_THROW(run_ahead<Item>(
                     4, &unit_cost,
                     [](const LookAhead<Item>::Put& put) {
                         put(std::make_unique<int>(1));
                         throw std::runtime_error("walk failed");
                     },
                     [&](Item) { return ++taken > 0; }, NO_IDLE),
                 std::runtime_error);
    EXPECT_EQ(taken, 1);
}

} // namespace
} // namespace quenvar
