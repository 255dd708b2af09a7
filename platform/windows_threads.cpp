// Threads on Windows: the system's slim reader/writer locks and condition
// variables, and threads started through the runtime (_beginthreadex), so
// that each has the runtime's own per-thread data (errno among it).
#include "threads.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <process.h>

#include <cstdint>
#include <new>

namespace quenvar::platform {
namespace {

// Views the fixed bytes of a Mutex or Condition as the system's object, so the header needs no
// windows.h. A type too large or too strictly aligned for that storage fails to compile.
template <typename T, typename Storage>
T* object_in(Storage& storage) noexcept
{
    static_assert(sizeof(T) <= sizeof storage && alignof(T) <= alignof(void*));
    return reinterpret_cast<T*>(storage);
}

// Lives on the heap because start() may return before the new thread has read it.
struct Start {
    Thread::Body body;
    void* argument;
};

unsigned __stdcall thread_entry(void* start) noexcept
{
    // The new thread owns the block: it copies both fields and frees it before the body runs,
    // however long that takes.
    const Start copy = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    copy.body(copy.argument);
    return 0;
}

} // namespace

unsigned processor_count() noexcept
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

Mutex::Mutex() noexcept { InitializeSRWLock(object_in<SRWLOCK>(storage)); }
Mutex::~Mutex() = default;   // a slim lock holds nothing to release
// Not recursive: a thread that locks again while holding the lock waits on itself forever.
void Mutex::lock() noexcept { AcquireSRWLockExclusive(object_in<SRWLOCK>(storage)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(object_in<SRWLOCK>(storage)); }

Condition::Condition() noexcept { InitializeConditionVariable(object_in<CONDITION_VARIABLE>(storage)); }
Condition::~Condition() = default;

void Condition::wait(Mutex& mutex) noexcept
{
    // The final 0 says the lock is held exclusively, as lock() takes it.
    SleepConditionVariableSRW(object_in<CONDITION_VARIABLE>(storage), object_in<SRWLOCK>(mutex.storage),
                              INFINITE, 0);
}

void Condition::wait_for(Mutex& mutex, unsigned milliseconds) noexcept
{
    // The result is dropped, so a timeout looks like a wakeup to the caller.
    SleepConditionVariableSRW(object_in<CONDITION_VARIABLE>(storage), object_in<SRWLOCK>(mutex.storage),
                              milliseconds, 0);
}

void Condition::notify_one() noexcept { WakeConditionVariable(object_in<CONDITION_VARIABLE>(storage)); }
void Condition::notify_all() noexcept { WakeAllConditionVariable(object_in<CONDITION_VARIABLE>(storage)); }

Thread::~Thread()
{
    join();
}

bool Thread::start(Body body, void* argument) noexcept
{
    Start* const start = new (std::nothrow) Start{body, argument};
    if (!start)
        return false;
    // Returns 0 on failure; otherwise the handle stays open until join() closes it.
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, thread_entry, start, 0, nullptr);
    if (thread == 0) {
        // No thread took the block over, so it is freed here.
        delete start;
        return false;
    }
    handle = reinterpret_cast<void*>(thread);
    return true;
}

void Thread::join() noexcept
{
    if (!handle)
        return;
    WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle));
    // Makes a second join(), or the destructor's after an explicit one, return at once.
    handle = nullptr;
}

} // namespace quenvar::platform
