// Many jobs at once, results in order. Workers take the jobs in the order
// they were submitted and compute them; the one thread that submits hands
// each computed job to `emit` strictly in submission order, so that what is
// printed is what a serial run prints. At most `window` jobs exist at any
// time: a slow early job stalls submission instead of letting results pile
// up behind it. Once `emit` returns false nothing more is emitted, queued
// jobs are dropped uncomputed, and submit says so.
//
// With no workers, each job is computed and emitted within its submit, on
// the caller's thread: a serial run.
#pragma once

#include "threads.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace quenvar {

// Compute: void(Job&), called on a worker thread with no lock held; it must
// touch nothing but its job and what is safe to share. Emit: bool(Job&), on
// the submitting thread; false ends the work. Idle: void(), on the
// submitting thread at least every IDLE_MILLISECONDS while it waits.
template <typename Job, typename Compute, typename Emit, typename Idle>
class OrderedWork {
public:
    static constexpr unsigned IDLE_MILLISECONDS = 100;

    OrderedWork(unsigned workers, std::size_t window, Compute compute, Emit emit, Idle idle)
        : window(window < 1 ? 1 : window), compute(std::move(compute)), emit(std::move(emit)),
          idle(std::move(idle)), threads(workers)
    {
        for (platform::Thread& thread : threads) {
            if (!thread.start(&OrderedWork::work_on, this))
                break;
            ++started;
        }
    }

    ~OrderedWork() { stop_workers(); }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // False once the work has ended (emit returned false); the job is then
    // dropped.
    bool submit(std::unique_ptr<Job> job)
    {
        if (stopped)
            return false;
        if (started == 0)
            return run_here(*job);
        platform::LockGuard guard(mutex);
        while (!stopped && slots.size() >= window)
            emit_or_wait();
        if (stopped)
            return false;
        slots.push_back({std::move(job), State::Queued, nullptr});
        work_available.notify_one();
        return true;
    }

    // Emits every job still held, in order, and ends the workers. False
    // when the work ended early.
    bool finish()
    {
        if (started != 0) {
            platform::LockGuard guard(mutex);
            while (!stopped && !slots.empty())
                emit_or_wait();
        }
        stop_workers();
        return !stopped;
    }

private:
    enum class State { Queued, Running, Done };

    struct Slot {
        std::unique_ptr<Job> job;
        State state;
        std::exception_ptr failure;   // what compute threw, thrown again on this thread
    };

    bool run_here(Job& job)
    {
        compute(job);
        if (!emit(job))
            stopped = true;
        return !stopped;
    }

    // With the lock held: emits the first job if it is done (without the
    // lock, so that workers go on meanwhile), else waits for a worker.
    void emit_or_wait()
    {
        if (slots.front().state != State::Done) {
            job_done.wait_for(mutex, IDLE_MILLISECONDS);
            mutex.unlock();
            idle();
            mutex.lock();
            return;
        }
        Slot slot = std::move(slots.front());
        slots.pop_front();
        --next_queued;
        mutex.unlock();
        bool go_on = false;
        try {
            if (slot.failure)
                std::rethrow_exception(slot.failure);
            go_on = emit(*slot.job);
        } catch (...) {
            mutex.lock();
            stop_locked();
            throw;
        }
        mutex.lock();
        if (!go_on)
            stop_locked();
    }

    void stop_locked()
    {
        stopped = true;
        // Queued jobs are never computed; running ones finish unseen.
        while (!slots.empty() && slots.back().state == State::Queued)
            slots.pop_back();
        work_available.notify_all();
    }

    static void work_on(void* self) noexcept { static_cast<OrderedWork*>(self)->work(); }

    void work() noexcept
    {
        platform::LockGuard guard(mutex);
        for (;;) {
            while (!ending && (stopped || next_queued >= slots.size()))
                work_available.wait(mutex);
            if (ending)
                return;
            Slot& slot = slots[next_queued++];
            slot.state = State::Running;
            mutex.unlock();
            std::exception_ptr failure;
            try {
                compute(*slot.job);
            } catch (...) {
                failure = std::current_exception();
            }
            mutex.lock();
            // The slot stays put while it runs: only done slots are taken
            // off the front, and a stop drops queued ones only.
            slot.failure = failure;
            slot.state = State::Done;
            // The submitting thread waits for the first job only (or, at the
            // end, for every running one): waking it for others costs a
            // switch per job, which small files feel.
            if (&slot == &slots.front() || ending_soon)
                job_done.notify_one();
        }
    }

    void stop_workers() noexcept
    {
        if (started == 0)
            return;
        {
            platform::LockGuard guard(mutex);
            // Running jobs still end in their slots, which must outlive them.
            while (!slots.empty() && slots.back().state == State::Queued)
                slots.pop_back();
            ending_soon = true;
            while (has_running_locked())
                job_done.wait(mutex);
            ending = true;
            work_available.notify_all();
        }
        for (unsigned i = 0; i < started; ++i)
            threads[i].join();
        started = 0;
    }

    bool has_running_locked() const
    {
        for (const Slot& slot : slots)
            if (slot.state == State::Running)
                return true;
        return false;
    }

    const std::size_t window;
    Compute compute;
    Emit emit;
    Idle idle;

    platform::Mutex mutex;
    platform::Condition work_available;   // a queued job, or the end
    platform::Condition job_done;
    std::deque<Slot> slots;               // in submission order; front is emitted next
    std::size_t next_queued = 0;          // index of the first slot no worker took
    bool stopped = false;
    bool ending_soon = false;             // the workers are being ended: every done job counts
    bool ending = false;

    std::vector<platform::Thread> threads;
    unsigned started = 0;
};

// The work for jobs of type Job, with the functions' types deduced.
template <typename Job, typename Compute, typename Emit, typename Idle>
OrderedWork<Job, Compute, Emit, Idle> ordered_work(unsigned workers, std::size_t window, Compute compute,
                                                   Emit emit, Idle idle)
{
    return OrderedWork<Job, Compute, Emit, Idle>(workers, window, std::move(compute), std::move(emit),
                                                 std::move(idle));
}

} // namespace quenvar
