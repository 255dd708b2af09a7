// Threads for the workers of a run: a lock, a condition to wait on, and a
// thread to start and join. The Windows build runs on the system's own
// (slim reader/writer locks, condition variables, threads of the runtime);
// elsewhere the C++ library's. Locks and conditions are fixed storage with
// no heap parts; none of the objects may be copied or moved.
#pragma once

#include <cstddef>

namespace quenvar::platform {

// The processors the system reports for this process, at least 1.
unsigned processor_count() noexcept;

class Mutex {
public:
    Mutex() noexcept;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    friend class Condition;
    alignas(void*) unsigned char storage[64];
};

// Holds the lock for the life of the object.
class LockGuard {
public:
    explicit LockGuard(Mutex& mutex) noexcept : mutex(mutex) { mutex.lock(); }
    ~LockGuard() { mutex.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& mutex;
};

class Condition {
public:
    Condition() noexcept;
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // With `mutex` locked by the caller: releases it while waiting and holds
    // it again on return. A wait may end without a notification (check the
    // condition in a loop); the timed one also after `milliseconds`.
    void wait(Mutex& mutex) noexcept;
    void wait_for(Mutex& mutex, unsigned milliseconds) noexcept;
    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    alignas(void*) unsigned char storage[64];
};

class Thread {
public:
    using Body = void (*)(void* argument) noexcept;

    Thread() noexcept = default;
    ~Thread();   // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body(argument)` on a thread of its own. False when the system
    // has no thread to give.
    bool start(Body body, void* argument) noexcept;
    // Waits until the thread has ended; nothing when none runs.
    void join() noexcept;

private:
    void* handle = nullptr;
};

} // namespace quenvar::platform
