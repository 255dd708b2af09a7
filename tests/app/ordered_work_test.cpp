// The work of --jobs: jobs computed on many threads, emitted in the order
// they were submitted, with a bounded number held at once, an early end,
// and a failure carried back to the submitting thread. The ThreadSanitizer
// build runs these too.
#include "ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quenvar {
namespace {

struct Job {
    std::size_t index = 0;
    std::uint64_t spins = 0;    // how long its computation takes
    std::uint64_t result = 0;
};

// Busy work whose length varies from job to job, so that later jobs often
// finish before earlier ones.
std::uint64_t spin(std::uint64_t count)
{
    std::uint64_t x = count;
    for (std::uint64_t i = 0; i < count; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

std::unique_ptr<Job> make_job(std::size_t index, std::uint64_t spins)
{
    auto job = std::make_unique<Job>();
    job->index = index;
    job->spins = spins;
    return job;
}

const auto NO_IDLE = [] {};

TEST(OrderedWork, EmitsInSubmissionOrderWhateverTheComputingOrder)
{
    std::mt19937 random(2026);
    for (unsigned workers : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        std::vector<std::size_t> emitted;
        std::vector<std::uint64_t> results;
        auto work = ordered_work<Job>(
            workers, 4 * workers + 2, [](Job& job) { job.result = spin(job.spins); },
            [&](Job& job) {
                emitted.push_back(job.index);
                results.push_back(job.result);
                return true;
            },
            NO_IDLE);
        const std::size_t count = 500;
        std::vector<std::uint64_t> spins(count);
        for (std::size_t i = 0; i < count; ++i) {
            spins[i] = random() % 20000;
            ASSERT_TRUE(work.submit(make_job(i, spins[i])));
        }
        EXPECT_TRUE(work.finish());
        ASSERT_EQ(emitted.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(emitted[i], i);
            EXPECT_EQ(results[i], spin(spins[i]));
        }
    }
}

// A slow first job holds back every later result, and submission stalls
// once the window is full: no more than `window` jobs exist at a time.
TEST(OrderedWork, HoldsNoMoreThanTheWindow)
{
    constexpr unsigned workers = 4;
    constexpr std::size_t window = 6;
    std::atomic<std::size_t> computed{0};
    std::atomic<long> alive{0};
    long most_alive = 0;
    auto work = ordered_work<Job>(
        workers, window,
        [&](Job& job) {
            // The first job ends only when the rest of its window is done.
            if (job.index == 0)
                while (computed.load() < window - 1)
                    std::this_thread::yield();
            ++computed;
        },
        [&](Job&) {
            --alive;
            return true;
        },
        NO_IDLE);
    for (std::size_t i = 0; i < 100; ++i) {
        ++alive;
        most_alive = std::max(most_alive, alive.load());
        ASSERT_TRUE(work.submit(make_job(i, 0)));
    }
    EXPECT_TRUE(work.finish());
    EXPECT_EQ(alive.load(), 0);
    // The one being made counts too, before its submit waits.
    EXPECT_LE(most_alive, static_cast<long>(window) + 1);
    EXPECT_EQ(computed.load(), 100u);
}

// Once emit says no, nothing more is emitted, submit refuses, and jobs that
// were only queued are never computed.
TEST(OrderedWork, StopsAtTheFirstRefusal)
{
    for (unsigned workers : {0u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        const std::size_t window = 4 * workers + 2;
        std::atomic<std::size_t> computed{0};
        std::vector<std::size_t> emitted;
        auto work = ordered_work<Job>(
            workers, window, [&](Job&) { ++computed; },
            [&](Job& job) {
                emitted.push_back(job.index);
                return job.index != 10;
            },
            NO_IDLE);
        std::size_t accepted = 0;
        for (std::size_t i = 0; i < 1000; ++i) {
            if (!work.submit(make_job(i, 0)))
                break;
            ++accepted;
        }
        EXPECT_FALSE(work.finish());
        ASSERT_EQ(emitted.size(), 11u);
        EXPECT_EQ(emitted.back(), 10u);
        EXPECT_LT(accepted, 1000u);
        EXPECT_LE(computed.load(), 11 + window);
    }
}

// What a computation throws comes out of submit or finish on the
// submitting thread, in its turn: the jobs before it are emitted first.
TEST(OrderedWork, CarriesAFailureBackInItsTurn)
{
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(workers);
        std::vector<std::size_t> emitted;
        auto work = ordered_work<Job>(
            workers, 8,
            [](Job& job) {
                if (job.index == 5)
                    throw std::runtime_error("job 5");
            },
            [&](Job& job) {
                emitted.push_back(job.index);
                return true;
            },
            NO_IDLE);
        try {
            for (std::size_t i = 0; i < 50; ++i)
                work.submit(make_job(i, 0));
            work.finish();
            ADD_FAILURE() << "the failure of job 5 did not come back";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "job 5");
        }
        EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

// While the next result is not ready, the submitting thread is called back
// (the status line redraws there).
TEST(OrderedWork, CallsBackWhileWaiting)
{
    std::atomic<bool> released{false};
    unsigned idle_calls = 0;
    auto work = ordered_work<Job>(
        2, 4,
        [&](Job&) {
            while (!released.load())
                std::this_thread::yield();
        },
        [](Job&) { return true; },
        [&] {
            // Seen waiting: the job may end now.
            ++idle_calls;
            released = true;
        });
    ASSERT_TRUE(work.submit(make_job(0, 0)));
    EXPECT_TRUE(work.finish());
    EXPECT_GE(idle_calls, 1u);
}

// A job of the turn cases: the first turn it accepts, and what its last
// computation saw as it started.
struct TurnJob {
    std::size_t index = 0;
    Turn accepts = Turn::Ahead;
    Turn last_turn = Turn::Ahead;
    std::size_t emitted_before = 0;
    int others_computing = 0;
    std::uint64_t result = 0;
};

// A job that declines ahead of its turn is computed again once every job
// before it has been emitted, and one that declines in its turn too, alone:
// while no other job is computed. A serial run computes every job alone.
TEST(OrderedWork, ComputesWhatDeclinesInItsTurnThenAlone)
{
    for (unsigned workers : {0u, 1u, 4u}) {
        SCOPED_TRACE(workers);
        std::atomic<std::size_t> emitted{0};
        std::atomic<int> computing{0};
        std::atomic<bool> alone_computing{false};
        std::atomic<int> started_beside_alone{0};
        auto work = ordered_work<TurnJob>(
            workers, 4 * workers + 2,
            [&](TurnJob& job, Turn turn, const std::atomic<bool>&) {
                if (alone_computing.load())
                    ++started_beside_alone;
                job.others_computing = computing++;
                job.emitted_before = emitted.load();
                job.last_turn = turn;
                alone_computing = turn == Turn::Alone && workers != 0;
                // The jobs right after one that waits to be alone are long,
                // so that they are still computed when its turn comes; one
                // alone is long enough for others to try to start.
                const bool long_job = job.index % 11 == 6 || job.index % 11 == 7 || alone_computing;
                job.result = spin(long_job ? 2000000 : 1000);
                alone_computing = false;
                --computing;
                return turn >= job.accepts;
            },
            [&](TurnJob& job) {
                EXPECT_EQ(job.last_turn, workers == 0 ? Turn::Alone : job.accepts) << job.index;
                if (job.last_turn != Turn::Ahead) {
                    EXPECT_EQ(job.emitted_before, job.index);
                }
                if (job.last_turn == Turn::Alone) {
                    EXPECT_EQ(job.others_computing, 0) << job.index;
                }
                ++emitted;
                return true;
            },
            NO_IDLE);
        for (std::size_t i = 0; i < 300; ++i) {
            auto job = std::make_unique<TurnJob>();
            job->index = i;
            job->accepts = i % 11 == 5 ? Turn::Alone : i % 7 == 3 ? Turn::InTurn : Turn::Ahead;
            ASSERT_TRUE(work.submit(std::move(job)));
        }
        EXPECT_TRUE(work.finish());
        EXPECT_EQ(emitted.load(), 300u);
        EXPECT_EQ(started_beside_alone.load(), 0);
    }
}

// Lanes of the turn cases: up to three jobs held by a worker at once, each
// counted as computed from its start until it is given back; the one given
// back is the most recent, so that jobs end out of order. A job that does
// not accept the turn Ahead declines at its start.
class TurnLanes {
public:
    TurnLanes(std::atomic<int>& computing, std::atomic<std::size_t>& emitted)
        : computing(computing), emitted(emitted)
    {
    }
    bool full() const { return held.size() == 3; }
    bool empty() const { return held.empty(); }
    bool start(TurnJob& job)
    {
        if (job.accepts != Turn::Ahead)
            return false;
        job.others_computing = computing++;
        job.emitted_before = emitted.load();
        job.last_turn = Turn::Ahead;
        held.push_back(&job);
        return true;
    }
    TurnJob* next_done(const std::atomic<bool>&) noexcept
    {
        if (held.empty())
            return nullptr;
        TurnJob* const job = held.back();
        held.pop_back();
        job->result = spin(job->index % 3 == 0 ? 200000 : 1000);
        --computing;
        return job;
    }

private:
    std::atomic<int>& computing;
    std::atomic<std::size_t>& emitted;
    std::vector<TurnJob*> held;
};

// With lanes, a worker holds several jobs at once; those that decline are
// still computed in their turns, alone while nothing else is held anywhere.
TEST(OrderedWork, LanesHoldSeveralJobsAndWhatDeclinesWaitsForItsTurn)
{
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        std::atomic<std::size_t> emitted{0};
        std::atomic<int> computing{0};
        std::atomic<int> most_held{0};
        auto work = ordered_work<TurnJob>(
            workers, 12 * workers + 2,
            [&](TurnJob& job, Turn turn, const std::atomic<bool>&) {
                job.others_computing = computing++;
                job.emitted_before = emitted.load();
                job.last_turn = turn;
                job.result = spin(1000);
                --computing;
                return turn >= job.accepts;
            },
            [&](TurnJob& job) {
                EXPECT_EQ(job.index, emitted.load());
                EXPECT_EQ(job.last_turn, job.accepts) << job.index;
                if (job.last_turn != Turn::Ahead) {
                    EXPECT_EQ(job.emitted_before, job.index);
                }
                if (job.last_turn == Turn::Alone) {
                    EXPECT_EQ(job.others_computing, 0) << job.index;
                }
                most_held = std::max(most_held.load(), job.others_computing + 1);
                ++emitted;
                return true;
            },
            NO_IDLE, [&] { return TurnLanes(computing, emitted); });
        for (std::size_t i = 0; i < 300; ++i) {
            auto job = std::make_unique<TurnJob>();
            job->index = i;
            job->accepts = i % 11 == 5 ? Turn::Alone : i % 7 == 3 ? Turn::InTurn : Turn::Ahead;
            ASSERT_TRUE(work.submit(std::move(job)));
        }
        EXPECT_TRUE(work.finish());
        EXPECT_EQ(emitted.load(), 300u);
        EXPECT_GT(most_held.load(), 1);
    }
}

// A stop reaches every job that is still computed: one in flight sees the
// flag raised, and one waiting for its turn is never computed again.
TEST(OrderedWork, StopReachesJobsInFlightAndWaitingForTheirTurn)
{
    std::atomic<bool> second_started{false}, third_declined{false}, third_in_turn{false};
    bool second_saw_the_stop = false;
    std::vector<std::size_t> emitted;
    auto work = ordered_work<Job>(
        3, 8,
        [&](Job& job, Turn turn, const std::atomic<bool>& stop) {
            switch (job.index) {
            case 0:
                // Ends once the others are under way, and is refused.
                while (!second_started.load() || !third_declined.load())
                    std::this_thread::yield();
                return true;
            case 1:
                second_started = true;
                while (!stop.load())
                    std::this_thread::yield();
                second_saw_the_stop = true;
                return true;
            default:
                if (turn == Turn::Ahead) {
                    third_declined = true;
                    return false;
                }
                third_in_turn = true;
                return true;
            }
        },
        [&](Job& job) {
            emitted.push_back(job.index);
            return false;
        },
        NO_IDLE);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(work.submit(make_job(i, 0)));
    EXPECT_FALSE(work.finish());
    EXPECT_EQ(emitted, std::vector<std::size_t>{0});
    EXPECT_TRUE(second_saw_the_stop);
    EXPECT_FALSE(third_in_turn.load());
}

} // namespace
} // namespace quenvar
