#pragma once
// Internals of the stand-in: objects a caller can wait for, and the lock that keeps a program's
// worker thread and its waiting caller from reaching the machine at the same time.
#include <atomic>
#include <mutex>

#include "platform/win32/standin.h"

namespace standin {

// Taken again by the thread that holds it. The holder is known by an address in the thread's own
// storage, not by its id: a fault sweep forks a run while a call holds the lock, and the fork's one
// thread, a copy of the holder, has another id but the same storage.
class MachineMutex {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    std::atomic<const void*> owner_{nullptr};
    int depth_ = 0;
};

MachineMutex& MachineLock();

struct Waitable : Object {
    virtual bool Signaled() = 0;
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; a finite wait moves the machine's clock on as it waits.
    DWORD Wait(DWORD ms);
};

}  // namespace standin
