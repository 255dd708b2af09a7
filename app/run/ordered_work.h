// Many jobs at once, results in order. Workers take the jobs in the order
// they were submitted and compute them; the one thread that submits hands
// each computed job to `emit` strictly in submission order, so that what is
// printed is what a serial run prints. At most `window` jobs exist at any
// time: a slow early job stalls submission instead of letting results pile
// up behind it.
//
// Turns. A worker first computes a job ahead of its turn, and the
// computation may decline: an input that is read only in serial order, or
// an open that found no descriptor free. The job is then computed again in
// its turn, once every job before it has been emitted (workers may be on
// later jobs meanwhile), and if it declines again, alone: in its turn while
// no other job is computed and none starts. A computation alone must
// finish. So what declines is read as a serial run reads it.
//
// Stops. Once `emit` returns false (or throws), nothing more is emitted,
// queued jobs are dropped uncomputed, jobs waiting for their turn are never
// computed again, those being computed see the stop flag raised (and
// should give up at their next block), and submit says so.
//
// With no workers, each job is computed alone and emitted within its
// submit, on the caller's thread: a serial run.
#pragma once

#include "threads.h"
#include "turn.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenvar {


// Compute: void(Job&), or bool(Job&, Turn, const std::atomic<bool>& stop),
// which may decline with false unless alone; called on a worker thread with
// no lock held, it must touch nothing but its job and what is safe to
// share. Emit: bool(Job&), or bool(Job&, bool more), on the submitting
// thread; false ends the work. `more` tells that the next job is computed
// too and is emitted right after, unless this one ends the work.
// Idle: void(), on the submitting thread at least every IDLE_MILLISECONDS
// while it waits.
//
// MakeLanes (optional): Lanes(), called on each worker, whose Lanes lets the
// worker hold several jobs at once and compute them together: full() and
// empty(); bool start(Job&), ahead of the job's turn, which may decline with
// false and then holds nothing; and Job* next_done(const std::atomic<bool>&
// stop), noexcept, which computes the held jobs until one is done and gives
// it (null when none is held). A job that declines is computed in its turns
// as above, once the worker has finished the others it holds.
struct NoLanes {};

template <typename Job, typename Compute, typename Emit, typename Idle, typename MakeLanes = NoLanes>
class OrderedWork {
public:
    static constexpr unsigned IDLE_MILLISECONDS = 100;

    OrderedWork(unsigned workers, std::size_t window, Compute compute, Emit emit, Idle idle,
                MakeLanes make_lanes = {})
        : window(window < 1 ? 1 : window), compute(std::move(compute)), emit(std::move(emit)),
          idle(std::move(idle)), make_lanes(std::move(make_lanes)), threads(workers)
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
        while (!stopped && (slots.size() >= window || slots.size() - next_queued >= queue_limit))
            emit_or_wait();
        if (stopped)
            return false;
        slots.push_back({std::move(job), State::Queued, nullptr});
        work_available.notify_one();
        return true;
    }

    // Of the jobs held (at most the window), at most `limit` not yet taken by
    // a worker: what a job holds until it starts (a directory, say) stays
    // bounded by that while the window lets the results of many small jobs
    // wait behind a long one. Before the first submit.
    void limit_queue(std::size_t limit) { queue_limit = limit < 1 ? 1 : limit; }

    // Emits every job submitted so far, in order, so that what comes next
    // is done in its serial turn. False when the work ended early.
    bool drain()
    {
        if (started != 0) {
            platform::LockGuard guard(mutex);
            while (!stopped && !slots.empty())
                emit_or_wait();
        }
        return !stopped;
    }

    // Emits every job still held, in order, and ends the workers. False
    // when the work ended early.
    bool finish()
    {
        const bool completed = drain();
        stop_workers();
        return completed;
    }

