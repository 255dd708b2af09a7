// Finding the inputs ahead of checking them: the reading of lists runs on a
// thread of its own and hands what it finds, in order, to the thread that
// submits the work, so that the status line learns how much there is before
// the checking gets there. The items held between the two are bounded in
// memory: a huge list is never held whole, and the finder waits while the
// budget is spent.
#pragma once

#include "threads.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <utility>

namespace quenvar {

template <typename Item>
class LookAhead {
public:
    // What the finder is given. On the finder's thread: put(item) hands one
    // item over, waiting while the items held cost `budget` or more;
    // settle() waits until the taker has taken every item handed over and
    // settled what it did with them (run_ahead's `settle`). Both give false
    // once the taker has stopped.
    class Put {
    public:
        using Hand = std::function<bool(Item)>;
        using Settle = std::function<bool()>;

        Put(Hand hand, Settle settle) : hand(std::move(hand)), settle_taken(std::move(settle)) {}

        bool operator()(Item item) const { return hand(std::move(item)); }
        bool settle() const { return settle_taken(); }

    private:
        Hand hand;
        Settle settle_taken;
    };
    using Produce = std::function<void(const Put&)>;
    using Cost = std::size_t (*)(const Item&);
    // For tests: called on the finder's thread, with no lock held, each time
    // it is about to wait for room.
    using FullHook = std::function<void()>;

    static constexpr unsigned IDLE_MILLISECONDS = 100;

    LookAhead(std::size_t budget, Cost cost, Produce produce, FullHook full = {})
        : budget(budget), cost(cost), produce(std::move(produce)), full(std::move(full)),
          put_here([this](Item item) { return put(std::move(item)); }, [this] { return wait_settled(); })
    {
        running = thread.start(&LookAhead::run_on, this);
    }

    ~LookAhead() { stop(); }

    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // False when no thread could be had: the caller then finds the items on
    // its own thread.
    bool started() const noexcept { return running; }

    // On the taking thread: the next item into `item`, waiting for it and
    // calling `idle` at least every IDLE_MILLISECONDS meanwhile. When the
    // finder asks to settle and every item was taken, calls `settle` (bool(),
    // no lock held) and lets the finder go on. False once everything found
    // was taken, or `settle` gave false; what the finder threw is thrown
    // here then.
    template <typename Idle, typename Settle>
    bool take(Item& item, Idle&& idle, Settle&& settle)
    {
        platform::LockGuard guard(mutex);
        for (;;) {
            while (items.empty() && !finished && !settle_wanted) {
                changed.wait_for(mutex, IDLE_MILLISECONDS);
                mutex.unlock();
                idle();
                mutex.lock();
            }
            if (!items.empty() || !settle_wanted)
                break;
            mutex.unlock();
            bool settled = false;
            try {
                settled = settle();
            } catch (...) {
                mutex.lock();
                answer_settle(false);
                throw;
            }
            mutex.lock();
            answer_settle(settled);
            if (!settled)
                return false;
        }
        if (items.empty()) {
            if (failure)
                std::rethrow_exception(std::exchange(failure, nullptr));
            return false;
        }
        held -= cost(items.front());
        item = std::move(items.front());
        items.pop_front();
        changed.notify_all();
        return true;
    }

    template <typename Idle>
    bool take(Item& item, Idle&& idle)
    {
        return take(item, idle, [] { return true; });
    }

    // Ends the finding (its next put returns false) and waits for the
    // finder's thread to end.
    void stop() noexcept
    {
        if (!running)
            return;
        {
            platform::LockGuard guard(mutex);
            stopped = true;
            changed.notify_all();
        }
        thread.join();
        running = false;
    }

private:
    bool put(Item item)
    {
        const std::size_t item_cost = cost(item);
        platform::LockGuard guard(mutex);
        // One item is always let through, however large, so that nothing
        // waits for room that cannot come.
        const auto no_room = [&] { return !stopped && !items.empty() && held + item_cost > budget; };
        while (no_room()) {
            if (full) {
                mutex.unlock();
                full();
                mutex.lock();
            }
            if (no_room())
                changed.wait(mutex);
        }
        if (stopped)
            return false;
        held += item_cost;
        items.push_back(std::move(item));
        changed.notify_all();
        return true;
    }

    bool wait_settled()
    {
        platform::LockGuard guard(mutex);
        settle_wanted = true;
        changed.notify_all();
        while (settle_wanted && !stopped)
            changed.wait(mutex);
        return !stopped;
    }

    // With the lock held. A settling that failed ends the finding.
    void answer_settle(bool settled)
    {
        settle_wanted = false;
        if (!settled)
            stopped = true;
        changed.notify_all();
    }

    static void run_on(void* self) noexcept { static_cast<LookAhead*>(self)->run(); }

    void run() noexcept
    {
        std::exception_ptr thrown;
        try {
            produce(put_here);
        } catch (...) {
            thrown = std::current_exception();
        }
        platform::LockGuard guard(mutex);
        failure = thrown;
        finished = true;
        changed.notify_all();
    }

    const std::size_t budget;
    const Cost cost;
    const Produce produce;
    const FullHook full;
    const Put put_here;

    platform::Mutex mutex;
    platform::Condition changed;   // an item put or taken, a settling asked or done, the end, a stop
    std::deque<Item> items;
    std::size_t held = 0;          // the cost of `items`
    bool finished = false;
    bool stopped = false;
    bool settle_wanted = false;    // the finder waits for the taker to settle
    std::exception_ptr failure;

    platform::Thread thread;
    bool running = false;
};

// Runs `produce` ahead on a thread of its own and hands each item it puts to
// `deliver` on this thread, in order, with `idle` called while waiting, and
// `settle` when the finder asks for it once all it put was delivered. When
// deliver or settle returns false the finding is stopped. Without a thread
// to spare, produce runs here and puts straight into deliver. False when
// deliver or settle returned false.
template <typename Item, typename Deliver, typename Idle, typename Settle>
bool run_ahead(std::size_t budget, typename LookAhead<Item>::Cost cost, typename LookAhead<Item>::Produce produce,
               Deliver deliver, Idle idle, Settle settle)
{
    bool going = true;
    LookAhead<Item> ahead(budget, cost, produce);
    if (!ahead.started()) {
        produce(typename LookAhead<Item>::Put([&](Item item) { return going = going && deliver(std::move(item)); },
                                              [&] { return going = going && settle(); }));
        return going;
    }
    Item item;
    while (ahead.take(item, idle, [&] { return going = settle(); }))
        if (!deliver(std::move(item)))
            return false;   // the destructor stops the finder
    return going;
}

template <typename Item, typename Deliver, typename Idle>
bool run_ahead(std::size_t budget, typename LookAhead<Item>::Cost cost, typename LookAhead<Item>::Produce produce,
               Deliver deliver, Idle idle)
{
    return run_ahead<Item>(budget, cost, std::move(produce), std::move(deliver), std::move(idle), [] { return true; });
}

} // namespace quenvar
