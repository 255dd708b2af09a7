// Threads on POSIX systems: the C++ library's, which the thread sanitizer
// understands.
#include "threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace quenvar::platform {
namespace {

// Storage is taken by reference, so sizeof measures the whole member and not a pointer; a T too
// big or too strictly aligned for it stops the build.
template <typename T, typename Storage>
T& object_in(Storage& storage) noexcept
{
    static_assert(sizeof(T) <= sizeof storage && alignof(T) <= alignof(void*));
    return *std::launder(reinterpret_cast<T*>(storage));
}

} // namespace

unsigned processor_count() noexcept
{
    // The library may return 0 when it cannot tell the number.
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

// Built in place without heap memory, so the destructor must call ~mutex itself.
Mutex::Mutex() noexcept { new (storage) std::mutex; }
Mutex::~Mutex() { object_in<std::mutex>(storage).~mutex(); }
void Mutex::lock() noexcept { object_in<std::mutex>(storage).lock(); }
void Mutex::unlock() noexcept { object_in<std::mutex>(storage).unlock(); }

Condition::Condition() noexcept { new (storage) std::condition_variable; }
Condition::~Condition() { object_in<std::condition_variable>(storage).~condition_variable(); }

void Condition::wait(Mutex& mutex) noexcept
{
    // The caller holds the lock; adopt it for the wait and hand it back.
    std::unique_lock<std::mutex> lock(object_in<std::mutex>(mutex.storage), std::adopt_lock);
    // This can also wake without a notify, so callers must test their condition again.
    object_in<std::condition_variable>(storage).wait(lock);
    // Without release, the destructor of lock would unlock a mutex the caller still counts as
    // held.
    lock.release();
}

void Condition::wait_for(Mutex& mutex, unsigned milliseconds) noexcept
{
    std::unique_lock<std::mutex> lock(object_in<std::mutex>(mutex.storage), std::adopt_lock);
    // The result is dropped: a timeout and a notify look alike to the caller.
    object_in<std::condition_variable>(storage).wait_for(lock, std::chrono::milliseconds(milliseconds));
    lock.release();
}

void Condition::notify_one() noexcept { object_in<std::condition_variable>(storage).notify_one(); }
void Condition::notify_all() noexcept { object_in<std::condition_variable>(storage).notify_all(); }

Thread::~Thread()
{
    join();
}

bool Thread::start(Body body, void* argument) noexcept
{
    try {
        // If the constructor throws, new frees the memory and handle keeps its old value.
        handle = new std::thread(body, argument);
        return true;
    } catch (...) {
        // No memory, or no thread (std::system_error).
        return false;
    }
}

void Thread::join() noexcept
{
    if (!handle)
        return;
    auto* thread = static_cast<std::thread*>(handle);
    thread->join();
    delete thread;
    // A later join, such as the destructor's, then returns at once.
    handle = nullptr;
}

} // namespace quenvar::platform
