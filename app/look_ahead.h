// Finding the inputs ahead of digesting them: a walk of the trees named, or
// the reading of lists, runs on a thread of its own and hands what it finds,
// in order, to the thread that submits the work, so that the status line
// learns how much there is before the digesting gets there. The items held
// between the two are bounded in memory: a huge tree is never held whole, and
// the finder waits while the budget is spent.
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
    // On the finder's thread: hands one item over, waiting while the items
    // held cost `budget` or more; false once the taker has stopped.
    using Put = std::function<bool(Item)>;
    using Produce = std::function<void(const Put&)>;
    using Cost = std::size_t (*)(const Item&);
    // For tests: called on the finder's thread, with no lock held, each time
    // it is about to wait for room.
    using FullHook = std::function<void()>;

    static constexpr unsigned IDLE_MILLISECONDS = 100;

    LookAhead(std::size_t budget, Cost cost, Produce produce, FullHook full = {})
        : budget(budget), cost(cost), produce(std::move(produce)), full(std::move(full)),
          put_here([this](Item item) { return put(std::move(item)); })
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
    // calling `idle` at least every IDLE_MILLISECONDS meanwhile. False once
    // everything found was taken; what the finder threw is thrown here then.
    template <typename Idle>
    bool take(Item& item, Idle&& idle)
    {
        platform::LockGuard guard(mutex);
        while (items.empty() && !finished) {
            changed.wait_for(mutex, IDLE_MILLISECONDS);
            mutex.unlock();
            idle();
            mutex.lock();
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
    platform::Condition changed;   // an item put or taken, the end, a stop
    std::deque<Item> items;
    std::size_t held = 0;          // the cost of `items`
    bool finished = false;
    bool stopped = false;
    std::exception_ptr failure;

    platform::Thread thread;
    bool running = false;
};

// Runs `produce` ahead on a thread of its own and hands each item it puts to
// `deliver` on this thread, in order, with `idle` called while waiting.
// When deliver returns false the finding is stopped. Without a thread to
// spare, produce runs here and puts straight into deliver. False when
// deliver returned false.
template <typename Item, typename Deliver, typename Idle>
bool run_ahead(std::size_t budget, typename LookAhead<Item>::Cost cost, typename LookAhead<Item>::Produce produce,
               Deliver deliver, Idle idle)
{
    LookAhead<Item> ahead(budget, cost, produce);
    if (!ahead.started()) {
        bool delivered = true;
        produce([&](Item item) { return delivered = deliver(std::move(item)); });
        return delivered;
    }
    Item item;
    while (ahead.take(item, idle))
        if (!deliver(std::move(item)))
            return false;   // the destructor stops the finder
    return true;
}

} // namespace quenvar
