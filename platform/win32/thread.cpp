// Threads and events of the program.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/win32/standin_thread.h"

namespace standin {

namespace {
const void* ThisThread() {
    // Each live thread has its own copy of tag, so its address tells the threads apart; the value
    // is never read.
    thread_local const char tag = 0;
    return &tag;
}
}  // namespace

void MachineMutex::lock() {
    // Relaxed order is enough: only this thread stores its own address, so a match proves that it
    // already holds mutex_. Any other value, even a stale one, leads to the real lock.
    if (owner_.load(std::memory_order_relaxed) == ThisThread()) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(ThisThread(), std::memory_order_relaxed);
    // depth_ is a plain int because it is touched only while mutex_ is held.
    depth_ = 1;
}

void MachineMutex::unlock() {
    if (--depth_ > 0) return;
    // The owner is cleared before the mutex is released; the other way round, this store could
    // wipe out the address of the next holder.
    owner_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
}

MachineMutex& MachineLock() {
    static MachineMutex lock;
    return lock;
}

DWORD Waitable::Wait(DWORD ms) {
    // The signal is tested before the time limit, so ms 0 polls once. With ms 3 and no signal,
    // Signaled() runs four times and the clock moves on by 3.
    for (DWORD waited = 0;; ++waited) {
        if (Signaled()) return WAIT_OBJECT_0;
        if (ms != INFINITE) {
            if (waited >= ms) return WAIT_TIMEOUT;
            {
                // Held for the clock step alone, so a worker can take the machine while this
                // thread sleeps.
                std::lock_guard<MachineMutex> hold(MachineLock());
                M().clock.Advance(1);
            }
            // Each machine millisecond also gives the program's worker threads real time to run.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            std::this_thread::yield();
        }
    }
}

namespace {

struct Event : Waitable {
    std::atomic<bool> signaled{false};
    bool manualReset = true;
    bool Signaled() override {
        if (manualReset) return signaled.load();
        bool expected = true;
        // An auto-reset event is consumed by the test itself: the exchange lets one waiter turn
        // true into false, and the others go on waiting.
        return signaled.compare_exchange_strong(expected, false);
    }
};

struct Thread : Waitable {
    std::atomic<bool> done{false};
    std::thread thread;
    bool Signaled() override { return done.load(); }
    ~Thread() override {
        // Destroying a std::thread that is still joinable ends the program, so the last release of
        // the object blocks until the start routine has returned.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace
}  // namespace standin

using namespace standin;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (FailsNow("CreateThread")) return nullptr;
    auto t = std::make_shared<Thread>();
    Thread* raw = t.get();
    const HANDLE h = NewHandle(t);
    // The lambda holds a raw pointer, which stays good because the destructor joins. An owning
    // pointer could make the thread drop the last reference and join itself.
    raw->thread = std::thread([raw, start, parameter] {
        start(parameter);
        raw->done = true;
    });
    if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFF);
    return h;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    if (FailsNow("CreateEventA")) return nullptr;
    auto e = std::make_shared<Event>();
    e->manualReset = manualReset != FALSE;
    e->signaled = initialState != FALSE;
    return NewHandle(e);
}

BOOL SetEvent(HANDLE event) {
    auto e = LookupAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->signaled = true;
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookupAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->signaled = false;
    return TRUE;
}