private:
    enum class State { Queued, Running, Waiting, Done };

    struct Slot {
        std::unique_ptr<Job> job;
        State state;
        std::exception_ptr failure;   // what compute threw, thrown again on this thread
        Turn turn = Turn::Ahead;      // the next computation's
    };

    bool compute_job(Job& job, Turn turn)
    {
        if constexpr (std::is_invocable_r_v<bool, Compute&, Job&, Turn, const std::atomic<bool>&>) {
            return compute(job, turn, stop_flag);
        } else {
            compute(job);
            return true;
        }
    }

    bool emit_job(Job& job, bool more)
    {
        if constexpr (std::is_invocable_r_v<bool, Emit&, Job&, bool>)
            return emit(job, more);
        else
            return emit(job);
    }

    bool run_here(Job& job)
    {
        compute_job(job, Turn::Alone);
        if (!emit_job(job, false))
            stopped = true;
        return !stopped;
    }

    // With the lock held: emits the first job if it is done (without the
    // lock, so that workers go on meanwhile), and those after it that are
    // done, else waits for a worker. A job stays first until it has been
    // emitted: the next one's turn comes after that.
    void emit_or_wait()
    {
        if (slots.front().state != State::Done) {
            waiting_for_queue_room = slots.size() - next_queued >= queue_limit;
            job_done.wait_for(mutex, IDLE_MILLISECONDS);
            waiting_for_queue_room = false;
            mutex.unlock();
            idle();
            mutex.lock();
            return;
        }
        for (bool more = true; more && !stopped;) {
            Slot& slot = slots.front();
            more = slots.size() > 1 && slots[1].state == State::Done && !slots[1].failure;
            mutex.unlock();
            bool go_on = false;
            try {
                if (slot.failure)
                    std::rethrow_exception(slot.failure);
                go_on = emit_job(*slot.job, more);
            } catch (...) {
                mutex.lock();
                pop_emitted();
                stop_locked();
                throw;
            }
            mutex.lock();
            pop_emitted();
            if (!go_on)
                stop_locked();
        }
    }

    void pop_emitted()
    {
        slots.pop_front();
        --next_queued;
        if (waiting_for_turn != 0)
            turn_changed.notify_all();
    }

    void stop_locked()
    {
        stopped = true;
        stop_flag.store(true, std::memory_order_relaxed);
        // Queued jobs are never computed; running ones finish unseen.
        while (!slots.empty() && slots.back().state == State::Queued)
            slots.pop_back();
        work_available.notify_all();
        turn_changed.notify_all();
    }

    static void work_on(void* self) noexcept { static_cast<OrderedWork*>(self)->work(); }

    // The first job waits to be computed alone, or is: no other job may
    // start until it is done.
    bool alone_is_due() const
    {
        return !slots.empty() && slots.front().turn == Turn::Alone && slots.front().state != State::Done;
    }

    bool turn_has_come(const Slot& slot) const
    {
        return &slot == &slots.front() && (slot.turn != Turn::Alone || computing == 0);
    }

    void work() noexcept
    {
        if constexpr (std::is_same_v<MakeLanes, NoLanes>)
            work_one_at_a_time();
        else
            work_in_lanes();
    }

    // With the lock held: waits for a job that may start; false at the end.
    bool wait_for_work()
    {
        while (!ending && (stopped || next_queued >= slots.size() || alone_is_due()))
            work_available.wait(mutex);
        return !ending;
    }

    // With the lock held: the first job no worker took.
    Slot& take_queued()
    {
        if (waiting_for_queue_room)
            job_done.notify_one();
        return slots[next_queued++];
    }

    bool may_take() const { return !stopped && next_queued < slots.size() && !alone_is_due(); }

    void work_one_at_a_time() noexcept
    {
        platform::LockGuard guard(mutex);
        while (wait_for_work()) {
            Slot& slot = take_queued();
            run(slot);
            job_finished(slot);
        }
    }

    // Several jobs held at once. The worker takes the next job whenever it
    // has room; one that declines is computed in its turns once the others
    // held here are done, so that nothing held waits on a turn.
    void work_in_lanes() noexcept
    {
        auto lanes = make_lanes();
        Slot* held[MAX_LANES] = {};
        platform::LockGuard guard(mutex);
        for (;;) {
            if (lanes.empty() && !wait_for_work())
                return;
            while (!lanes.full() && may_take())
                take_into(lanes, held);
            if (lanes.empty())
                continue;
            mutex.unlock();
            Job* const done = lanes.next_done(stop_flag);
            mutex.lock();
            if (done)
                job_finished(release(held, done));
        }
    }

    static constexpr std::size_t MAX_LANES = 8;

    // With the lock held: the next job started in the worker's lanes, or
    // computed in its turns if it declines.
    template <typename Lanes>
    void take_into(Lanes& lanes, Slot* (&held)[MAX_LANES])
    {
        Slot& slot = take_queued();
        slot.state = State::Running;
        ++computing;
        mutex.unlock();
        bool started = true;
        try {
            started = lanes.start(*slot.job);
        } catch (...) {
            slot.failure = std::current_exception();
        }
        mutex.lock();
        if (slot.failure) {
            --computing;
            slot.state = State::Done;
            job_finished(slot);
            return;
        }
        if (started) {
            for (Slot*& place : held)
                if (!place) {
                    place = &slot;
                    break;
                }
            return;
        }
        --computing;
        if (computing == 0 && waiting_for_turn != 0)
            turn_changed.notify_all();
        slot.state = State::Waiting;
        finish_lanes(lanes, held);
        run_in_turns(slot);
        job_finished(slot);
    }

    // With the lock held: every job held in the lanes computed to its end.
    template <typename Lanes>
    void finish_lanes(Lanes& lanes, Slot* (&held)[MAX_LANES])
    {
        while (!lanes.empty()) {
            mutex.unlock();
            Job* const done = lanes.next_done(stop_flag);
            mutex.lock();
            if (done)
                job_finished(release(held, done));
        }
    }

    // With the lock held: the slot of a job the lanes gave back, now done.
    Slot& release(Slot* (&held)[MAX_LANES], Job* job)
    {
        for (Slot*& place : held)
            if (place && place->job.get() == job) {
                Slot& slot = *place;
                place = nullptr;
                --computing;
                if (computing == 0 && waiting_for_turn != 0)
                    turn_changed.notify_all();
                slot.state = State::Done;
                return slot;
            }
        std::terminate();   // the lanes gave back a job they were never given
    }

    // With the lock held, the slot done.
    void job_finished(Slot& slot)
    {
        // The submitting thread waits for the first job only (or, at the
        // end, for every running one): waking it for others costs a switch
        // per job, which small files feel.
        if (&slot == &slots.front() || ending_soon)
            job_done.notify_one();
    }

    // With the lock held: computes the job, in its turn too if it declines,
    // unless the work stops first. The slot stays put meanwhile: only done
    // slots are taken off the front, and a stop drops queued ones only.
    void run(Slot& slot)
    {
        for (;;) {
            slot.state = State::Running;
            ++computing;
            const Turn turn = slot.turn;
            mutex.unlock();
            bool computed = true;
            try {
                computed = compute_job(*slot.job, turn);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            mutex.lock();
            --computing;
            if (computing == 0 && waiting_for_turn != 0)
                turn_changed.notify_all();
            if (computed || slot.failure || slot.turn == Turn::Alone || !wait_for_turn(slot))
                break;
        }
        if (slot.turn == Turn::Alone)
            work_available.notify_all();   // later jobs may start again
        slot.state = State::Done;
    }

    // With the lock held: run() for a job that declined ahead of its turn.
    void run_in_turns(Slot& slot)
    {
        if (wait_for_turn(slot)) {
            run(slot);
            return;
        }
        slot.state = State::Done;
    }

    // With the lock held: false when the work stopped first.
    bool wait_for_turn(Slot& slot)
    {
        slot.state = State::Waiting;
        slot.turn = slot.turn == Turn::Ahead ? Turn::InTurn : Turn::Alone;
        ++waiting_for_turn;
        while (!stopped && !turn_has_come(slot))
            turn_changed.wait(mutex);
        --waiting_for_turn;
        return !stopped;
    }

    void stop_workers() noexcept
    {
        if (started == 0)
            return;
        {
            platform::LockGuard guard(mutex);
            // Jobs waiting for a turn that will not come give up; running
            // ones still end in their slots, which must outlive them.
            if (!slots.empty())
                stop_locked();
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
            if (slot.state == State::Running || slot.state == State::Waiting)
                return true;
        return false;
    }

    const std::size_t window;
    std::size_t queue_limit = window;
    Compute compute;
    Emit emit;
    Idle idle;
    MakeLanes make_lanes;

    platform::Mutex mutex;
    platform::Condition work_available;   // a queued job, the end, or an alone job done
    platform::Condition job_done;
    platform::Condition turn_changed;     // the first job emitted, or no job computed
    std::deque<Slot> slots;               // in submission order; front is emitted next
    std::size_t next_queued = 0;          // index of the first slot no worker took
    unsigned computing = 0;               // jobs inside compute
    unsigned waiting_for_turn = 0;
    bool waiting_for_queue_room = false;   // the submitting thread, for a job to be taken
    bool stopped = false;
    std::atomic<bool> stop_flag{false};   // `stopped`, for computations without the lock
    bool ending_soon = false;             // the workers are being ended: every done job counts
    bool ending = false;

    std::vector<platform::Thread> threads;
    unsigned started = 0;
};

// The work for jobs of type Job, with the functions' types deduced.
template <typename Job, typename Compute, typename Emit, typename Idle, typename MakeLanes = NoLanes>
OrderedWork<Job, Compute, Emit, Idle, MakeLanes> ordered_work(unsigned workers, std::size_t window,
                                                              Compute compute, Emit emit, Idle idle,
                                                              MakeLanes make_lanes = {})
{
    return OrderedWork<Job, Compute, Emit, Idle, MakeLanes>(workers, window, std::move(compute), std::move(emit),
                                                            std::move(idle), std::move(make_lanes));
}

} // namespace quenvar
